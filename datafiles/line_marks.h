// Which bank lines the users' keys were found for in an earlier part of the
// user file, by the lines' numbers from the first: a board whose users'
// keys do not fit the memory at once takes them a part at a time, one pass
// over the backup for each part, and the last pass answers a line as found
// where an earlier part marked it.
#ifndef VXSWEEP_DATAFILES_LINE_MARKS_H
#define VXSWEEP_DATAFILES_LINE_MARKS_H

#include <cstddef>
#include <cstdint>

#include "datafiles/lookup_memory.h"

class LineMarks {
 public:
  // Takes from the host a mark for every line a backup of `backup_bytes`
  // can hold, a line being at least one byte, up to the ceiling.  Returns
  // true iff the host gave the memory; every line is then unmarked.
  bool reserve(std::uint64_t backup_bytes);

  // Gives the memory back: no line is marked, and none can be.
  void release();

  // Marks each of the `count` lines from line `first` on whose found[i] is
  // set.  Returns false, marking none of them, when some of them are past
  // the lines the marks were taken for.
  bool mark_found(std::uint64_t first, const bool* found, std::size_t count);

  // Sets found[i] for each of the `count` lines from line `first` on that
  // is marked.
  void add_marked(std::uint64_t first, bool* found, std::size_t count) const;

 private:
  LookupMemory memory_;
  std::uint64_t lines_ = 0;
};

#endif
