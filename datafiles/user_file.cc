#include "datafiles/user_file.h"

#include <cstring>

NameKey user_key(const char* record) {
  NameKey key;
  const void* end = std::memchr(record, '\0', NAME_KEY_LENGTH);
  std::size_t name_length =
      end == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(end) - record);
  std::memcpy(key.bytes, record, name_length);
  std::memset(key.bytes + name_length, ' ', NAME_KEY_LENGTH - name_length);
  key.length = NAME_KEY_LENGTH;
  return key;
}

bool UserFile::open(const char* name) {
  file_ = platform::file_open_read(name);
  return platform::file_is_open(file_);
}

long UserFile::fill_buffer() {
  std::size_t held = 0;
  while (held < sizeof buffer_) {
    long got = platform::file_read(file_, buffer_ + held, sizeof buffer_ - held);
    if (got < 0) return -1;
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
  }
  return static_cast<long>(held);
}

UserLookup UserFile::find_user(const NameKey& key) {
  if (!platform::file_rewind(file_)) return UserLookup::READ_FAILED;
  for (;;) {
    long held = fill_buffer();
    if (held < 0) return UserLookup::READ_FAILED;
    std::size_t records = static_cast<std::size_t>(held) / USER_RECORD_SIZE;
    for (std::size_t i = 0; i < records; ++i) {
      if (keys_match(user_key(buffer_ + i * USER_RECORD_SIZE), key)) return UserLookup::FOUND;
    }
    if (static_cast<std::size_t>(held) < sizeof buffer_) return UserLookup::NOT_FOUND;
  }
}

void UserFile::close() {
  // The file was only read: a failed close cannot cost any data.
  (void)platform::file_close(file_);
  file_ = platform::File{};
}
