// What a host call came to, with the host's own cause, so that a failure
// can be told apart from the end of a file and explained where it is
// reported.
#ifndef VXSWEEP_PLATFORM_STATUS_H
#define VXSWEEP_PLATFORM_STATUS_H

#include <cstddef>
#include <cstdint>

namespace platform {

// The outcomes the tool reacts to differently.
enum class Outcome : unsigned char {
  OK,
  NOT_FOUND,    // nothing stands under the name
  NOT_REGULAR,  // something stands there, but no plain file: a directory, a device, a pipe
  EXISTS,       // something stands under the name a file was to take
  BUSY,         // another process holds it
  UNSUPPORTED,  // the file system cannot do it at all
  NO_SPACE,     // the disk, or the file's size limit, takes no more
  SHRANK,       // the file ended before the size it had when opened: another program cut it short
  // Any other failure, told by its cause.  Not FAILED, which Windows'
  // headers take for a macro.
  HOST_ERROR,
};

// What a Status holds a cause and an offset in.  A host whose causes fit
// 16 bits and whose files all lie below 4 GiB, as DOS's do, builds with
// VXSWEEP_SMALL_STATUS: its Status then takes 8 bytes, not 16, which every
// host call and every line's write returns and its caller copies.  On DOS
// that kept the program within its segment.
#ifdef VXSWEEP_SMALL_STATUS
using StatusCause = std::uint16_t;
using StatusOffset = std::uint32_t;
#else
using StatusCause = int;
using StatusOffset = std::uint64_t;
#endif

// Small, for the writer returns one for every line it takes: on a 64-bit
// host, the two registers a struct is returned in.
struct Status {
  Outcome outcome = Outcome::OK;
  // The cause in the host's terms: an errno value, DOS's own code, or on
  // Windows a system error code where the call was not one of the C
  // runtime's.  0 for none.
  StatusCause error = 0;
#ifdef _WIN32
  // Only Windows has the second kind of cause: on any other host the field
  // would only make the Status too large for the two registers.
  unsigned long system_error = 0;
#endif
  // For a reading or a writing whose contract says so, where in its file
  // the host stopped: the offset of the read that failed, or of the first
  // byte that did not reach the file.  0 for every other call.
  StatusOffset stopped_at = 0;

  bool ok() const { return outcome == Outcome::OK; }

  // A failure the run stops for: what the host cannot do at all is none.
  bool counts() const { return !ok() && outcome != Outcome::UNSUPPORTED; }
};
#ifdef VXSWEEP_SMALL_STATUS
static_assert(sizeof(Status) == 8, "a small Status stays 8 bytes");
#elif !defined(_WIN32)
static_assert(sizeof(Status) == 16, "a Status stays two 64-bit words");
#endif

inline constexpr Status OK_STATUS{};

// The status an errno value stands for.
Status errno_status(int error);

// The host's own cause for a disk that takes no more, for a shortfall the
// tool finds itself.
Status disk_full_status();

// The cause in the host's own words, without a line end: "No space left on
// device".  Never longer than `size` less one.
void describe_status(const Status& status, char* text, std::size_t size);

}  // namespace platform

#endif
