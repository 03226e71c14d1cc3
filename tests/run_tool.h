// Runs a built program in a directory of its own and collects what it printed.
#ifndef VXSWEEP_TESTS_RUN_TOOL_H
#define VXSWEEP_TESTS_RUN_TOOL_H

#include <cstdint>
#include <string>
#include <vector>

struct RunOptions {
  std::vector<std::string> arguments;
  // Resource limits for the process; 0 leaves the limit alone.  Under a
  // file size limit the process starts with SIGXFSZ at its default, which
  // kills it, as a shell's ulimit -f leaves it.
  long open_files = 0;
  long file_size = 0;
  long address_space = 0;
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
  // Where not negative, the process runs as this user, with this group and
  // these supplementary groups: for a test run as root, where the host has
  // POSIX means.
  long user = -1;
  long group = -1;
  std::vector<long> groups;
  // Added to the process's environment, each "NAME=value", where the host
  // has POSIX means.
  std::vector<std::string> environment;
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

// One run in each of `directories`, the i-th with `arguments[i]`, their
// results in the same order.  A DOS program's runs share a few DOSBox
// starts, whose start is most of what a run costs there; any other program
// runs in one directory after another.
std::vector<RunResult> run_tools(const std::string& program, const std::vector<std::string>& directories,
                                 const std::vector<std::vector<std::string>>& arguments);

#ifdef VXSWEEP_DOS_RUNNER
// One run of a DOS program in each of `directories`, with `taken_kib[i]`
// KiB of DOS's memory taken by LOADFIX before it, and given back after it.
// Then DOS's MEM reports into `memory_after[i]`: empty where it gave no
// report, as where the run broke DOS's chain of memory blocks and MEM hung.
std::vector<RunResult> run_tools_short_of_memory(const std::string& program,
                                                 const std::vector<std::string>& directories,
                                                 const std::vector<long>& taken_kib,
                                                 std::vector<std::string>* memory_after);

// One run of a DOS program in each of `directories`, its standard output
// into a file in `output_on[i]`, a directory of this machine that DOSBox
// mounts as a drive of its own.
std::vector<RunResult> run_tools_with_output_on(const std::string& program, const std::vector<std::string>& directories,
                                                const std::vector<std::string>& output_on);
#endif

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

// True where the fault driver runs the program under test behind its plans:
// not where that program is built for DOS and runs in DOSBox.
bool host_runs_fault_plans();

// True where the program's standard error can be read apart from its
// output: not on DOS, whose shell redirects standard output alone.
bool host_shows_standard_error();

// True where the program's host tells files apart by more than their
// names, with links and access lists: not DOS.
bool host_keeps_files_apart();

// True where RunResult's peak is the program's own, or an emulator's that
// grows with it: not DOSBox's, which holds the whole DOS machine.
bool host_tells_program_memory();

// True where a test may make symbolic links: not on Windows, where making
// one needs a privilege.
bool host_lets_tests_make_links();

// The rows of a test's table that cannot run on this host, each with why.
// The other rows run; the test is then reported skipped, naming these, and
// only where there are any.
class RowsNotRun {
 public:
  void add(const std::string& row, const std::string& why) {
    text_ += (text_.empty() ? "" : "; ") + row + " (" + why + ")";
  }
  bool any() const { return !text_.empty(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

#define SKIP_ROWS_NOT_RUN(rows) \
  if ((rows).any()) GTEST_SKIP() << "the other rows ran; not run here: " << (rows).text()

#define SKIP_WITHOUT_FAULT_PLANS() \
  if (!host_runs_fault_plans()) GTEST_SKIP() << "the fault driver runs this machine's program, not the DOS one"
#define SKIP_WITHOUT_STANDARD_ERROR() \
  if (!host_shows_standard_error()) GTEST_SKIP() << "DOS gives standard error to the screen alone"

#endif
