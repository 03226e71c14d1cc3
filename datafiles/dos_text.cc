#include "datafiles/dos_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

bool is_plain(char c) { return c != '\n' && c != '\r' && c != '\x1a'; }

// The high bits of the bytes of `word` below 0x1b; exact for the lowest of
// them.
std::uint64_t bytes_below_1b(std::uint64_t word) { return (word - 0x1b1b1b1b1b1b1b1bu) & ~word & 0x8080808080808080u; }

// Where the first LF, CR or Ctrl-Z stands among `size` bytes; `size` when
// none does.  All three lie below 0x1b, so one subtraction a word tells
// where none can stand, sixteen bytes at a time where the host keeps words'
// low bytes first.  Where one may, the bytes go one by one from the first
// below 0x1b: a tab or a NUL is data.
std::size_t plain_run(const char* bytes, std::size_t size) {
  std::size_t at = 0;
  if (std::endian::native == std::endian::little) {
    for (; at + 16 <= size; at += 16) {
      std::uint64_t words[2];
      std::memcpy(words, bytes + at, 16);
      const std::uint64_t first = bytes_below_1b(words[0]);
      const std::uint64_t below = first != 0 ? first : bytes_below_1b(words[1]);
      if (below == 0) continue;
      at += (first != 0 ? 0 : 8) + static_cast<std::size_t>(std::countr_zero(below)) / 8;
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
  ended_ = false;
  return platform::file_open_read(name, &file_);
}

int DosTextReader::peek_byte() {
  for (;;) {
    if (ended_) return TEXT_END;
    if (next_ == held_) {
      std::size_t got = 0;
      failure_ = platform::file_read(file_, buffer_, sizeof buffer_, &got);
      if (!failure_.ok()) return READ_ERROR;
      if (got == 0) {
        ended_ = true;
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
    } else {
      return static_cast<unsigned char>(c);
    }
  }
}

ReadResult DosTextReader::read_piece(LinePiece* line) {
  line->length = 0;
  line->ends_line = false;
  for (;;) {
    // Only a buffer used up, a CR or a Ctrl-Z needs the byte-at-a-time path.
    const bool plain_next = !ended_ && next_ < held_ && buffer_[next_] != '\r' && buffer_[next_] != '\x1a';
    const int c = plain_next ? 0 : peek_byte();
    if (c == READ_ERROR) return ReadResult::FAILED;
    if (c == TEXT_END) {
      line->ends_line = true;
      return line->length == 0 ? ReadResult::END : ReadResult::LINE;
    }
    if (line->length == sizeof line->text) return ReadResult::LINE;
    // The plain bytes held from it on go straight into the line, found a
    // word at a time; what is not plain goes through peek_byte.
    const char* const from = buffer_ + next_;
    const std::size_t room = sizeof line->text - line->length;
    const std::size_t span = held_ - next_ < room ? held_ - next_ : room;
    const std::size_t run = plain_run(from, span);
    std::memcpy(line->text + line->length, from, run);
    line->length += run;
    next_ += run;
    if (run < span && takes_line_end(line)) return ReadResult::LINE;
  }
}

std::size_t DosTextReader::take_plain_lines(PlainLine* lines, std::size_t most) {
  if (ended_) return 0;
  const char* from = buffer_ + next_;
  const char* const held_end = buffer_ + held_;
  std::size_t count = 0;
  // What read_piece would make of these bytes: a run of plain bytes that
  // stops short of the piece's room, at an LF or at a CR the buffer shows an
  // LF after.
  for (; count < most; ++count) {
    const std::size_t held = static_cast<std::size_t>(held_end - from);
    const std::size_t span = held < sizeof LinePiece{}.text ? held : sizeof LinePiece{}.text;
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

bool DosTextReader::takes_line_end(LinePiece* line) {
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
  attach(platform::File{}, block_size);
  platform::Status created = platform::file_create_new(name, &file_);
  owned_ = created.ok();
  return created;
}

void DosTextWriter::attach(platform::File file, std::size_t block_size) {
  discard();
  file_ = file;
  block_size_ = block_size;
  handed_ = 0;
  marks_[0] = Mark{0, 0};
  mark_count_ = 1;
  failed_ = false;
  failed_mark_ = 0;
  failure_ = platform::OK_STATUS;
}

void DosTextWriter::mark(std::uint64_t tag) {
  if (mark_count_ == MARKS) (void)catch_up();
  Mark& last = marks_[mark_count_ - 1];
  // A tag that no byte carried gives way to the next.
  if (last.at == position() || mark_count_ == MARKS) {
    last = Mark{position(), tag};
  } else {
    marks_[mark_count_++] = Mark{position(), tag};
  }
}

void DosTextWriter::note_failure(std::uint64_t position, const platform::Status& cause) {
  if (failed_) return;
  failed_ = true;
  failure_ = cause;
  // The small block holding the byte at `position` would have gone to the
  // file as the byte after it was written: at that byte's write, or at the
  // close when there is none yet.
  const std::uint64_t after = (position / STREAM_BUFFER_SIZE + 1) * STREAM_BUFFER_SIZE;
  std::size_t i = mark_count_ - 1;
  if (after < this->position()) {
    while (i > 0 && marks_[i].at > after) --i;
  }
  failed_mark_ = marks_[i].tag;
}

bool DosTextWriter::hand_over(std::size_t bytes) {
  bool written = true;
  for (std::size_t from = 0; from < bytes;) {
    std::size_t put = 0;
    const platform::Status status = platform::file_write(file_, buffer_ + from, bytes - from, &put);
    if (status.ok()) break;
    written = false;
    const std::uint64_t failed_at = handed_ + from + put;
    note_failure(failed_at, status);
    // Small blocks go one at a time: this one is lost.  Of a large one, the
    // rest of the small block that failed is lost, and the next is tried.
    if (block_size_ == STREAM_BUFFER_SIZE) break;
    from = static_cast<std::size_t>((failed_at / STREAM_BUFFER_SIZE + 1) * STREAM_BUFFER_SIZE - handed_);
  }
  std::memmove(buffer_, buffer_ + bytes, used_ - bytes);
  used_ -= bytes;
  handed_ += bytes;
  // Only the mark in effect at the first byte held, and those after it,
  // can still be told.
  std::size_t first = 0;
  while (first + 1 < mark_count_ && marks_[first + 1].at <= handed_) ++first;
  std::memmove(marks_, marks_ + first, (mark_count_ - first) * sizeof marks_[0]);
  mark_count_ -= first;
  return written;
}

bool DosTextWriter::write(const char* bytes, std::size_t length) {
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
    return true;
  }
  bool written = true;
  // A block goes to the file only when a further byte no longer fits it.
  auto make_room = [&] {
    if (used_ == block_size_ && !hand_over(used_)) written = false;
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
  return written;
}

bool DosTextWriter::write_line(const char* bytes, std::size_t length) {
  if (length == 0 || 2 * length > block_size_ - used_) return write(bytes, length);
  char* const to = buffer_ + used_;
  std::memcpy(to, bytes, length);
  used_ += length;
  if (to[length - 1] == '\n') {
    to[length - 1] = '\r';
    buffer_[used_++] = '\n';
  }
  return true;
}

bool DosTextWriter::write_plain_line(const char* bytes, std::size_t length) {
  if (length + 2 > block_size_ - used_) {
    const bool text = write(bytes, length);
    const bool line_end = write("\n", 1);
    return text && line_end;
  }
  char* const to = buffer_ + used_;
  std::memcpy(to, bytes, length);
  to[length] = '\r';
  to[length + 1] = '\n';
  used_ += length + 2;
  return true;
}

bool DosTextWriter::catch_up() {
  // Small blocks hand over a block only once a byte after it is written.
  if (used_ > 0) {
    const std::uint64_t whole = (position() - 1) / STREAM_BUFFER_SIZE * STREAM_BUFFER_SIZE;
    if (whole > handed_) (void)hand_over(static_cast<std::size_t>(whole - handed_));
  }
  return !failed_;
}

bool DosTextWriter::flush() { return used_ == 0 || hand_over(used_); }

bool DosTextWriter::close() {
  bool finished = flush();
  if (finished) {
    platform::Status synced = platform::file_sync(file_);
    if (!synced.ok()) note_failure(position(), synced);
    finished = synced.ok();
  }
  platform::Status closed = platform::file_close(file_);
  if (!closed.ok()) note_failure(position(), closed);
  file_ = platform::File{};
  owned_ = false;
  return finished && closed.ok();
}

void DosTextWriter::discard() {
  if (owned_ && platform::file_is_open(file_)) (void)platform::file_close(file_);
  file_ = platform::File{};
  owned_ = false;
  used_ = 0;
}

void DosTextWriter::take_back(std::uint64_t position) {
  if (position < handed_ || position > this->position()) return;
  used_ = static_cast<std::size_t>(position - handed_);
  while (mark_count_ > 1 && marks_[mark_count_ - 1].at > position) --mark_count_;
}
