// The whole run on a board made from the input: the user names before the
// first pair of 0xFF bytes, one per line, and the bank data file after it.
// An input that starts with 0xFE has its bank data repeated until it holds
// more lines or text than one block of the look-up.  The run must end
// complete, with the backup holding the data as it was, the data file
// holding exactly the lines that name a user, and the console showing the
// progress of a look-up line by line.
//
// An input that starts with 0xFD makes one host call of the run fail: its
// next three bytes choose the call, which of its calls, and the cause, and
// the rest is the board.  The run must then end as a complete one, or with
// the report of its failure after a part of a complete run's progress, the
// cause on standard error, and the data whole in the data file or the
// backup.  It runs in a directory of its own, so give it its corpus
// directories by absolute paths.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/purge_run.h"
#include "board.h"
#include "datafiles/line_block.h"
#include "datafiles/name_key.h"
#include "datafiles/user_file.h"
#include "fault_host.h"
#include "fuzz_support.h"
#include "platform/host.h"
#include "sweep_model.h"

namespace {

// Standard error of the runs, apart from the fuzzer's own.
platform::File errors;

// Every input's run is a run of this one process, which is alone in its
// directory: a lock taken anew for each would find the last one's held.
platform::Host alone_in_the_directory() {
  platform::Host host = platform::native_host();
  host.directory_lock = [] { return platform::OK_STATUS; };
  host.standard_error = [] { return errors; };
  return host;
}

// The reports a failed run of status 2 to 5 ends with: with the usage
// text, and without.
MODEL bool ends_with_report(const std::string& console, int status, std::size_t* progress_end) {
  const std::string* const MESSAGES[] = {&BACKUP_FAILED_TEXT, &USER_FILE_TEXT, &BANK_INPUT_TEXT, &BANK_OUTPUT_TEXT};
  for (bool with_usage : {false, true}) {
    const std::string report = failure(*MESSAGES[status - 2], with_usage);
    if (console.size() >= report.size() &&
        console.compare(console.size() - report.size(), report.size(), report) == 0) {
      *progress_end = console.size() - report.size();
      return true;
    }
  }
  return false;
}

// The line a run ends with where standard output refused a write.
MODEL bool is_console_refusal(const std::string& text) {
  const std::string named = "vxsweep: standard output: ";
  return text.rfind(named, 0) == 0 && text.size() > named.size() + 1 && text.find('\n') == text.size() - 1;
}

// The run that failed as its plan said: what it showed is a part of what the
// complete run shows, then its report; the cause is on standard error; and
// the data is whole, in the data file as it was or in the backup.
void check_failed_run(int status, const std::string& bank, const std::string& complete_console,
                      const std::string& error_text) {
  check(status >= 2 && status <= 5);
  const std::string console_text = read_whole(fuzz_file("console"));
  std::size_t progress_end = 0;
  check(ends_with_report(console_text, status, &progress_end));
  check(complete_console.compare(0, progress_end, console_text, 0, progress_end) == 0);
  check(error_text.rfind("vxsweep: ", 0) == 0 && error_text.back() == '\n');
  // The cause, then where the console refused a write, that.
  const std::size_t cause_end = error_text.find('\n') + 1;
  check(cause_end == error_text.size() || is_console_refusal(error_text.substr(cause_end)));
  check(access("vaultix.new", F_OK) != 0);
  if (status == 2) {
    check(read_whole(fuzz_file("vaultix.dat")) == bank && access("vaultix.bak", F_OK) != 0);
  } else {
    check(access("vaultix.dat", F_OK) != 0 && read_whole(fuzz_file("vaultix.bak")) == bank);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FaultPlan plan;
  if (size >= 4 && data[0] == 0xfd) {
    PlannedFailure failure;
    failure.call = static_cast<CallId>(data[1] % platform::HOST_CALL_COUNT);
    failure.nth = 1 + data[2] % 64;
    check(cause_status(FAULT_CAUSES[data[3] % FAULT_CAUSE_COUNT].name, failure.call, &failure.cause));
    plan.failures.push_back(failure);
    data += 4;
    size -= 4;
  }
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("\xff\xff");
  const std::string names = split == std::string::npos ? "" : input.substr(0, split);
  std::string bank = split == std::string::npos ? input : input.substr(split + 2);
  if (size > 0 && data[0] == 0xfe && !bank.empty()) {
    const std::string once = bank;
    const std::size_t lines = static_cast<std::size_t>(std::count(once.begin(), once.end(), '\n'));
    while (bank.size() <= BLOCK_TEXT_SIZE && (lines == 0 || bank.size() / once.size() * lines <= BLOCK_LINES))
      bank += once;
  }

  std::string user_file;
  for (std::size_t at = 0; split != std::string::npos && at <= names.size();) {
    std::size_t end = names.find('\n', at);
    if (end == std::string::npos) end = names.size();
    std::string record = names.substr(at, end - at).substr(0, USER_RECORD_SIZE - 1);
    at = end + 1;
    record += '\0';
    record.resize(USER_RECORD_SIZE, 'u');
    user_file += record;
  }

  const std::string console = fuzz_file("console");
  static bool prepared = false;
  if (!prepared) {
    // The run prints to standard output and works in the current directory.
    int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(out >= 0 && dup2(out, 1) == 1 && close(out) == 0 && chdir(fuzz_directory_name) == 0);
    errors.handle = open(fuzz_file("errors").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0644);
    check(errors.handle >= 0);
    prepared = true;
  }
  static const platform::Host host = alone_in_the_directory();
  install_fault_host(plan, &host);
  std::remove("vaultix.bak");
  write_whole(fuzz_file("user.bbs"), user_file.data(), user_file.size());
  write_whole(fuzz_file("vaultix.dat"), bank.data(), bank.size());
  const int status = purge_run(0);
  remove_fault_host();
  const std::string error_text = read_whole(fuzz_file("errors"));
  const LineByLineRun expected = sweep_line_by_line(user_file, bank);
  const std::string& kept = expected.data;
  const std::string console_text = read_whole(console);
  const std::string& complete_console = expected.console;
  if (status != 0) {
    check_failed_run(status, bank, complete_console, error_text);
  } else {
    check(read_whole(fuzz_file("vaultix.bak")) == bank);
    check(read_whole(fuzz_file("vaultix.dat")) == kept);
    // A console write that failed loses its text and all after it, and says so.
    if (plan.failures.empty() || plan.failures[0].call != CallId::file_write) {
      check(error_text.empty());
      check(console_text == complete_console);
    } else {
      check(error_text.empty() || is_console_refusal(error_text));
      check(complete_console.compare(0, console_text.size(), console_text) == 0);
      check(error_text.empty() == (console_text == complete_console));
    }
  }
  // Keep the console's file and the errors from growing without end.
  check(ftruncate(1, 0) == 0 && lseek(1, 0, SEEK_SET) == 0 && ftruncate(static_cast<int>(errors.handle), 0) == 0);
  return 0;
}
