#include "datafiles/user_file.h"

#include <cstring>

#include "datafiles/line_block.h"

namespace {

// The key asked for, its letters in capitals, so that each record's bytes
// need folding on one side only.
struct FoldedKey {
  unsigned char bytes[NAME_KEY_LENGTH];
  bool usable;  // false when no user's key can match it
  // The two values a matching record's first byte can have: most records
  // are rejected by these alone.
  unsigned char first;
  unsigned char first_other;
};

FoldedKey fold_key(const NameKey& key) {
  FoldedKey folded;
  // A user's key always has NAME_KEY_LENGTH bytes.
  folded.usable = key.length == NAME_KEY_LENGTH;
  for (std::size_t i = 0; i < key.length; ++i) folded.bytes[i] = ascii_upper(key.bytes[i]);
  folded.first = key.length > 0 ? folded.bytes[0] : 0;
  folded.first_other = folded.first;
  if (folded.first >= 'A' && folded.first <= 'Z') folded.first_other = static_cast<unsigned char>(folded.first + ('a' - 'A'));
  // An empty name gives a key of blanks.
  if (folded.first == ' ') folded.first_other = '\0';
  return folded;
}

// Whether user_key(record) matches the key, built without a copy: most
// records differ from the key in their first byte.
bool record_matches(const unsigned char* record, const FoldedKey& key) {
  std::size_t i = 0;
  for (; i < NAME_KEY_LENGTH && record[i] != '\0'; ++i) {
    if (ascii_upper(static_cast<char>(record[i])) != key.bytes[i]) return false;
  }
  // The name ended before NAME_KEY_LENGTH: the user's key is blank-filled.
  for (; i < NAME_KEY_LENGTH; ++i) {
    if (key.bytes[i] != ' ') return false;
  }
  return true;
}

// The one scan of records held in memory.
bool any_record_matches(const char* records, std::size_t bytes, const FoldedKey& key) {
  if (!key.usable) return false;
  const unsigned char* record = reinterpret_cast<const unsigned char*>(records);
  for (std::size_t left = bytes / USER_RECORD_SIZE; left > 0; --left, record += USER_RECORD_SIZE) {
    if (record[0] != key.first && record[0] != key.first_other) continue;
    if (record_matches(record, key)) return true;
  }
  return false;
}

}  // namespace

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

UserLookup UserFile::find_user(const NameKey& key) {
  const FoldedKey folded = fold_key(key);
  if (whole_file_held_) return any_record_matches(buffer_, held_, folded) ? UserLookup::FOUND : UserLookup::NOT_FOUND;
  failure_ = platform::file_rewind(file_);
  if (!failure_.ok()) return UserLookup::READ_FAILED;
  for (bool first = true;; first = false) {
    long held = fill_buffer();
    if (held < 0) return UserLookup::READ_FAILED;
    held_ = static_cast<std::size_t>(held);
    whole_file_held_ = first && held_ < sizeof buffer_;
    if (any_record_matches(buffer_, held_, folded)) return UserLookup::FOUND;
    if (held_ < sizeof buffer_) return UserLookup::NOT_FOUND;
  }
}

platform::Status UserFile::find_lines(LineBlock* block) {
  if (whole_file_held_) {
    if (!block->mark_records(buffer_, held_)) block->end_scan();
    return platform::OK_STATUS;
  }
  failure_ = platform::file_rewind(file_);
  if (!failure_.ok()) return failure_;
  // The same reads as find_user makes, so that a file that fails part-way
  // leaves open exactly the lines a rescan per line would fail at.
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

void UserFile::close() {
  if (!platform::file_is_open(file_)) return;
  // The file was only read: a failed close cannot cost any data.
  (void)platform::file_close(file_);
  file_ = platform::File{};
}
