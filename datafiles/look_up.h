// The look-up of bank lines' keys among the users', in its two forms: the
// users' keys held in a table (user_keys.h), all at once or a part at a
// time with a pass over each chunk of lines for each part (line_marks.h),
// or a block of bank lines held while the user file streams past
// (line_block.h).  Both take the user file's records through the one
// interface below, each owns the memory it holds them in, and the run
// chooses between them in one place, by the files' sizes (look_up_side.h).
#ifndef VXSWEEP_DATAFILES_LOOK_UP_H
#define VXSWEEP_DATAFILES_LOOK_UP_H

#include <cstddef>
#include <cstdint>

// What a look-up told of a line: OPEN when the user file failed before it
// could tell, where a rescan for that line alone would have failed.
enum class LineAnswer { FOUND, NOT_FOUND, OPEN };

// Where a scan of the user file hands its records: a look-up and its two
// calls.  Plain functions, not virtual ones, whose type information would
// make the program load the C++ runtime library.
struct UserRecordSink {
  // Takes the whole records at `records`, `bytes` of them.  Returns false
  // once it takes no more: it is full, or no further record can change an
  // answer.
  bool (*take_records)(void* look_up, const char* records, std::size_t bytes);
  // The scan has handed every record of the file.
  void (*records_ended)(void* look_up);
  void* look_up;
};

#endif
