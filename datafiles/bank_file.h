// The bank data file as DOS text: CR LF line ends, an optional Ctrl-Z at the
// end of the text.
#ifndef VXSWEEP_DATAFILES_BANK_FILE_H
#define VXSWEEP_DATAFILES_BANK_FILE_H

#include <cstddef>
#include <cstdint>

#include "datafiles/failure_points.h"
#include "datafiles/name_key.h"
#include "platform/host.h"

inline constexpr std::size_t LINE_BUFFER_SIZE = 128;
// The most a writer hands the file at once: 64 KiB took a 1,000,000-line
// board's 60 MB in about a thousand writes, where 512-byte blocks took
// 120,000.  A multiple of STREAM_BUFFER_SIZE, so that its blocks begin
// where small ones do.  A host of small memory makes it the small block.
#ifndef VXSWEEP_LARGE_BLOCK_SIZE
#define VXSWEEP_LARGE_BLOCK_SIZE (64 * 1024)
#endif
inline constexpr std::size_t LARGE_BLOCK_SIZE = VXSWEEP_LARGE_BLOCK_SIZE;
static_assert(LARGE_BLOCK_SIZE % STREAM_BUFFER_SIZE == 0, "large blocks are made of small ones");
// Free space within which a writer of large blocks hands the file small
// ones: a file system may refuse a large write whole with a few KiB still
// free, and btrfs, whose reservations follow the earlier large writes, was
// seen refusing 512-byte writes 4 to 8 KiB short of the end after them.
// Four large blocks leave those last writes all small, at the cost of 512
// writes where the disk is nearly full.
inline constexpr std::uint64_t SMALL_WRITES_WITHIN = 4 * LARGE_BLOCK_SIZE;
// What the reader takes from the file at a time.  Nothing it delivers
// depends on it, and a sweep reads the whole backup.
#ifndef VXSWEEP_READ_BUFFER_SIZE
#define VXSWEEP_READ_BUFFER_SIZE (64 * 1024)
#endif
inline constexpr std::size_t READ_BUFFER_SIZE = VXSWEEP_READ_BUFFER_SIZE;

// One line of the bank data file as read, at most 127 characters: a line
// too long for the buffer arrives in pieces one after another, the last
// with `ends_line` set.  A piece ends with its LF when the LF falls within
// it, and holds at least one byte: an empty one is the end of the text.
// NULs are data.
struct BankLine {
  char text[LINE_BUFFER_SIZE - 1];
  std::size_t length = 0;
  bool ends_line = false;
};

// The key of a line, where it lies in its first piece: the first
// NAME_KEY_LENGTH characters, or all of a shorter piece, its LF included.
inline KeyText line_key(const BankLine& line) {
  return KeyText{line.text, line.length < NAME_KEY_LENGTH ? line.length : NAME_KEY_LENGTH};
}

// A line the reader took where it lay in what it read, without copying it:
// as read_line would give it in one piece, but for its line end.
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

  // Opens the file for reading and notes its size.  Returns OK iff it is
  // open; otherwise the host's cause, and nothing is open.  A read that
  // ends short of that size fails with SHRANK (input_size.h): the end of a
  // file another program cut short would pass for the end of the data.
  platform::Status open(const char* name);

  // The size noted at the last open, 0 where the host could not tell it,
  // when any end is the end; and the offset the reading has come to, Ctrl-Z
  // and what followed it in the same read included.
  std::uint64_t size_at_open() const { return size_at_open_; }
  std::uint64_t bytes_read() const { return read_; }

  // The next piece, without CRs; an empty one once the text has ended (at
  // the end of the file or at a Ctrl-Z), and at every call after.  Where
  // the file cannot be read, the host's cause, its stopped_at the offset of
  // the read that failed, and `line` holding nothing to deliver.
  platform::Status read_line(BankLine* line);

  // Takes the lines from here on, up to `most`, while each lies whole in
  // what was read, at least NAME_KEY_LENGTH bytes and a line end that fit
  // one piece, with no other CR in it: bank lines as their software writes
  // them.  Returns how many; the first line it stops at is for read_line.
  // The lines taken stay where they are until read_line is called again.
  std::size_t take_plain_lines(PlainLine* lines, std::size_t most);

  // Where the text ended at the end of the file, or at a Ctrl-Z that was
  // its last byte, and the file has grown since: takes the bytes after as a
  // text of their own, and tells how many there are now.  False, with
  // nothing changed, where the text ended otherwise or nothing was added.
  // A reading on is never rewound.
  bool read_on(std::uint64_t* added);

  // Where in the file the next line begins, after a line read whole: a
  // place to read the text again from.
  std::uint64_t place() const { return read_ - held_ + next_; }

  // Reads the text again from `place`, its first byte or a place() before.
  // The first read that failed, in any pass before, fails again with its
  // cause where it failed, so that every pass ends where the first to fail
  // did; a failure to go back fails the first read from there.
  void rewind(std::uint64_t place = 0);

  void close();

  platform::File file() const { return file_; }

 private:
  static constexpr int TEXT_END = -1;
  static constexpr int READ_ERROR = -2;

  // The next byte of the text, CRs dropped, or TEXT_END or READ_ERROR.
  int peek_byte();
  // Takes the LF, or the CR LF, that the plain run just read stopped at, as
  // the end of `line`.  False when the run stopped at anything else.
  bool takes_line_end(BankLine* line);

  platform::File file_;
  std::uint64_t size_at_open_;
  // Why the read peek_byte gave READ_ERROR for failed, for read_line to return.
  platform::Status failure_;
  char buffer_[READ_BUFFER_SIZE];
  std::size_t next_ = 0;
  std::size_t held_ = 0;
  bool ended_ = false;
  // The text ended where the file did.
  bool ended_with_file_ = false;
  // The offset where the bytes held end, and where the first read to fail
  // began, past any file's end until one fails.
  std::uint64_t read_ = 0;
  std::uint64_t fails_from_ = ~std::uint64_t{0};
  platform::Status first_failure_;
};

// Writes DOS text in blocks of a chosen size, and tells where the host
// stopped taking it.  Once a write has failed, the bytes after it are
// counted but no longer handed to the file, and every call returns that
// failure again, its stopped_at the offset of the first byte that did not
// reach the file: where that failure shows is for the caller to tell
// (failure_points.h).
class DosTextWriter {
 public:
  DosTextWriter() = default;
  DosTextWriter(const DosTextWriter&) = delete;
  DosTextWriter& operator=(const DosTextWriter&) = delete;
  // A file it created and did not close is let go of without what it held
  // back: a writer left so is one given up.
  ~DosTextWriter() { discard(); }

  // Creates the file where nothing stands under its name.  Returns OK iff
  // created; otherwise the host's cause, a link or anything else standing
  // there included, and nothing is open.  `block_size` is
  // STREAM_BUFFER_SIZE or a multiple of it up to LARGE_BLOCK_SIZE.
  platform::Status create(const char* name, std::size_t block_size = STREAM_BUFFER_SIZE);

  // Takes the bytes, each LF as CR LF, handing the file a block whenever a
  // further byte no longer fits.  Returns OK, or the writer's first
  // failure, met in this write or before.
  platform::Status write(const char* bytes, std::size_t length);

  // The same for a line as the reader delivers it, whose only LF, if any,
  // is its last byte: kept lines go out without a search for their LFs.
  platform::Status write_line(const char* bytes, std::size_t length);

  platform::Status write_line(const BankLine& line) { return write_line(line.text, line.length); }

  // The same for a line taken where it lay, which has no LF: its bytes and
  // a line end.
  platform::Status write_plain_line(const char* bytes, std::size_t length);

  // Hands the file every byte taken before offset `through` that it does
  // not have yet; `through` is at most position().  Returns OK, or the
  // writer's first failure, met here or before.
  platform::Status hand_over_through(std::uint64_t through);

  // Hands the file what it holds, syncs it to the disk and closes it.
  // Returns OK iff all of that, and every write before, succeeded;
  // otherwise the first failure, whose stopped_at is position() for a
  // failed sync or close.  The file is closed either way.
  platform::Status close();

  // Closes without writing what is held back.
  void discard();

  // The bytes taken so far, each LF counted as two.
  std::uint64_t position() const { return handed_ + used_; }

  platform::File file() const { return file_; }

 private:
  // Hands the file the first `bytes` held and keeps the rest.
  void hand_over(std::size_t bytes);
  // Writes `size` bytes held from `from` on, a small block at a time when
  // `small` is set, until a write fails: that failure is noted.
  void put_bytes(std::size_t from, std::size_t size, bool small);
  // Whether the file system's free space has come within
  // SMALL_WRITES_WITHIN, asked again only once as much has been handed as
  // would make half of the rest of the way there.
  bool near_full();
  void note_failure(std::uint64_t at, const platform::Status& cause);

  platform::File file_;
  bool owned_ = false;
  // The first failure, which every call returns from then on; OK until one.
  platform::Status failure_;
  char buffer_[LARGE_BLOCK_SIZE];
  std::size_t block_size_ = STREAM_BUFFER_SIZE;
  std::size_t used_ = 0;
  // The file's bytes before the first one held.
  std::uint64_t handed_ = 0;
  // Small blocks from here on.
  bool small_writes_ = false;
  // When the free space is to be asked again: never where the host cannot
  // tell it.
  std::uint64_t ask_free_space_at_ = 0;
};

#endif
