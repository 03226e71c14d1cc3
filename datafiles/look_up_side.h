// Which side of the join the look-up holds, chosen once from the files'
// sizes before the sweep begins.
#ifndef VXSWEEP_DATAFILES_LOOK_UP_SIDE_H
#define VXSWEEP_DATAFILES_LOOK_UP_SIDE_H

#include <cstdint>

// What a table of users' keys holds: whether the board's users fit it, the
// memory they take there, and the most it holds at a time.  The table the
// build has tells it (UserKeys).
struct KeyTable {
  bool keys_fit;
  std::uint64_t key_memory;
  std::uint64_t most_records;
};

// The side the look-up holds.
enum class LookUpSide {
  KEYS,           // every user's key, in one table
  KEYS_IN_PARTS,  // the users' keys a table at a time, each chunk of lines read once for each
  BLOCKS,         // the bank lines a block at a time, the user file read once for each
};

// The side for a user file of `user_file_bytes` and a backup of
// `backup_bytes`, whose users the build's table holds as `table`, as a
// database's hash join builds on its smaller side.  The users' keys go in
// one table where they fit, unless one block of lines
// holds the backup in less memory.  Where they do not fit, they go in parts
// unless the blocks read fewer bytes: the user file once and the backup
// once for each part, against the backup once and the user file once for
// each block.  Lines past what the marks hold take the user file once more
// for each further chunk, but a block holds far fewer lines than marks of
// its memory, so that where the marks may take as much as a block, there
// are always more blocks than chunks.
LookUpSide look_up_side(const KeyTable& table, std::uint64_t user_file_bytes, std::uint64_t backup_bytes);

#endif
