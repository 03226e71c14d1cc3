// The whole run a line at a time, on the matching rule of line_by_line.h:
// what the console shows, the status, and the new data file, for a board
// of given bytes and a host that gives out where a test says.  The model
// that the equivalence tests and the whole-run fuzz target hold the tool to.
#ifndef VXSWEEP_TESTS_SWEEP_MODEL_H
#define VXSWEEP_TESTS_SWEEP_MODEL_H

#include <cstddef>
#include <string>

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
