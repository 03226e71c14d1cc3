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

platform::Status UserFile::open(const char* name) {
  close();
  whole_file_held_ = false;
  held_ = 0;
  return platform::file_open_read(name, &file_);
}

long UserFile::fill_buffer() {
  std::size_t held = 0;
  while (held < sizeof buffer_) {
    std::size_t got = 0;
    failure_ = platform::file_read(file_, buffer_ + held, sizeof buffer_ - held, &got);
    if (!failure_.ok()) return -1;
    if (got == 0) break;
    held += got;
  }
  return static_cast<long>(held);
}

platform::Status UserFile::find_lines(LineBlock* block) {
  if (whole_file_held_) {
    if (!block->mark_records(buffer_, held_)) block->end_scan();
    return platform::OK_STATUS;
  }
  failure_ = platform::file_rewind(file_);
  if (!failure_.ok()) return failure_;
  // The reads of a rescan per line, so that a file that fails part-way
  // leaves open exactly the lines such a rescan would fail at.
  for (bool first = true;; first = false) {
    long held = fill_buffer();
    if (held < 0) return failure_;
    held_ = static_cast<std::size_t>(held);
    whole_file_held_ = first && held_ < sizeof buffer_;
    if (block->mark_records(buffer_, held_)) return platform::OK_STATUS;
    if (held_ < sizeof buffer_) {
      block->end_scan();
      return platform::OK_STATUS;
    }
  }
}

KeysRead UserFile::read_keys(UserKeys* keys) {
  whole_file_held_ = false;
  failure_ = platform::file_rewind(file_);
  if (!failure_.ok()) return KeysRead::PART;
  for (;;) {
    long held = fill_buffer();
    if (held < 0) return KeysRead::PART;
    held_ = static_cast<std::size_t>(held);
    if (!keys->add_records(buffer_, held_)) return KeysRead::TOO_MANY;
    if (held_ < sizeof buffer_) return KeysRead::WHOLE;
  }
}

void UserFile::close() {
  if (!platform::file_is_open(file_)) return;
  // The file was only read: a failed close cannot cost any data.
  (void)platform::file_close(file_);
  file_ = platform::File{};
}
