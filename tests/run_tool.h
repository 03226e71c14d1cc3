// Runs a built program in a directory of its own and collects what it printed.
#ifndef VXSWEEP_TESTS_RUN_TOOL_H
#define VXSWEEP_TESTS_RUN_TOOL_H

#include <cstdint>
#include <string>
#include <vector>

struct RunOptions {
  std::vector<std::string> arguments;
  // Resource limits for the process; 0 leaves the limit alone.
  long open_files = 0;
  long file_size = 0;
  // Standard output on a pseudo-terminal instead of a file.
  bool terminal = false;
  // Standard output on a pipe that nobody reads.
  bool closed_output = false;
  // Standard output on a pipe that does not wait, read only once it is full
  // or the process has ended.
  bool late_reader = false;
  // Standard output on the null device; nothing is collected.
  bool null_output = false;
  // Standard output into this file; start_tool needs it.
  std::string output_file;
  // The file is appended to, not emptied first.
  bool append_output = false;
  // Standard error into this file, where given; else the test's own.
  std::string error_file;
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

// A run that goes on while the test does other things.
struct ToolProcess {
  std::intptr_t id = -1;
  std::string output_file;
  bool ended = false;
  RunResult result;
};

ToolProcess start_tool(const std::string& program, const std::string& directory, const RunOptions& options);
// True until the process has ended.
bool tool_running(ToolProcess* process);
RunResult finish_tool(ToolProcess* process);

// True where the host has what RunOptions' POSIX-only fields need:
// resource limits, a pseudo-terminal, a pipe nobody reads, a pipe that does
// not wait.
bool host_has_posix_means();

#endif
