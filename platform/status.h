// What a host call came to, with the host's own cause, so that a failure
// can be told apart from the end of a file and explained where it is
// reported.
#ifndef VXSWEEP_PLATFORM_STATUS_H
#define VXSWEEP_PLATFORM_STATUS_H

#include <cstddef>

namespace platform {

// The outcomes the tool reacts to differently.
enum class Outcome {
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

struct Status {
  Outcome outcome = Outcome::OK;
  // The cause in the host's terms: an errno value, or on Windows a system
  // error code where the call was not one of the C runtime's.  0 for none.
  int error = 0;
  unsigned long system_error = 0;

  bool ok() const { return outcome == Outcome::OK; }

  // A failure the run stops for: what the host cannot do at all is none.
  bool counts() const { return !ok() && outcome != Outcome::UNSUPPORTED; }
};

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
