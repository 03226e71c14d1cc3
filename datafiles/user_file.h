// The board's user file: fixed records, each starting with a NUL-ended name.
#ifndef VXSWEEP_DATAFILES_USER_FILE_H
#define VXSWEEP_DATAFILES_USER_FILE_H

#include <cstddef>

#include "datafiles/name_key.h"
#include "platform/host.h"

class LineBlock;

inline constexpr std::size_t USER_RECORD_SIZE = 460;

// A whole number of records, so that no record straddles two reads, and at
// most 256 KiB, which leaves room for a large block of bank lines: the user
// file of a board of up to 569 users is read once and then scanned in memory;
// a larger one streams through in pieces this size.
inline constexpr std::size_t USER_SCAN_BUFFER_SIZE = USER_RECORD_SIZE * 570;

enum class UserLookup { FOUND, NOT_FOUND, READ_FAILED };

// The key of the user whose record starts at `record` (USER_RECORD_SIZE
// bytes): the name before its NUL, cut at NAME_KEY_LENGTH, blank-filled to it.
NameKey user_key(const char* record);

class UserFile {
 public:
  UserFile() = default;
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;
  ~UserFile() { close(); }

  // The host's cause when the file cannot be opened for reading, a file
  // that is not a regular one included.
  platform::Status open(const char* name);

  // Scans the file from its first record; a short piece at the end is no
  // record.  READ_FAILED when the file cannot be read, as distinct from its end.
  UserLookup find_user(const NameKey& key);

  // One scan from the first record for all of a block's lines, marking
  // those whose key some record matches.  The host's cause when the file
  // cannot be read, as distinct from its end: lines marked found stand, and
  // the others are left open.
  platform::Status find_lines(LineBlock* block);

  // Why the last look-up that failed could not read the file.
  const platform::Status& failure() const { return failure_; }

  void close();

 private:
  // Fills the buffer as far as the file allows.  Bytes held, or -1 with the
  // cause kept.
  long fill_buffer();

  platform::File file_;
  platform::Status failure_;
  // Set once a first read found the whole file in the buffer: later scans
  // need not read it again.
  bool whole_file_held_ = false;
  std::size_t held_ = 0;
  char buffer_[USER_SCAN_BUFFER_SIZE];
};

#endif
