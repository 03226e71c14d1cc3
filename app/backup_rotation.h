// The board's files around the sweep: the data file moved aside as the
// backup once the board is found fit for a run, a data file that a door
// made during the run taken into the backup, and the record a failed run
// leaves beside it.
#ifndef VXSWEEP_APP_BACKUP_ROTATION_H
#define VXSWEEP_APP_BACKUP_ROTATION_H

#include "app/board_names.h"
#include "app/report.h"

// Takes the board's lock, resolves its names into `board` and moves the
// data file to the backup's name, the old backup removed first.  Returns
// true iff the data file was moved; else `*failure` tells why, and the data
// file still stands under its own name (the old backup, or a failed run's
// record the sysop has answered, may be gone).  A run refused for the lock
// or for a board it cannot tell apart from its standard output prints
// nothing into the board's files.
bool rotate_backup(BoardNames* board, Failure* failure);

// A data file a door made while the run went on: moved aside first, so
// that a door writing at that moment makes a new one instead of writing
// into a file being read, its bytes put after the backup's, where the sweep
// takes them as the backup's growth, and removed.  Until it has gone whole
// into the backup it stands under one of its names.  False, with
// `*failure`, where a step failed.
bool take_appeared_data(const BoardNames& names, Failure* failure);

// What a failed run leaves beside the backup, to be read by the sysop and
// by the next run, which refuses while the backup holds the only copy of
// the data.  Made durable, for it guards that copy; best effort, for the
// run has failed already.
void record_failed_run(const BoardNames& names);

#endif
