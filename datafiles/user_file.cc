#include "datafiles/user_file.h"

#include <cstring>

#include "datafiles/failure_points.h"
#include "datafiles/input_size.h"

platform::Status UserFile::open(const char* name) {
  close();
  whole_file_held_ = false;
  held_ = 0;
  return open_noting_size(name, &file_, &size_at_open_);
}

bool UserFile::fill_buffer() {
  std::size_t held = 0;
  held_from_ = read_;
  while (held < sizeof buffer_) {
    std::size_t got = 0;
    held_read_ = platform::file_read(file_, buffer_ + held, sizeof buffer_ - held, &got);
    // A read that ends short of the size at open fails as a whole, as a
    // failed read would.
    if (got < sizeof buffer_ - held && held_read_.ok() && read_ + held + got < size_at_open_) {
      held_read_.outcome = platform::Outcome::SHRANK;
    }
    if (!held_read_.ok()) {
      const std::uint64_t at = read_ + held;
      held_read_.stopped_at = static_cast<platform::StatusOffset>(at);
      // What a rescan would have seen of this buffer before the failure.
      const std::uint64_t seen = records_read_before(at, USER_SCAN_BUFFER_SIZE, USER_RECORD_SIZE);
      held_ = static_cast<std::size_t>(seen * USER_RECORD_SIZE - read_);
      return false;
    }
    if (got == 0) break;
    held += got;
  }
  held_ = held;
  read_ += held;
  return true;
}

bool UserFile::rewind() {
  read_ = 0;
  held_from_ = 0;
  held_ = 0;
  held_read_ = platform::file_seek(file_, 0);
  return held_read_.ok();
}

platform::Status UserFile::find_lines(const UserRecordSink& block) {
  if (whole_file_held_) {
    if (block.take_records(block.look_up, buffer_, held_)) block.records_ended(block.look_up);
    return platform::OK_STATUS;
  }
  if (!rewind()) return held_read_;
  for (bool first = true;; first = false) {
    const bool read = fill_buffer();
    whole_file_held_ = read && first && held_ < sizeof buffer_;
    // A block that takes no more has every line answered: no failure after
    // that can leave one open.
    if (!block.take_records(block.look_up, buffer_, held_)) return platform::OK_STATUS;
    if (!read) return held_read_;
    if (held_ < sizeof buffer_) {
      block.records_ended(block.look_up);
      return platform::OK_STATUS;
    }
  }
}

platform::Status UserFile::read_keys(const UserRecordSink& keys, std::uint64_t first_record, KeysRead* how) {
  std::size_t from = 0;
  // A reading that goes on takes the buffer, and how its read ended, where
  // the last one left them.
  bool read = held_read_.ok();
  if (first_record == 0) {
    whole_file_held_ = false;
    if (!rewind()) {
      *how = KeysRead::PART;
      return held_read_;
    }
    read = fill_buffer();
  } else {
    // The rest of the buffer the last reading stopped in: however many
    // parts the keys go in, each buffer is read once, as one reading would.
    const std::uint64_t at = first_record * USER_RECORD_SIZE - held_from_;
    from = at < held_ ? static_cast<std::size_t>(at) : held_;
  }
  for (;;) {
    if (!keys.take_records(keys.look_up, buffer_ + from, held_ - from)) {
      *how = KeysRead::TOO_MANY;
      return platform::OK_STATUS;
    }
    if (!read) {
      *how = KeysRead::PART;
      return held_read_;
    }
    if (held_ < sizeof buffer_) {
      *how = KeysRead::WHOLE;
      return platform::OK_STATUS;
    }
    read = fill_buffer();
    from = 0;
  }
}

void UserFile::close() {
  if (!platform::file_is_open(file_)) return;
  // The file was only read: a failed close cannot cost any data.
  (void)platform::file_close(file_);
  file_ = platform::File{};
}
