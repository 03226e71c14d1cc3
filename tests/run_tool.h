// Runs a built program in a directory of its own and collects what it printed.
#ifndef VXSWEEP_TESTS_RUN_TOOL_H
#define VXSWEEP_TESTS_RUN_TOOL_H

#include <string>
#include <vector>

struct RunOptions {
  std::vector<std::string> arguments;
  // NAME=value pairs added to the environment.
  std::vector<std::string> environment;
  // Loads the fault shim into the process.
  bool fault_shim = false;
  // Resource limits for the process; 0 leaves the limit alone.
  long open_files = 0;
  long file_size = 0;
  // Standard output on a pseudo-terminal instead of a file.
  bool terminal = false;
  // Standard output on a pipe that nobody reads.
  bool closed_output = false;
};

struct RunResult {
  // The exit status, or -1 when the process did not exit (it was killed).
  int status = -1;
  int signal = 0;
  std::string output;
  // The process's peak resident memory, where the host tells it.
  long peak_kib = 0;
};

RunResult run_tool(const std::string& program, const std::string& directory, const RunOptions& options);

// True where the host has what RunOptions' POSIX-only fields need.
bool host_has_posix_means();

#endif
