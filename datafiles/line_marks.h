// Which bank lines the users' keys were found for in an earlier part of the
// user file, by the lines' numbers from the first of a chunk: a board whose
// users' keys do not fit the memory at once takes them a part at a time,
// one pass over the chunk of lines for each part, and the last pass answers
// a line as found where an earlier part marked it.  A backup of more lines
// than the marks hold goes a chunk at a time.
#ifndef VXSWEEP_DATAFILES_LINE_MARKS_H
#define VXSWEEP_DATAFILES_LINE_MARKS_H

#include <cstddef>
#include <cstdint>

#include "datafiles/look_up_memory.h"

// The most memory the marks take, and so how many lines a chunk holds, 8 a
// byte.  A test build lowers it below the look-up's, so that a few
// thousand lines go in chunks.
#ifndef VXSWEEP_MARKS_CEILING
#define VXSWEEP_MARKS_CEILING LOOK_UP_CEILING
#endif
inline constexpr std::size_t MARKS_CEILING = VXSWEEP_MARKS_CEILING;
static_assert(MARKS_CEILING <= LOOK_UP_CEILING, "the marks are a look-up's memory");

class LineMarks {
 public:
  // Takes from the host a mark for every line a backup of `backup_bytes`
  // can hold, a line being at least one byte, up to the ceiling.  Returns
  // true iff the host gave the memory; every line is then unmarked.
  bool reserve(std::uint64_t backup_bytes);

  // Gives the memory back: no line is marked, and none can be.
  void release();

  // How many lines a chunk holds: 0 unreserved.
  std::size_t lines() const { return lines_; }

  // Unmarks every line, for the next chunk.
  void clear();

  // Marks each of the `count` lines from line `first` on whose found[i] is
  // set.  Returns false, marking none of them, when some of them are past
  // the lines the marks were taken for.
  bool mark_found(std::size_t first, const bool* found, std::size_t count);

  // Sets found[i] for each of the `count` lines from line `first` on that
  // is marked.
  void add_marked(std::size_t first, bool* found, std::size_t count) const;

 private:
  LookUpMemory memory_;
  std::size_t lines_ = 0;
};

#endif
