#include "line_by_line.h"

bool LineByLineUsers::open(const char* name) {
  file_ = platform::file_open_read(name);
  return platform::file_is_open(file_);
}

UserLookup LineByLineUsers::find_user(const NameKey& key) {
  if (!platform::file_rewind(file_)) return UserLookup::READ_FAILED;
  for (;;) {
    std::size_t held = 0;
    while (held < sizeof buffer_) {
      const long got = platform::file_read(file_, buffer_ + held, sizeof buffer_ - held);
      if (got < 0) return UserLookup::READ_FAILED;
      if (got == 0) break;
      held += static_cast<std::size_t>(got);
    }
    for (std::size_t at = 0; at + USER_RECORD_SIZE <= held; at += USER_RECORD_SIZE) {
      const NameKey user = user_key(buffer_ + at);
      if (key.length == user.length && equal_ignoring_ascii_case(key.bytes, user.bytes, key.length)) {
        return UserLookup::FOUND;
      }
    }
    if (held < sizeof buffer_) return UserLookup::NOT_FOUND;
  }
}

void LineByLineUsers::close() {
  (void)platform::file_close(file_);
  file_ = platform::File{};
}
