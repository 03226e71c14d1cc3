// The board's user file, read from its first record for a look-up.
#ifndef VXSWEEP_DATAFILES_USER_FILE_H
#define VXSWEEP_DATAFILES_USER_FILE_H

#include <cstddef>
#include <cstdint>

#include "datafiles/look_up.h"
#include "datafiles/user_record.h"
#include "platform/host.h"

// A whole number of records, so that no record straddles two reads.  The
// file is taken in buffers of this size, whole or not at all, as a rescan
// per line took it: a read that fails part-way leaves open exactly the
// lines where such a rescan would have failed (failure_points.h).  570
// records, 262,200 bytes, the first whole number of them past 256 KiB.  It
// tunes nothing: in look_up_bench, 142 records (64 KiB), 570 and 2,280 (1
// MiB) read the keys of 10,000 and of 1,000,000 users, and scanned for a
// block, alike within the noise (medians of 3, taking turns).  It is the
// unit in which a failure of the file is told, kept so that failures show
// where they always did.
#ifndef VXSWEEP_USER_SCAN_RECORDS
#define VXSWEEP_USER_SCAN_RECORDS 570
#endif
inline constexpr std::size_t USER_SCAN_BUFFER_SIZE = USER_RECORD_SIZE * VXSWEEP_USER_SCAN_RECORDS;

// How far a reading of every key went.  Beside the reading's Status, for
// a table that filled up is no failure.
enum class KeysRead {
  WHOLE,     // every record's key is held
  PART,      // a read failed: the keys of the records read before it are held
  TOO_MANY,  // the table filled up before the file ended
};

class UserFile {
 public:
  UserFile() = default;
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;
  ~UserFile() { close(); }

  // Opens the file for reading and notes its size.  Returns OK iff it is
  // open; otherwise the host's cause, NOT_REGULAR for anything but a regular
  // file, and nothing is open.  A read that ends short of that size fails
  // with SHRANK (input_size.h): the end of a file another program cut short
  // would pass for the last of the users.
  platform::Status open(const char* name);

  // The size noted at the last open: 0 where the host could not tell it,
  // when any end is the end.
  std::uint64_t size_at_open() const { return size_at_open_; }

  // One scan from the first record, handing `lines` the records until it
  // takes no more, for a block of lines.  Returns OK iff the file could be
  // read as far as that; otherwise the host's cause, its stopped_at the
  // offset of the read that failed, with `lines` holding the records a
  // rescan would have read before failing.
  platform::Status find_lines(const UserRecordSink& lines);

  // Reads the file once from its first record into `keys`, which must be
  // empty, and tells in `*how` how far it went.  Its buffers are taken
  // whole or not at all, as a scan per line takes them: after a failed
  // read, `keys` holds exactly the users such a scan would have found
  // before failing.  Returns OK, or with PART the host's cause, its
  // stopped_at the offset of the read that failed.  TOO_MANY, with OK, when
  // `keys` took no more before the file ended.  After TOO_MANY, a
  // `first_record` past 0, where the keys then filled stopped taking, goes
  // on from there into emptied keys, reading on as that reading would have,
  // and failing where it would have.
  platform::Status read_keys(const UserRecordSink& keys, std::uint64_t first_record, KeysRead* how);

  void close();

  platform::File file() const { return file_; }

 private:
  // Fills the buffer as far as the file allows, held_ bytes of it.  False
  // with the cause and its offset in held_read_, the buffer then holding
  // the records a rescan would have looked into before the failure
  // (failure_points.h).
  bool fill_buffer();
  // Positions the file at its first record.  False with the cause in
  // held_read_, and nothing held.
  bool rewind();

  platform::File file_;
  // Set once a first read found the whole file in the buffer: later scans
  // need not read it again.
  bool whole_file_held_ = false;
  std::size_t held_ = 0;
  // The bytes read since the first record, before those held.
  std::uint64_t read_ = 0;
  // Where the bytes held begin, and how the read that filled them, or the
  // seek before, ended: a failure there is for the call under way to
  // return, or for a reading that goes on into other keys.
  std::uint64_t held_from_ = 0;
  platform::Status held_read_;
  std::uint64_t size_at_open_;
  char buffer_[USER_SCAN_BUFFER_SIZE];
};

#endif
