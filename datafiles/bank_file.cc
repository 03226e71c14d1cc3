#include "datafiles/bank_file.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "datafiles/input_size.h"
#include "datafiles/name_key.h"

namespace {

bool is_plain(char c) { return c != '\n' && c != '\r' && c != '\x1a'; }

// The usual has-less-than test of a word, the has-zero-byte test with n in
// place of 1 (hasless(x, n) in the bit-twiddling collections), for n =
// 0x1b: the high bit of each byte below 0x1b set, exact for the lowest of
// them, as a borrow may mark a byte above it.  In the build's words, as the
// keys are.
using ScanWord = KeyWord;

constexpr ScanWord every_byte(unsigned char byte) { return ~ScanWord{0} / 0xff * byte; }

ScanWord has_less_than_1b(ScanWord word) { return (word - every_byte(0x1b)) & ~word & every_byte(0x80); }

// Where the first LF, CR or Ctrl-Z stands among `size` bytes; `size` when
// none does.  All three lie below 0x1b, so one subtraction a word tells
// where none can stand, two words at a time where the host keeps words'
// low bytes first.  Where one may, the bytes go one by one from the first
// below 0x1b: a tab or a NUL is data.
std::size_t plain_run(const char* bytes, std::size_t size) {
  std::size_t at = 0;
  if (std::endian::native == std::endian::little) {
    for (; at + 2 * sizeof(ScanWord) <= size; at += 2 * sizeof(ScanWord)) {
      ScanWord words[2];
      std::memcpy(words, bytes + at, sizeof words);
      const ScanWord first = has_less_than_1b(words[0]);
      const ScanWord below = first != 0 ? first : has_less_than_1b(words[1]);
      if (below == 0) continue;
      at += (first != 0 ? 0 : sizeof(ScanWord)) + static_cast<std::size_t>(std::countr_zero(below)) / 8;
      break;
    }
  }
  for (; at < size; ++at) {
    if (!is_plain(bytes[at])) return at;
  }
  return size;
}

}  // namespace

platform::Status DosTextReader::open(const char* name) {
  close();
  next_ = held_ = 0;
  ended_ = ended_with_file_ = false;
  read_ = 0;
  fails_from_ = ~std::uint64_t{0};
  return open_noting_size(name, &file_, &size_at_open_);
}

bool DosTextReader::read_on(std::uint64_t* added) {
  std::uint64_t size = 0;
  if (!ended_ || !ended_with_file_ || !platform::file_size(file_, &size).ok() || size <= read_) return false;
  *added = size - read_;
  next_ = held_ = 0;
  ended_ = ended_with_file_ = false;
  return true;
}

void DosTextReader::rewind(std::uint64_t place) {
  next_ = held_ = 0;
  ended_ = ended_with_file_ = false;
  read_ = place;
  const platform::Status sought = platform::file_seek(file_, place);
  if (!sought.ok() && fails_from_ > place) {
    fails_from_ = place;
    first_failure_ = sought;
  }
}

int DosTextReader::peek_byte() {
  for (;;) {
    if (ended_) return TEXT_END;
    if (next_ == held_) {
      if (read_ >= fails_from_) {
        failure_ = first_failure_;
        return READ_ERROR;
      }
      std::size_t got = 0;
      failure_ = platform::file_read(file_, buffer_, sizeof buffer_, &got);
      // A read that ends short of the size at open fails as a whole, as a
      // failed read would, so that every pass fails where this one does.
      if (got < sizeof buffer_ && read_ + got < size_at_open_ && failure_.ok()) {
        failure_.outcome = platform::Outcome::SHRANK;
      }
      if (!failure_.ok()) {
        fails_from_ = read_;
        first_failure_ = failure_;
        return READ_ERROR;
      }
      read_ += got;
      if (got == 0) {
        ended_ = ended_with_file_ = true;
        continue;
      }
      next_ = 0;
      held_ = got;
    }
    char c = buffer_[next_];
    if (c == '\r') {
      ++next_;
    } else if (c == '\x1a') {
      ended_ = true;
      // DOS programs end a file they write with one; a door may append
      // after it.
      std::uint64_t size = 0;
      ended_with_file_ = next_ + 1 == held_ && platform::file_size(file_, &size).ok() && size == read_;
    } else {
      return static_cast<unsigned char>(c);
    }
  }
}

platform::Status DosTextReader::read_line(BankLine* line) {
  line->length = 0;
  line->ends_line = false;
  for (;;) {
    // Only a buffer used up, a CR or a Ctrl-Z needs the byte-at-a-time path.
    const bool plain_next = !ended_ && next_ < held_ && buffer_[next_] != '\r' && buffer_[next_] != '\x1a';
    const int c = plain_next ? 0 : peek_byte();
    if (c == READ_ERROR) {
      line->length = 0;
      platform::Status failed = failure_;
      failed.stopped_at = static_cast<platform::StatusOffset>(fails_from_);
      return failed;
    }
    if (c == TEXT_END) {
      line->ends_line = true;
      return platform::OK_STATUS;
    }
    if (line->length == sizeof line->text) return platform::OK_STATUS;
    // The plain bytes held from it on go straight into the line, found a
    // word at a time; what is not plain goes through peek_byte.
    const char* const from = buffer_ + next_;
    const std::size_t room = sizeof line->text - line->length;
    const std::size_t span = held_ - next_ < room ? held_ - next_ : room;
    const std::size_t run = plain_run(from, span);
    std::memcpy(line->text + line->length, from, run);
    line->length += run;
    next_ += run;
    if (run < span && takes_line_end(line)) return platform::OK_STATUS;
  }
}

std::size_t DosTextReader::take_plain_lines(PlainLine* lines, std::size_t most) {
  if (ended_) return 0;
  const char* from = buffer_ + next_;
  const char* const held_end = buffer_ + held_;
  std::size_t count = 0;
  // What read_line would make of these bytes: a run of plain bytes that
  // stops short of the piece's room, at an LF or at a CR the buffer shows an
  // LF after.
  for (; count < most; ++count) {
    const std::size_t held = static_cast<std::size_t>(held_end - from);
    const std::size_t span = held < sizeof BankLine{}.text ? held : sizeof BankLine{}.text;
    const std::size_t run = plain_run(from, span);
    if (run == span || run < NAME_KEY_LENGTH) break;
    std::size_t end = run;
    if (from[end] == '\r' && end + 1 < held) ++end;
    if (from[end] != '\n') break;
    lines[count] = PlainLine{from, run};
    from += end + 1;
  }
  next_ = static_cast<std::size_t>(from - buffer_);
  return count;
}

bool DosTextReader::takes_line_end(BankLine* line) {
  // Nearly every line of a DOS file ends in CR LF: the pair is taken at
  // once, not the CR through peek_byte and the LF as a run of its own.
  std::size_t end = next_;
  if (buffer_[end] == '\r' && end + 1 < held_) ++end;
  if (buffer_[end] != '\n') return false;
  // The run stopped short of the room, so the LF fits.
  line->text[line->length++] = '\n';
  line->ends_line = true;
  next_ = end + 1;
  return true;
}

void DosTextReader::close() {
  if (!platform::file_is_open(file_)) return;
  // The file was only read: a failed close cannot cost any data.
  (void)platform::file_close(file_);
  file_ = platform::File{};
}

platform::Status DosTextWriter::create(const char* name, std::size_t block_size) {
  discard();
  block_size_ = block_size;
  handed_ = 0;
  failure_ = platform::OK_STATUS;
  ask_free_space_at_ = 0;
  platform::Status created = platform::file_create_new(name, &file_);
  owned_ = created.ok();
  // Asked whatever the blocks, so that every run makes the same calls.
  small_writes_ = owned_ && near_full();
  if (block_size == STREAM_BUFFER_SIZE) small_writes_ = true;
  return created;
}

bool DosTextWriter::near_full() {
  if (handed_ < ask_free_space_at_ || ask_free_space_at_ == ~std::uint64_t{0}) return false;
  std::uint64_t free_space = 0;
  if (!platform::directory_free_space(&free_space).ok()) {
    ask_free_space_at_ = ~std::uint64_t{0};
    return false;
  }
  if (free_space < SMALL_WRITES_WITHIN) return true;
  ask_free_space_at_ = handed_ + (free_space - SMALL_WRITES_WITHIN) / 2;
  return false;
}

void DosTextWriter::note_failure(std::uint64_t at, const platform::Status& cause) {
  if (!failure_.ok()) return;
  failure_ = cause;
  // Within what the build's files can hold.
  failure_.stopped_at = static_cast<platform::StatusOffset>(at);
}

void DosTextWriter::put_bytes(std::size_t from, std::size_t size, bool small) {
  const std::size_t end = from + size;
  while (from < end) {
    // Small blocks end where a writer of small blocks would have ended them.
    const std::uint64_t at = handed_ + from;
    const std::size_t to_boundary = static_cast<std::size_t>(STREAM_BUFFER_SIZE - at % STREAM_BUFFER_SIZE);
    const std::size_t piece = small && end - from > to_boundary ? to_boundary : end - from;
    std::size_t put = 0;
    const platform::Status status = platform::file_write(file_, buffer_ + from, piece, &put);
    if (status.ok()) {
      from += piece;
      continue;
    }
    // A file system may refuse a large write whole, or take only a part,
    // for want of the space a large write reserves: the same bytes go again
    // a small block at a time, so that the failure is where the disk really
    // stopped.
    const bool retried = !small && status.outcome == platform::Outcome::NO_SPACE && piece - put > to_boundary;
    if (!retried) {
      note_failure(at + put, status);
      return;
    }
    from += put;
    small = true;
    small_writes_ = true;
  }
}

void DosTextWriter::hand_over(std::size_t bytes) {
  if (failure_.ok() && bytes > 0) {
    if (!small_writes_) small_writes_ = near_full();
    put_bytes(0, bytes, small_writes_);
  }
  std::memmove(buffer_, buffer_ + bytes, used_ - bytes);
  used_ -= bytes;
  handed_ += bytes;
}

platform::Status DosTextWriter::write(const char* bytes, std::size_t length) {
  // Where the block surely has room, the bytes go in without a check per run.
  if (2 * length <= block_size_ - used_) {
    char* to = buffer_ + used_;
    const char* const end = bytes + length;
    while (bytes != end) {
      const void* lf = std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes));
      const char* plain_end = lf == nullptr ? end : static_cast<const char*>(lf);
      std::memcpy(to, bytes, static_cast<std::size_t>(plain_end - bytes));
      to += plain_end - bytes;
      bytes = plain_end;
      if (bytes == end) break;
      *to++ = '\r';
      *to++ = '\n';
      ++bytes;
    }
    used_ = static_cast<std::size_t>(to - buffer_);
    return failure_;
  }
  // A block goes to the file only when a further byte no longer fits it.
  auto make_room = [&] {
    if (used_ == block_size_) hand_over(used_);
  };
  while (length > 0) {
    const void* lf = std::memchr(bytes, '\n', length);
    std::size_t plain = lf == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes);
    length -= plain;
    while (plain > 0) {
      make_room();
      std::size_t piece = plain < block_size_ - used_ ? plain : block_size_ - used_;
      std::memcpy(buffer_ + used_, bytes, piece);
      used_ += piece;
      bytes += piece;
      plain -= piece;
    }
    if (lf == nullptr) break;
    make_room();
    buffer_[used_++] = '\r';
    make_room();
    buffer_[used_++] = '\n';
    ++bytes;
    --length;
  }
  return failure_;
}

platform::Status DosTextWriter::write_line(const char* bytes, std::size_t length) {
  if (length == 0 || 2 * length > block_size_ - used_) return write(bytes, length);
  char* const to = buffer_ + used_;
  std::memcpy(to, bytes, length);
  used_ += length;
  if (to[length - 1] == '\n') {
    to[length - 1] = '\r';
    buffer_[used_++] = '\n';
  }
  return failure_;
}

platform::Status DosTextWriter::write_plain_line(const char* bytes, std::size_t length) {
  if (length + 2 > block_size_ - used_) {
    // Both counted even after a failure, so that the line ends where it would.
    const platform::Status text = write(bytes, length);
    const platform::Status line_end = write("\n", 1);
    return text.ok() ? line_end : text;
  }
  char* const to = buffer_ + used_;
  std::memcpy(to, bytes, length);
  to[length] = '\r';
  to[length + 1] = '\n';
  used_ += length + 2;
  return failure_;
}

platform::Status DosTextWriter::hand_over_through(std::uint64_t through) {
  if (through > handed_) hand_over(static_cast<std::size_t>(through - handed_));
  return failure_;
}

platform::Status DosTextWriter::close() {
  hand_over(used_);
  if (failure_.ok()) {
    const platform::Status synced = platform::file_sync(file_);
    if (!synced.ok()) note_failure(position(), synced);
  }
  // A disk that lies (DOSBox on a host disk that filled) takes every write
  // and keeps less: the file as it stands tells, where the host can.
  std::uint64_t size = 0;
  if (failure_.ok() && platform::file_size(file_, &size).ok() && size < position()) {
    note_failure(size, platform::disk_full_status());
  }
  const platform::Status closed = platform::file_close(file_);
  if (!closed.ok()) note_failure(position(), closed);
  file_ = platform::File{};
  owned_ = false;
  return failure_;
}

void DosTextWriter::discard() {
  if (owned_ && platform::file_is_open(file_)) (void)platform::file_close(file_);
  file_ = platform::File{};
  owned_ = false;
  used_ = 0;
}
