// The memory a look-up holds its side of the join in: the users' keys, the
// marks of the lines their parts found, or a block of bank lines.  Each
// look-up owns its own, taken from the host once the board's sizes tell how
// much it needs, and gives it back when it goes.
#ifndef VXSWEEP_DATAFILES_LOOK_UP_MEMORY_H
#define VXSWEEP_DATAFILES_LOOK_UP_MEMORY_H

#include <cstddef>

#include "platform/host.h"

#ifndef VXSWEEP_LOOK_UP_CEILING
#define VXSWEEP_LOOK_UP_CEILING (64 * 1024 * 1024)
#endif

// The most memory either side may take.  A test build may lower it, so that
// boards of a few thousand users outgrow it.
inline constexpr std::size_t LOOK_UP_CEILING = VXSWEEP_LOOK_UP_CEILING;

// Zeroed memory from the host, MEMORY_ALIGNMENT-aligned.
class LookUpMemory {
 public:
  LookUpMemory() = default;
  LookUpMemory(const LookUpMemory&) = delete;
  LookUpMemory& operator=(const LookUpMemory&) = delete;
  ~LookUpMemory() { give_back(); }

  // Gives back what it held, then takes `size` bytes.  Returns OK iff the
  // host gave them; otherwise it holds nothing and returns the host's cause.
  platform::Status take(std::size_t size);

  void give_back();

  char* bytes() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

#endif
