// The bank data file as DOS text: CR LF line ends, an optional Ctrl-Z at the
// end of the text.  The writer also serves the console, which takes text
// under the same rules.
#ifndef VXSWEEP_DATAFILES_BANK_FILE_H
#define VXSWEEP_DATAFILES_BANK_FILE_H

#include <cstddef>

#include "datafiles/name_key.h"
#include "platform/host.h"

inline constexpr std::size_t LINE_BUFFER_SIZE = 128;
// The writer's blocks, and the console's: a block that cannot be written
// shows in the write that overflowed it, so their size is part of what a
// failure shows.
inline constexpr std::size_t STREAM_BUFFER_SIZE = 512;
// What the reader takes from the file at a time.  Nothing it delivers
// depends on it, and a sweep reads the whole backup.
inline constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;

// One line as read, or one piece of a line too long for the buffer: the
// pieces of a line arrive one after another, the last with `ends_line` set.
// A piece ends with its LF when the LF falls within it.  NULs are data.
struct BankLine {
  char text[LINE_BUFFER_SIZE - 1];
  std::size_t length = 0;
  bool ends_line = false;
};

// The first NAME_KEY_LENGTH characters of a line's first piece, or all of a
// shorter one, its LF included.
NameKey line_key(const BankLine& line);

enum class ReadResult { LINE, END, FAILED };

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
  ReadResult read_line(BankLine* line);

  // Why the read that gave FAILED failed.
  const platform::Status& failure() const { return failure_; }

  void close();

  platform::File file() const { return file_; }

 private:
  static constexpr int TEXT_END = -1;
  static constexpr int READ_ERROR = -2;

  // The next byte of the text, CRs dropped, or TEXT_END or READ_ERROR.
  int peek_byte();

  platform::File file_;
  platform::Status failure_;
  char buffer_[READ_BUFFER_SIZE];
  std::size_t next_ = 0;
  std::size_t held_ = 0;
  bool ended_ = false;
};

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
  platform::Status create(const char* name);

  // Writes into a file that is already open and stays open, such as
  // standard output.
  void attach(platform::File file);

  // Each LF goes out as CR LF.  False when a block overflowed by these bytes
  // could not be written; that block is lost.
  bool write(const char* bytes, std::size_t length);

  bool write_line(const BankLine& line) { return write(line.text, line.length); }

  // False when the bytes held back could not be written.
  bool flush();

  // Flushes, syncs to the disk and closes.  False if any of that failed.
  bool close();

  // Closes without writing what is held back.
  void discard();

  // Why the last write, flush or close that failed did so.
  const platform::Status& failure() const { return failure_; }

  platform::File file() const { return file_; }

 private:
  platform::File file_;
  bool owned_ = false;
  platform::Status failure_;
  char buffer_[STREAM_BUFFER_SIZE];
  std::size_t used_ = 0;
};

#endif
