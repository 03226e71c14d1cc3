// The board's user file: fixed records, each starting with a NUL-ended name.
#ifndef VXSWEEP_DATAFILES_USER_FILE_H
#define VXSWEEP_DATAFILES_USER_FILE_H

#include <cstddef>

#include "datafiles/name_key.h"
#include "platform/file.h"

inline constexpr std::size_t USER_RECORD_SIZE = 460;

enum class UserLookup { FOUND, NOT_FOUND, READ_FAILED };

// The key of the user whose record starts at `record` (USER_RECORD_SIZE
// bytes): the name before its NUL, cut at NAME_KEY_LENGTH, blank-filled to it.
NameKey user_key(const char* record);

class UserFile {
 public:
  // False when the file cannot be opened for reading.
  bool open(const char* name);

  // Rescans the file from its first record; a short piece at the end is no
  // record.  READ_FAILED when the file cannot be read, as distinct from its end.
  UserLookup find_user(const NameKey& key);

  void close();

 private:
  // Fills the buffer as far as the file allows.  Bytes held, or -1.
  long fill_buffer();

  platform::File file_;
  // A whole number of records, so that no record straddles two reads.
  char buffer_[USER_RECORD_SIZE * 142];
};

#endif
