// Bytes of board files and of the console, as the tests expect them, and the
// pieces the data file readers deliver, built from plain strings.
#ifndef VXSWEEP_TESTS_BOARD_H
#define VXSWEEP_TESTS_BOARD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/bank_file.h"
#include "datafiles/name_key.h"
#include "line_by_line.h"

// A user record: the name, its NUL, and filling that is neither NUL nor
// blank, so that a key taken from the wrong bytes shows.  A name of
// USER_RECORD_SIZE bytes or more is cut and has no NUL.
std::string user_record(const std::string& name);
std::string user_file(const std::vector<std::string>& names);
// `count` records, each named "User" and its number from 0.
std::string numbered_users(std::size_t count);

// A name filled with blanks to the NAME_KEY_LENGTH characters of a name
// column; a longer one as it is.
std::string key(const std::string& name);

// A bank line: the name filled with blanks to its column, the data, CR LF.
std::string bank_line(const std::string& name, const std::string& data);

// A key of these bytes, at most NAME_KEY_LENGTH of them, taken as they are.
NameKey name_key(const std::string& bytes);
// A piece as the reader delivers it, of at most LINE_BUFFER_SIZE - 1 bytes;
// `ends_line` left unset.
BankLine line_piece(const std::string& text);
// The pieces of one line, each as long as a piece holds, the last one
// ending the line.
std::vector<BankLine> line_pieces(const std::string& line);
// The pieces the reader delivers for `text`: its lines, each ended after
// its LF or by the end of the text, in pieces.
std::vector<BankLine> pieces_of(const std::string& text);

// DOS text as the reader takes it: up to its first Ctrl-Z, without CRs.
std::string as_read(const std::string& bytes);
// Text with each LF as CR LF, as the writer and the console put it out.
std::string with_crlf(const std::string& text);

// The same numbers from the same seed on every host and every run, for
// tests that want many cases without storing them.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint32_t seed) : seed_(seed) {}
  // From 0 to 0x7fff: the upper bits of a linear congruential generator,
  // whose lower bits repeat too soon.
  std::uint32_t next() {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) & 0x7fff;
  }

 private:
  std::uint32_t seed_;
};

// The console texts, with the line ends the tool puts out.
std::string banner();
std::string usage();
std::string failure(const std::string& message, bool with_usage);
// `key` as the console shows it, line ends already as CR LF.
std::string checking(const std::string& key);
std::string purged(const std::string& key);
std::string closing();
// A line on standard error as the host ends it.
std::string error_line(const std::string& text);

extern const std::string BACKUP_FAILED_TEXT;
extern const std::string USER_FILE_TEXT;
extern const std::string BANK_INPUT_TEXT;
extern const std::string BANK_OUTPUT_TEXT;

// The record a run that failed after moving the data aside leaves, under
// its name as the tool makes it.
extern const std::string FAILED_RUN_NAME;
extern const std::string FAILED_RUN_RECORD;

#endif
