#include "run_tool.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "scratch.h"

#ifdef _WIN32
bool host_lets_tests_make_links() { return false; }
#else
bool host_lets_tests_make_links() { return true; }
#endif

#ifdef VXSWEEP_DOS_RUNNER
bool host_runs_fault_plans() { return false; }
bool host_shows_standard_error() { return false; }
bool host_keeps_files_apart() { return false; }
bool host_tells_program_memory() { return false; }
#else
bool host_runs_fault_plans() { return true; }
bool host_shows_standard_error() { return true; }
bool host_keeps_files_apart() { return true; }
bool host_tells_program_memory() { return true; }
#endif

#ifdef VXSWEEP_DOS_RUNNER
namespace {

// The runner's list: each board's directory and then its arguments, each
// ended by a unit separator, a line a board, led by +N where LOADFIX is to
// take N KiB first, and then by >DIR where the output goes to a file in DIR;
// the N-th board's output, status and DOS's memory
// report come back beside the list as LIST.N.out, LIST.N.status and
// LIST.N.mem.
std::vector<RunResult> run_batch(const std::string& program, const std::vector<std::string>& directories,
                                 const std::vector<std::vector<std::string>>& arguments,
                                 const std::vector<long>& taken_kib, std::vector<std::string>* memory_after,
                                 const std::vector<std::string>& output_on = {}) {
  const ScratchDir work;
  std::string list;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (!taken_kib.empty()) list += "+" + std::to_string(taken_kib[i]) + '\x1f';
    if (!output_on.empty()) list += ">" + output_on[i] + '\x1f';
    list += directories[i] + '\x1f';
    for (const std::string& argument : arguments[i]) list += argument + '\x1f';
    list += '\n';
  }
  const std::string list_file = work.file("list");
  write_file(list_file, list);
  std::vector<RunResult> results(directories.size());
  const pid_t child = fork();
  if (child == 0) {
    execl(VXSWEEP_DOS_RUNNER, VXSWEEP_DOS_RUNNER, "--batch", program.c_str(), list_file.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the DOSBox runner failed on " << list_file;
    return results;
  }
  if (memory_after != nullptr) memory_after->assign(directories.size(), "");
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string stem = list_file + "." + std::to_string(i + 1);
    results[i].output = read_file(stem + ".out");
    results[i].status = std::stoi(read_file(stem + ".status"));
    if (memory_after != nullptr && std::filesystem::exists(stem + ".mem"))
      (*memory_after)[i] = read_file(stem + ".mem");
  }
  return results;
}

}  // namespace

std::vector<RunResult> run_tools(const std::string& program, const std::vector<std::string>& directories,
                                 const std::vector<std::vector<std::string>>& arguments) {
  return run_batch(program, directories, arguments, {}, nullptr);
}

std::vector<RunResult> run_tools_short_of_memory(const std::string& program,
                                                 const std::vector<std::string>& directories,
                                                 const std::vector<long>& taken_kib,
                                                 std::vector<std::string>* memory_after) {
  return run_batch(program, directories, std::vector<std::vector<std::string>>(directories.size()), taken_kib,
                   memory_after);
}

std::vector<RunResult> run_tools_with_output_on(const std::string& program, const std::vector<std::string>& directories,
                                                const std::vector<std::string>& output_on) {
  return run_batch(program, directories, std::vector<std::vector<std::string>>(directories.size()), {}, nullptr,
                   output_on);
}
#else
std::vector<RunResult> run_tools(const std::string& program, const std::vector<std::string>& directories,
                                 const std::vector<std::vector<std::string>>& arguments) {
  std::vector<RunResult> results;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    RunOptions options;
    options.arguments = arguments[i];
    results.push_back(run_tool(program, directories[i], options));
  }
  return results;
}
#endif

#ifndef _WIN32

#ifdef VXSWEEP_DOS_RUNNER
// DOSBox gives the program none of them.
bool host_has_posix_means() { return false; }
#else
bool host_has_posix_means() { return true; }
#endif

namespace {

#ifdef VXSWEEP_DOS_RUNNER
bool is_dos_program(const std::string& program) {
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".COM") == 0;
}
#endif

void set_limit(int resource, long value) {
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(value);
  setrlimit(resource, &limit);
}

// A pseudo-terminal whose line discipline passes bytes as they are, so that
// the bytes read from it are the bytes written.
bool open_raw_terminal(int* controller, int* device) {
  *controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*controller < 0 || grantpt(*controller) != 0 || unlockpt(*controller) != 0) return false;
  *device = open(ptsname(*controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*device < 0) return false;
  termios mode;
  if (tcgetattr(*device, &mode) != 0) return false;
  cfmakeraw(&mode);
  return tcsetattr(*device, TCSANOW, &mode) == 0;
}

// Starts `program` in `directory` with `out` as its standard output.
pid_t spawn(const std::string& program, const std::string& directory, const RunOptions& options, int out) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(directory.c_str()) != 0) _exit(126);
    if (!options.error_file.empty()) {
      int errors = open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) _exit(126);
    }
    // Whatever the test runner left open would count against open_files.
    for (long fd = 3, open_max = sysconf(_SC_OPEN_MAX); fd < open_max && fd < 1024; ++fd) close(static_cast<int>(fd));
    if (options.file_size > 0) {
      // As a shell started from cron leaves it: the tool must keep a write
      // past the limit from killing it on its own.
      signal(SIGXFSZ, SIG_DFL);
      set_limit(RLIMIT_FSIZE, options.file_size);
    }
    if (options.address_space > 0) set_limit(RLIMIT_AS, options.address_space);
    for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
    if (options.user >= 0) {
      std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
      if (setgroups(groups.size(), groups.data()) != 0 || setgid(static_cast<gid_t>(options.group)) != 0 ||
          setuid(static_cast<uid_t>(options.user)) != 0) {
        _exit(126);
      }
    }
    if (options.open_files > 0) {
      set_limit(RLIMIT_NOFILE, options.open_files);
#ifdef __SANITIZE_ADDRESS__
      // The leak check as a sanitized program ends needs a file of its own,
      // and would turn the run's status into its own failure.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
    }
#ifdef VXSWEEP_DOS_RUNNER
    // A DOS program runs in DOSBox; the tools of the tests run here.
    if (is_dos_program(program)) {
      std::vector<const char*> emulated = {VXSWEEP_DOS_RUNNER};
      emulated.insert(emulated.end(), argv.begin(), argv.end());
      execv(emulated[0], const_cast<char* const*>(emulated.data()));
      _exit(127);
    }
#endif
#ifdef VXSWEEP_EMULATOR
    // Cross-built, the program runs under the emulator that runs this test.
    std::vector<const char*> emulated = {VXSWEEP_EMULATOR};
    emulated.insert(emulated.end(), argv.begin(), argv.end());
    execv(emulated[0], const_cast<char* const*>(emulated.data()));
#else
    execv(program.c_str(), argv.data());
#endif
    _exit(127);
  }
  return child;
}

void take_status(int status, const rusage& usage, RunResult* result) {
  result->peak_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result->status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

// Waits for the process to end, or only looks with WNOHANG.  True once it has ended.
bool reap(ToolProcess* process, int options) {
  if (process->ended) return true;
  int status = 0;
  rusage usage;
  if (wait4(static_cast<pid_t>(process->id), &status, options, &usage) == 0) return false;
  take_status(status, usage, &process->result);
  process->ended = true;
  return true;
}

// Waits until the pipe has taken nothing more for a while, so that the
// writer has met it full, or until the process has ended.
void wait_until_full(int reading, pid_t child) {
  int last = -1;
  for (int still = 0; still < 50;) {
    int held = 0;
    if (ioctl(reading, FIONREAD, &held) != 0) return;
    still = held > 0 && held == last ? still + 1 : 0;
    last = held;
    siginfo_t ended = {};
    if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

RunResult run_tool(const std::string& program, const std::string& directory, const RunOptions& options) {
  RunResult result;
  if (!options.output_file.empty() || options.null_output) {
    RunOptions to_file = options;
    if (options.null_output) to_file.output_file = "/dev/null";
    ToolProcess process = start_tool(program, directory, to_file);
    RunResult ended = finish_tool(&process);
    if (options.null_output) ended.output.clear();
    return ended;
  }
  int controller = -1;
  int device = -1;
  if (options.terminal && !open_raw_terminal(&controller, &device)) {
    ADD_FAILURE() << "no pseudo-terminal";
    return result;
  }
  // Output is read from a pipe, beyond the reach of a file size limit.
  int pipe_ends[2] = {-1, -1};
  if (!options.terminal) {
    if (pipe(pipe_ends) != 0) {
      ADD_FAILURE() << "no pipe";
      return result;
    }
    // Other runs started meanwhile must not hold its writing end.
    for (int end : pipe_ends) fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  // Nobody holds the reading end, so every write to the pipe fails.
  if (options.closed_output) close(pipe_ends[0]);
  // The flag belongs to the pipe's end, which the process shares.
  if (options.late_reader) fcntl(pipe_ends[1], F_SETFL, fcntl(pipe_ends[1], F_GETFL) | O_NONBLOCK);
  pid_t child = spawn(program, directory, options, options.terminal ? device : pipe_ends[1]);
  int reading = options.terminal ? controller : pipe_ends[0];
  close(options.terminal ? device : pipe_ends[1]);
  if (options.late_reader) wait_until_full(reading, child);
  if (!options.closed_output) {
    char buffer[4096];
    for (;;) {
      ssize_t got = read(reading, buffer, sizeof buffer);
      // A terminal gives EIO once the last holder of the device has gone.
      if (got <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(reading);
  }
  int status = 0;
  rusage usage;
  wait4(child, &status, 0, &usage);
  take_status(status, usage, &result);
  return result;
}

ToolProcess start_tool(const std::string& program, const std::string& directory, const RunOptions& options) {
  ToolProcess process;
  process.output_file = options.output_file;
  const int how = options.append_output ? O_APPEND : O_TRUNC;
  int out = open(options.output_file.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0644);
  process.id = spawn(program, directory, options, out);
  if (out >= 0) close(out);
  return process;
}

bool tool_running(ToolProcess* process) { return !reap(process, WNOHANG); }

RunResult finish_tool(ToolProcess* process) {
  (void)reap(process, 0);
  process->result.output = read_file(process->output_file);
  return process->result;
}

#else

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

bool host_has_posix_means() { return false; }

namespace {

// A word quoted so that the C runtime's splitting of the command line gives
// it back as it is, an empty one included.
std::string quoted(const std::string& word) {
  std::string text(1, '"');
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    text += c;
    backslashes = 0;
  }
  text.append(backslashes * 2, '\\');
  text += '"';
  return text;
}

}  // namespace

RunResult run_tool(const std::string& program, const std::string& directory, const RunOptions& options) {
  ScratchDir capture;
  RunOptions to_file = options;
  if (to_file.output_file.empty()) to_file.output_file = capture.file("output");
  if (options.null_output) to_file.output_file = "NUL";
  ToolProcess process = start_tool(program, directory, to_file);
  RunResult ended = finish_tool(&process);
  if (options.null_output) ended.output.clear();
  return ended;
}

ToolProcess start_tool(const std::string& program, const std::string& directory, const RunOptions& options) {
  ToolProcess process;
  process.output_file = options.output_file;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  // Appended to, the file is opened for nothing but appending, as >> does,
  // and left to the program to use as its own.
  const bool append = options.append_output;
  HANDLE output = CreateFileA(options.output_file.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                              append ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ,
                              &inherited, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << options.output_file << ": system error " << GetLastError();
    process.ended = true;
    return process;
  }
  std::string command = quoted(program);
  for (const std::string& argument : options.arguments) {
    command += ' ';
    command += quoted(argument);
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  if (!options.error_file.empty()) {
    errors = CreateFileA(options.error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  startup.hStdError = errors;
  PROCESS_INFORMATION started = {};
  // Wine, busy with several tests at once, now and then fails a start with
  // an internal error before the program has run at all: a start that never
  // happened is tried again, a few times.
  BOOL created = FALSE;
  for (int attempt = 0; attempt < 5 && !created; ++attempt) {
    created = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(), &startup,
                             &started);
    if (!created && GetLastError() != ERROR_INTERNAL_ERROR) break;
    if (!created) Sleep(50);
  }
  if (!created) {
    ADD_FAILURE() << "cannot start " << command << ": system error " << GetLastError();
    process.ended = true;
  } else {
    CloseHandle(started.hThread);
    process.id = reinterpret_cast<std::intptr_t>(started.hProcess);
  }
  CloseHandle(output);
  if (!options.error_file.empty() && errors != INVALID_HANDLE_VALUE) CloseHandle(errors);
  return process;
}

namespace {

void take_status(ToolProcess* process) {
  HANDLE handle = reinterpret_cast<HANDLE>(process->id);
  DWORD code = 0;
  GetExitCodeProcess(handle, &code);
  process->result.status = static_cast<int>(code);
  CloseHandle(handle);
  process->ended = true;
}

}  // namespace

bool tool_running(ToolProcess* process) {
  if (process->ended) return false;
  if (WaitForSingleObject(reinterpret_cast<HANDLE>(process->id), 0) == WAIT_TIMEOUT) return true;
  take_status(process);
  return false;
}

RunResult finish_tool(ToolProcess* process) {
  if (!process->ended) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(process->id), INFINITE);
    take_status(process);
  }
  process->result.output = read_file(process->output_file);
  return process->result;
}

#endif
