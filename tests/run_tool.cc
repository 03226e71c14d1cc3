#include "run_tool.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "scratch.h"

#ifndef _WIN32

bool host_has_posix_means() { return true; }

namespace {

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

}  // namespace

RunResult run_tool(const std::string& program, const std::string& directory, const RunOptions& options) {
  RunResult result;
  int controller = -1;
  int device = -1;
  if (options.terminal && !open_raw_terminal(&controller, &device)) {
    ADD_FAILURE() << "no pseudo-terminal";
    return result;
  }
  // Output is read from a pipe, beyond the reach of a file size limit.
  int pipe_ends[2] = {-1, -1};
  if (!options.terminal && pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return result;
  }
  // Nobody holds the reading end, so every write to the pipe fails.
  if (options.closed_output) close(pipe_ends[0]);
  std::vector<std::string> words = {program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    int out = options.terminal ? device : pipe_ends[1];
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(directory.c_str()) != 0) _exit(126);
    // Whatever the test runner left open would count against open_files.
    close_range(3, ~0U, 0);
    for (const std::string& pair : options.environment) putenv(strdup(pair.c_str()));
    if (options.fault_shim) {
      setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
      // A sanitized build wants its runtime first; the shim must come first.
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    }
    if (options.file_size > 0) {
      signal(SIGXFSZ, SIG_IGN);
      set_limit(RLIMIT_FSIZE, options.file_size);
    }
    if (options.open_files > 0) set_limit(RLIMIT_NOFILE, options.open_files);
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
  int reading = options.terminal ? controller : pipe_ends[0];
  close(options.terminal ? device : pipe_ends[1]);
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
  result.peak_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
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
  RunResult result;
  ScratchDir capture;
  const std::string output_path = capture.file("output");
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE output = CreateFileA(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << output_path;
    return result;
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
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(), &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << command;
    CloseHandle(output);
    return result;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.status = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(output);
  result.output = read_file(output_path);
  return result;
}

#endif
