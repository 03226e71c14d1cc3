// The sweep a line at a time, as the tool once made it: each bank line's
// key asked of the user file from its first record, through a buffer as
// large as the tool's.  The one model of the matching rule and of the run's
// output that the tool's look-ups, and its whole runs, are held to.
#ifndef VXSWEEP_TESTS_LINE_BY_LINE_H
#define VXSWEEP_TESTS_LINE_BY_LINE_H

#include <cstddef>
#include <string>

#include "datafiles/dos_text.h"
#include "datafiles/name_key.h"
#include "datafiles/user_file.h"
#include "platform/host.h"

enum class UserLookup { FOUND, NOT_FOUND, READ_FAILED };

// Whether the record names the user of this key.
bool record_names(const char* record, const NameKey& key);

// A line's key as a copy of its own, as the rescans take it.
NameKey line_key(const LinePiece& line);

class LineByLineUsers {
 public:
  // False when the file cannot be opened for reading.
  bool open(const char* name);

  // Rescans the file from its first record, a buffer at a time; a short
  // piece at the end is no record.  READ_FAILED when a buffer cannot be read
  // before a matching record was found.
  UserLookup find_user(const NameKey& key);

  void close();

 private:
  platform::File file_;
  char buffer_[USER_SCAN_BUFFER_SIZE];
};

// Where the host gives out under a sweep line by line.
struct LineByLineLimits {
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::size_t user_buffers = NONE;  // of USER_SCAN_BUFFER_SIZE bytes read before a read fails
  std::size_t backup_reads = NONE;  // of READ_BUFFER_SIZE bytes read before a read fails
  std::size_t disk = NONE;          // bytes the new data file can take
};

// What a run ends with.
struct LineByLineRun {
  int status = 0;
  std::string console;  // the banner and all after it
  std::string data;     // the new data file, on success
};

// The whole run line by line of a board whose user file and data file hold
// these bytes, as far as `limits` let it.
LineByLineRun sweep_line_by_line(const std::string& users, const std::string& backup,
                                 const LineByLineLimits& limits = {});

#endif
