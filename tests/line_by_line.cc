/*
 * Answers whether a key names a user by reading the file again from offset 0 for each question and
 * comparing the key with one built from each record. The handle and buffer are shared between
 * calls, so open must succeed before find_user.
 */
#include "line_by_line.h"

#include <cstring>

bool LineByLineUsers::open(const char* name) { return platform::file_open_read(name, &file_).ok(); }

NameKey user_key(const char* record) {
  NameKey key;
  const void* end = std::memchr(record, '\0', NAME_KEY_LENGTH);
  const std::size_t name_length =
      end == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(end) - record);
  std::memcpy(key.bytes, record, name_length);
  std::memset(key.bytes + name_length, ' ', NAME_KEY_LENGTH - name_length);
  key.length = NAME_KEY_LENGTH;
  return key;
}

NameKey key_of(const KeyText& text) {
  NameKey key;
  key.length = text.length;
  // Nothing here bounds the copy: the text must be no longer than NAME_KEY_LENGTH.
  std::memcpy(key.bytes, text.bytes, text.length);
  return key;
}

bool record_names(const char* record, const NameKey& key) {
  const NameKey user = user_key(record);
  // A user's key is always full length, so a shorter line key matches nobody.
  return key.length == user.length && equal_ignoring_ascii_case(key.bytes, user.bytes, key.length);
}

UserLookUp LineByLineUsers::find_user(const NameKey& key) {
  if (!platform::file_seek(file_, 0).ok()) return UserLookUp::READ_FAILED;
  for (;;) {
    std::size_t held = 0;
    // A read may return less than asked; filling up first keeps records aligned to the buffer's
    // start.
    while (held < sizeof buffer_) {
      std::size_t got = 0;
      if (!platform::file_read(file_, buffer_ + held, sizeof buffer_ - held, &got).ok()) return UserLookUp::READ_FAILED;
      if (got == 0) break;
      held += got;
    }
    for (std::size_t at = 0; at + USER_RECORD_SIZE <= held; at += USER_RECORD_SIZE) {
      if (record_names(buffer_ + at, key)) return UserLookUp::FOUND;
    }
    // Only the file's end leaves the buffer short; a file that exactly fills it takes another
    // pass, with held at 0.
    if (held < sizeof buffer_) return UserLookUp::NOT_FOUND;
  }
}

void LineByLineUsers::close() {
  (void)platform::file_close(file_);
  file_ = platform::File{};
}
