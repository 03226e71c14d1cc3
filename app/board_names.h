// The names under which the board's files are found in the current directory.
// DOS ignores the case of names; on a host that does not, each fixed name
// resolves to the entry that equals it ignoring the case of ASCII letters.
#ifndef VXSWEEP_APP_BOARD_NAMES_H
#define VXSWEEP_APP_BOARD_NAMES_H

#include <cstddef>

// Room for an 8.3 name and its terminator.
inline constexpr std::size_t BOARD_NAME_SIZE = 13;

struct BoardNames {
  char data[BOARD_NAME_SIZE];        // the bank data file as found
  char old_backup[BOARD_NAME_SIZE];  // the backup as found
  char user[BOARD_NAME_SIZE];        // the user file as found
  // Spelled after the data file, so that a board kept in capitals stays so.
  char backup[BOARD_NAME_SIZE];
  char temporary[BOARD_NAME_SIZE];
};

// Where several entries match a name: the one in lower case, else the one in
// upper case, else the first in byte order.  Where none does: the name in
// capitals when every entry that matched a name is in capitals, else in
// lower case.  Where the directory cannot be listed: every name in lower
// case.
void resolve_board_names(BoardNames* names);

#endif
