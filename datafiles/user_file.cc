#include "datafiles/user_file.h"

#include <cstring>

#include "datafiles/line_block.h"
#include "datafiles/user_keys.h"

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
  whole_file_held_ = false;
  held_ = 0;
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

bool UserFile::find_lines(LineBlock* block) {
  if (whole_file_held_) {
    if (!block->mark_records(buffer_, held_)) block->end_scan();
    return true;
  }
  if (!platform::file_rewind(file_)) return false;
  // The reads of a rescan per line, so that a file that fails part-way
  // leaves open exactly the lines such a rescan would fail at.
  for (bool first = true;; first = false) {
    long held = fill_buffer();
    if (held < 0) return false;
    held_ = static_cast<std::size_t>(held);
    whole_file_held_ = first && held_ < sizeof buffer_;
    if (block->mark_records(buffer_, held_)) return true;
    if (held_ < sizeof buffer_) {
      block->end_scan();
      return true;
    }
  }
}

KeysRead UserFile::read_keys(UserKeys* keys) {
  whole_file_held_ = false;
  if (!platform::file_rewind(file_)) return KeysRead::PART;
  for (;;) {
    long held = fill_buffer();
    if (held < 0) return KeysRead::PART;
    held_ = static_cast<std::size_t>(held);
    if (!keys->add_records(buffer_, held_)) return KeysRead::TOO_MANY;
    if (held_ < sizeof buffer_) return KeysRead::WHOLE;
  }
}

void UserFile::close() {
  // The file was only read: a failed close cannot cost any data.
  (void)platform::file_close(file_);
  file_ = platform::File{};
}
