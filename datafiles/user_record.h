// The board's user file, as the tool knows it: fixed records, each starting
// with a NUL-ended name.
#ifndef VXSWEEP_DATAFILES_USER_RECORD_H
#define VXSWEEP_DATAFILES_USER_RECORD_H

#include <cstddef>
#include <cstring>

#include "datafiles/name_key.h"

inline constexpr std::size_t USER_RECORD_SIZE = 460;

// The key of the user whose record starts at `record` (USER_RECORD_SIZE
// bytes): the name before its NUL, cut at NAME_KEY_LENGTH, blank-filled to it.
inline NameKey user_key(const char* record) {
  NameKey key;
  const void* end = std::memchr(record, '\0', NAME_KEY_LENGTH);
  const std::size_t name_length =
      end == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(end) - record);
  std::memcpy(key.bytes, record, name_length);
  std::memset(key.bytes + name_length, ' ', NAME_KEY_LENGTH - name_length);
  key.length = NAME_KEY_LENGTH;
  return key;
}

#endif
