// The look-up of bank lines' keys among the users', in its two forms: the
// users' keys held in a table (user_keys.h), all at once or a part at a
// time with a pass over each chunk of lines for each part (line_marks.h),
// or a block of bank lines held while the user file streams past
// (line_block.h).  Both
// take the user file's records through the one interface below, each owns
// the memory it holds them in, and the run chooses between them in one
// place, by the files' sizes.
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

// The side the look-up holds.
enum class LookUpSide {
  KEYS,           // every user's key, in one table
  KEYS_IN_PARTS,  // the users' keys a table at a time, each chunk of lines read once for each
  BLOCKS,         // the bank lines a block at a time, the user file read once for each
};

// The side for a user file of `user_file_bytes` and a backup of
// `backup_bytes`, as a database's hash join builds on its smaller side.
// The users' keys go in one table where they fit, unless one block of lines
// holds the backup in less memory.  Where they do not fit, they go in parts
// unless the blocks read fewer bytes: the user file once and the backup
// once for each part, against the backup once and the user file once for
// each block.  Lines past what the marks hold take the user file once more
// for each further chunk, but a block holds far fewer lines than marks of
// its memory, so that where the marks may take as much as a block, there
// are always more blocks than chunks.
LookUpSide look_up_side(std::uint64_t user_file_bytes, std::uint64_t backup_bytes);

// What a table of users' keys holds: whether the board's users fit it, the
// memory they take there, and the most it holds at a time.
struct KeyTable {
  bool keys_fit;
  std::uint64_t key_memory;
  std::uint64_t most_records;
};

// The same rule for such a table.
LookUpSide side_for_table(const KeyTable& table, std::uint64_t user_file_bytes, std::uint64_t backup_bytes);

#endif
