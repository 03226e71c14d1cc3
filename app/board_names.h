// The names under which the board's files are found in the current directory.
// DOS ignores the case of names; on a host that does not, each fixed name
// resolves to the entry that equals it ignoring the case of ASCII letters.
#ifndef VXSWEEP_APP_BOARD_NAMES_H
#define VXSWEEP_APP_BOARD_NAMES_H

#include <cstddef>

#include "platform/status.h"

// Room for an 8.3 name and its terminator.
inline constexpr std::size_t BOARD_NAME_SIZE = 13;

struct BoardNames {
  char data[BOARD_NAME_SIZE];        // the bank data file as found
  char old_backup[BOARD_NAME_SIZE];  // the backup as found
  char user[BOARD_NAME_SIZE];        // the user file as found
  // The record a failed run leaves that the backup holds the only copy of
  // the data, as found.
  char failed_run[BOARD_NAME_SIZE];
  // Spelled after the data file, so that a board kept in capitals stays so.
  char backup[BOARD_NAME_SIZE];
  char temporary[BOARD_NAME_SIZE];
  // Where a data file that appeared during the run is moved while its lines
  // are taken.
  char appeared[BOARD_NAME_SIZE];
  // Two entries that both match one of the names above, in byte order; both
  // empty where every name stands at most once.
  char twins[2][BOARD_NAME_SIZE];
  bool old_backup_found = false;
  bool failed_run_found = false;
};

// Where no entry matches a name: the name in capitals when every entry that
// matched one is in capitals, else in lower case.  Where two entries match
// one name, the first such pair, and the names are not to be used: a run
// could not tell which of them the board's software uses.  Returns the
// listing's failure, the names then in lower case and their twins unknown.
platform::Status resolve_board_names(BoardNames* names);

#endif
