// The bank data file as DOS text: CR LF line ends, an optional Ctrl-Z at the
// end of the text.  The writer also serves the console, which takes text
// under the same rules.
#ifndef VXSWEEP_DATAFILES_DOS_TEXT_H
#define VXSWEEP_DATAFILES_DOS_TEXT_H

#include <cstddef>
#include <cstdint>

#include "datafiles/name_key.h"
#include "platform/host.h"

inline constexpr std::size_t LINE_BUFFER_SIZE = 128;
// The blocks a failure is told in: a block that cannot be written whole
// shows in the write that carries the byte after it, or else at the close,
// as it did when the writer handed the file 512 bytes at a time.
inline constexpr std::size_t STREAM_BUFFER_SIZE = 512;
// The most a writer hands the file at once.  A multiple of the above, so
// that it can still tell a failure where a 512-byte block would have.  A
// host of small memory may make it the small block itself.
#ifndef VXSWEEP_LARGE_BLOCK_SIZE
#define VXSWEEP_LARGE_BLOCK_SIZE (64 * 1024)
#endif
inline constexpr std::size_t LARGE_BLOCK_SIZE = VXSWEEP_LARGE_BLOCK_SIZE;
static_assert(LARGE_BLOCK_SIZE % STREAM_BUFFER_SIZE == 0, "large blocks are made of small ones");
// What the reader takes from the file at a time.  Nothing it delivers
// depends on it, and a sweep reads the whole backup.
#ifndef VXSWEEP_READ_BUFFER_SIZE
#define VXSWEEP_READ_BUFFER_SIZE (64 * 1024)
#endif
inline constexpr std::size_t READ_BUFFER_SIZE = VXSWEEP_READ_BUFFER_SIZE;

// One line as read, or one piece of a line too long for the buffer: the
// pieces of a line arrive one after another, the last with `ends_line` set.
// A piece ends with its LF when the LF falls within it.  NULs are data.
struct LinePiece {
  char text[LINE_BUFFER_SIZE - 1];
  std::size_t length = 0;
  bool ends_line = false;
};

// The key of a line, where it lies in its first piece: the first
// NAME_KEY_LENGTH characters, or all of a shorter piece, its LF included.
inline KeyText line_key_text(const LinePiece& line) {
  return KeyText{line.text, line.length < NAME_KEY_LENGTH ? line.length : NAME_KEY_LENGTH};
}

enum class ReadResult { LINE, END, FAILED };

// A line the reader took where it lay in what it read, without copying it:
// as read_piece would give it in one piece, but for its line end.
struct PlainLine {
  const char* text = nullptr;
  std::size_t length = 0;  // the bytes before its LF or CR LF
};

class DosTextReader {
 public:
  DosTextReader() = default;
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;
  ~DosTextReader() { close(); }

  // The host's cause when the file cannot be opened for reading.
  platform::Status open(const char* name);

  // The next piece, without CRs; END once the text has ended (at the end of
  // the file or at a Ctrl-Z); FAILED when the file cannot be read.
  ReadResult read_piece(LinePiece* line);

  // Takes the lines from here on, up to `most`, while each lies whole in
  // what was read, at least NAME_KEY_LENGTH bytes and a line end that fit
  // one piece, with no other CR in it: bank lines as their software writes
  // them.  Returns how many; the first line it stops at is for read_piece.
  // The lines taken stay where they are until read_piece is called again.
  std::size_t take_plain_lines(PlainLine* lines, std::size_t most);

  // Why the read that gave FAILED failed.
  const platform::Status& failure() const { return failure_; }

  void close();

  platform::File file() const { return file_; }

 private:
  static constexpr int TEXT_END = -1;
  static constexpr int READ_ERROR = -2;

  // The next byte of the text, CRs dropped, or TEXT_END or READ_ERROR.
  int peek_byte();
  // Takes the LF, or the CR LF, that the plain run just read stopped at, as
  // the end of `line`.  False when the run stopped at anything else.
  bool takes_line_end(LinePiece* line);

  platform::File file_;
  platform::Status failure_;
  char buffer_[READ_BUFFER_SIZE];
  std::size_t next_ = 0;
  std::size_t held_ = 0;
  bool ended_ = false;
};

// Writes DOS text in blocks of a chosen size, and tells each failure where
// a writer of STREAM_BUFFER_SIZE blocks would have met it: by the mark of
// the write that carried the byte after the first such block it could not
// write whole, or at the close.  Once a block is lost, writing goes on with
// the next one, as it did with small blocks.
class DosTextWriter {
 public:
  DosTextWriter() = default;
  DosTextWriter(const DosTextWriter&) = delete;
  DosTextWriter& operator=(const DosTextWriter&) = delete;
  // A file it created and did not close is let go of without what it held
  // back: a writer left so is one given up.
  ~DosTextWriter() { discard(); }

  // Creates the file where nothing stands under its name.  The host's cause
  // when it cannot be created, or when something is there, a link included.
  // `block_size` is STREAM_BUFFER_SIZE or a multiple of it up to
  // LARGE_BLOCK_SIZE.
  platform::Status create(const char* name, std::size_t block_size = STREAM_BUFFER_SIZE);

  // Writes into a file that is already open and stays open, such as
  // standard output.
  void attach(platform::File file, std::size_t block_size = STREAM_BUFFER_SIZE);

  // The writes from here on, and the close, carry `tag`: a failure is told
  // by the tag of the write or close it belongs to.  Marks must lie at
  // least 32 bytes apart, or a failure may be told at a later one.
  void mark(std::uint64_t tag);

  // Each LF goes out as CR LF.  False when a failure showed in this write,
  // whether it belongs here or, as failed_mark() tells, to an earlier one.
  bool write(const char* bytes, std::size_t length);

  // The same for a line as the reader delivers it, whose only LF, if any,
  // is its last byte: kept lines go out without a search for their LFs.
  bool write_line(const char* bytes, std::size_t length);

  bool write_piece(const LinePiece& line) { return write_line(line.text, line.length); }

  // The same for a line taken where it lay, which has no LF: its bytes and
  // a line end.
  bool write_plain_line(const char* bytes, std::size_t length);

  // Where `length` bytes without an LF can go straight into the block as it
  // stands; null when they would not fit it.
  char* put_room(std::size_t length) { return length <= block_size_ - used_ ? buffer_ + used_ : nullptr; }

  // Takes the bytes put there, up to `end`.
  void put_end(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

  // Hands the file every block that small blocks would have handed it by
  // now, so that nothing written so far can fail but in a later write or
  // the close.  False when one of them failed, or one had before.
  bool catch_up();

  // False when the bytes held back could not be written.
  bool flush();

  // Flushes, syncs to the disk and closes.  False if any of that failed.
  bool close();

  // Closes without writing what is held back.
  void discard();

  // The bytes taken so far, each LF counted as two.
  std::uint64_t position() const { return handed_ + used_; }

  // Drops the bytes taken after `position`, where they are still held.
  void take_back(std::uint64_t position);

  // How many bytes can be taken before a block goes to the file.
  std::size_t room() const { return block_size_ - used_; }

  bool failed() const { return failed_; }

  // The tag of the write or close that the first failure belongs to.
  std::uint64_t failed_mark() const { return failed_mark_; }

  // Why the first write, flush or close that failed did so.
  const platform::Status& failure() const { return failure_; }

  platform::File file() const { return file_; }

 private:
  struct Mark {
    std::uint64_t at;  // the position the tag took effect at
    std::uint64_t tag;
  };
  static constexpr std::size_t MARKS = LARGE_BLOCK_SIZE / 32 + 2;

  // Hands the file the first `bytes` held and keeps the rest.  False when
  // a block among them could not be written.
  bool hand_over(std::size_t bytes);
  // The first failure, at the file's byte `position`, and its cause.
  void note_failure(std::uint64_t position, const platform::Status& cause);

  platform::File file_;
  bool owned_ = false;
  platform::Status failure_;
  char buffer_[LARGE_BLOCK_SIZE];
  std::size_t block_size_ = STREAM_BUFFER_SIZE;
  std::size_t used_ = 0;
  // The file's bytes before the first one held.
  std::uint64_t handed_ = 0;
  // The mark in effect at handed_, and those after it, oldest first.
  Mark marks_[MARKS];
  std::size_t mark_count_ = 1;
  bool failed_ = false;
  std::uint64_t failed_mark_ = 0;
};

#endif
