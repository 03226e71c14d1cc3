/*
 * Turns DOS text from a file into lines without CRs, and writes lines back with each LF as CR LF.
 * On the way in, peek_byte refills the buffer, drops CRs and ends the text at a Ctrl-Z, while
 * read_line copies out the plain bytes between them. On the way out, bytes gather in a block that
 * reaches the file when a further byte finds it full, so a failed write may concern bytes taken by
 * earlier calls. Output must end with flush or close, as discard and the destructor drop what is
 * still held.
 */
#include "datafiles/bank_file.h"

#include <cstring>

NameKey line_key(const BankLine& line) {
  NameKey key;
  key.length = line.length < NAME_KEY_LENGTH ? line.length : NAME_KEY_LENGTH;
  std::memcpy(key.bytes, line.text, key.length);
  return key;
}

platform::Status DosTextReader::open(const char* name) {
  close();
  next_ = held_ = 0;
  ended_ = false;
  return platform::file_open_read(name, &file_);
}

// Leaves the byte it returns in the buffer for read_line to copy; only CRs are consumed here.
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
      // Without the cast, a byte of 0xff would come out as -1 where char is signed, and pass for
      // TEXT_END.
      return static_cast<unsigned char>(c);
    }
  }
}

ReadResult DosTextReader::read_line(BankLine* line) {
  line->length = 0;
  line->ends_line = false;
  for (;;) {
    int c = peek_byte();
    if (c == READ_ERROR) return ReadResult::FAILED;
    if (c == TEXT_END) {
      line->ends_line = true;
      return line->length == 0 ? ReadResult::END : ReadResult::LINE;
    }
    // Tested only after the peek, so that a last line of exactly 127 bytes still gets ends_line at
    // the end of the text. With an LF next instead, the piece goes out unended and the LF follows
    // as a piece of its own.
    if (line->length == sizeof line->text) return ReadResult::LINE;
    // The plain bytes held from it on go straight into the line; what is
    // not plain goes through peek_byte.
    while (next_ < held_ && line->length < sizeof line->text) {
      const char byte = buffer_[next_];
      if (byte == '\r' || byte == '\x1a') break;
      ++next_;
      line->text[line->length++] = byte;
      if (byte == '\n') {
        line->ends_line = true;
        return ReadResult::LINE;
      }
    }
  }
}

void DosTextReader::close() {
  if (!platform::file_is_open(file_)) return;
  // The file was only read: a failed close cannot cost any data.
  (void)platform::file_close(file_);
  file_ = platform::File{};
}

platform::Status DosTextWriter::create(const char* name) {
  discard();
  platform::Status created = platform::file_create_new(name, &file_);
  owned_ = created.ok();
  return created;
}

void DosTextWriter::attach(platform::File file) {
  discard();
  file_ = file;
  // owned_ stays false after the discard above, so a later discard or the destructor leaves this
  // file open; close() would still close it.
  used_ = 0;
}

bool DosTextWriter::write(const char* bytes, std::size_t length) {
  bool written = true;
  // A block goes to the file only when a further byte no longer fits it.
  auto make_room = [&] {
    if (used_ == sizeof buffer_ && !flush()) written = false;
  };
  while (length > 0) {
    const void* lf = std::memchr(bytes, '\n', length);
    std::size_t plain = lf == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes);
    length -= plain;
    while (plain > 0) {
      make_room();
      std::size_t piece = plain < sizeof buffer_ - used_ ? plain : sizeof buffer_ - used_;
      std::memcpy(buffer_ + used_, bytes, piece);
      used_ += piece;
      bytes += piece;
      plain -= piece;
    }
    if (lf == nullptr) break;
    make_room();
    // The pair may be split between blocks: with 511 bytes held, the CR fills the block and the LF
    // starts the next.
    buffer_[used_++] = '\r';
    make_room();
    buffer_[used_++] = '\n';
    ++bytes;
    --length;
  }
  return written;
}

bool DosTextWriter::flush() {
  std::size_t put = 0;
  platform::Status written = used_ == 0 ? platform::OK_STATUS : platform::file_write(file_, buffer_, used_, &put);
  // Emptied even when the write failed, so that write() always has room to go on.
  used_ = 0;
  if (!written.ok()) failure_ = written;
  return written.ok();
}

bool DosTextWriter::close() {
  bool finished = flush();
  if (finished) {
    platform::Status synced = platform::file_sync(file_);
    if (!synced.ok()) failure_ = synced;
    finished = synced.ok();
  }
  platform::Status closed = platform::file_close(file_);
  // A failed close is noted only when nothing failed before it, so the first cause is kept.
  if (finished && !closed.ok()) failure_ = closed;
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
