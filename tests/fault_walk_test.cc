// Every host call of a representative run made to fail in turn, and the
// process killed before each of them in turn: the data as it stood before
// the run must survive whole, and the report must be the one for that point.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "run_tool.h"
#include "scratch.h"

namespace {

#ifdef _WIN32

TEST(FaultWalk, EveryFailingHostCallIsReportedAndCostsNoData) { GTEST_SKIP() << "needs the LD_PRELOAD fault shim"; }
TEST(CrashWalk, AKillBeforeAnyHostCallThenARunCostsNoData) { GTEST_SKIP() << "needs the LD_PRELOAD fault shim"; }

#else

struct HostCall {
  std::string kind;
  std::string file;
};

// Two users; about two and a half blocks of kept data between purged lines;
// a backup from the run before.
class WalkBoard {
 public:
  WalkBoard() {
    for (int i = 0; i < 28; ++i) {
      if (i % 5 == 2) {
        data_ += bank_line("Gone Away " + std::to_string(i), "         1  2020-01-01");
      } else {
        std::string line = bank_line(i % 2 == 0 ? "Sysop" : "MARY JONES", "   " + std::to_string(1000 + i) + "  2026-12-01");
        data_ += line;
        kept_ += line;
      }
    }
  }

  void set_up(const ScratchDir& dir) const {
    dir.write("user.bbs", user_file({"Sysop", "Mary Jones"}));
    dir.write("vaultix.dat", data_);
    dir.write("vaultix.bak", "the run before\r\n");
  }

  const std::string& data() const { return data_; }
  const std::string& kept() const { return kept_; }

 private:
  std::string data_;
  std::string kept_;
};

RunResult run_in(const ScratchDir& dir, const std::vector<std::string>& environment) {
  RunOptions options;
  options.fault_shim = true;
  options.environment = environment;
  return run_tool(VXSWEEP_PATH, dir.path().string(), options);
}

std::vector<HostCall> calls_of_a_run(const WalkBoard& board, std::string* output) {
  ScratchDir dir;
  board.set_up(dir);
  ScratchDir traces;
  RunResult result = run_in(dir, {"VXSWEEP_TRACE=" + traces.file("trace")});
  EXPECT_EQ(result.status, 0);
  *output = result.output;
  std::vector<HostCall> calls;
  std::istringstream lines(read_file(traces.file("trace")));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    HostCall call;
    long fd = 0;
    long bytes = 0;
    words >> call.kind >> fd >> bytes >> call.file;
    calls.push_back(call);
  }
  return calls;
}

struct Outcome {
  int status;
  const std::string* message;
  bool usage;
};

// What the run must report when this call fails.  Calls whose result the
// run may ignore leave a complete run.
Outcome outcome_of_failing(const HostCall& call) {
  const std::string& kind = call.kind;
  const std::string& file = call.file;
  const Outcome complete = {0, nullptr, false};
  if (kind == "rename") return file == "vaultix.dat" ? Outcome{2, &BACKUP_FAILED_TEXT, true} : Outcome{5, &BANK_OUTPUT_TEXT, false};
  if (file == "user.bbs") {
    if (kind == "open") return {3, &USER_FILE_TEXT, true};
    if (kind == "read" || kind == "lseek") return {3, &USER_FILE_TEXT, false};
    return complete;
  }
  if (file == "vaultix.bak") {
    if (kind == "open") return {4, &BANK_INPUT_TEXT, true};
    if (kind == "read") return {4, &BANK_INPUT_TEXT, false};
    // Removing the old backup; the rename replaces it anyway.
    return complete;
  }
  if (file == "vaultix.new") {
    if (kind == "open" || kind == "fchmod") return {5, &BANK_OUTPUT_TEXT, true};
    if (kind == "write" || kind == "fsync" || kind == "close") return {5, &BANK_OUTPUT_TEXT, false};
    return complete;  // the owner
  }
  // The console, the directory listing and the directory's sync.
  return complete;
}

// The promise: what the data file held before the run is whole in the data
// file or in the backup, and a data file is never a part of anything.
void expect_data_safe(const ScratchDir& dir, const WalkBoard& board, const std::string& what) {
  const bool has_data = dir.exists("vaultix.dat");
  const std::string data_file = has_data ? dir.read("vaultix.dat") : "";
  const std::string backup = dir.exists("vaultix.bak") ? dir.read("vaultix.bak") : "";
  EXPECT_TRUE((has_data && data_file == board.data()) || backup == board.data()) << what;
  if (has_data) {
    EXPECT_TRUE(data_file == board.data() || data_file == board.kept()) << what;
  }
}

TEST(FaultWalk, EveryFailingHostCallIsReportedAndCostsNoData) {
  const WalkBoard board;
  std::string normal_output;
  const std::vector<HostCall> calls = calls_of_a_run(board, &normal_output);
  ASSERT_GT(calls.size(), 20u);
  std::map<std::string, int> seen;
  int walked = 0;
  for (const HostCall& call : calls) {
    const int nth = ++seen[call.kind];
    const std::string what = call.kind + " #" + std::to_string(nth) + " on " + call.file;
    // Disk full for writes, an I/O error for everything else.
    const int error = call.kind == "write" ? 28 : 5;
    ScratchDir dir;
    board.set_up(dir);
    RunResult result = run_in(dir, {"VXSWEEP_FAULT=" + call.kind + ":" + std::to_string(nth) + ":" + std::to_string(error)});
    const Outcome expected = outcome_of_failing(call);
    ++walked;
    EXPECT_EQ(result.status, expected.status) << what;
    if (expected.status == 0) {
      if (call.file != "stdout") {
        EXPECT_EQ(result.output, normal_output) << what;
      }
      EXPECT_EQ(dir.read("vaultix.dat"), board.kept()) << what;
      EXPECT_EQ(dir.read("vaultix.bak"), board.data()) << what;
    } else {
      const std::string report = failure(*expected.message, expected.usage);
      EXPECT_EQ(result.output.substr(0, banner().size()), banner()) << what;
      ASSERT_GE(result.output.size(), report.size()) << what;
      EXPECT_EQ(result.output.substr(result.output.size() - report.size()), report) << what;
    }
    expect_data_safe(dir, board, what);
    EXPECT_FALSE(dir.exists("vaultix.new")) << what;
  }
  std::cout << "host calls walked: " << walked << "\n";
}

TEST(CrashWalk, AKillBeforeAnyHostCallThenARunCostsNoData) {
  const WalkBoard board;
  int kills = 0;
  for (int n = 1;; ++n) {
    ScratchDir dir;
    board.set_up(dir);
    RunResult killed = run_in(dir, {"VXSWEEP_CRASH=" + std::to_string(n)});
    if (killed.signal != SIGKILL) {
      EXPECT_EQ(killed.status, 0);
      break;
    }
    ++kills;
    const std::string what = "killed before call " + std::to_string(n);
    expect_data_safe(dir, board, what);
    const bool work_done = dir.exists("vaultix.dat") && dir.read("vaultix.dat") == board.kept() &&
                           dir.read("vaultix.bak") == board.data();

    RunResult again = run_tool(VXSWEEP_PATH, dir.path().string(), {});
    if (work_done) {
      // A second complete run: its backup is the first run's result.
      EXPECT_EQ(again.status, 0) << what;
      EXPECT_EQ(dir.read("vaultix.dat"), board.kept()) << what;
      EXPECT_EQ(dir.read("vaultix.bak"), board.kept()) << what;
    } else {
      EXPECT_TRUE(again.status == 0 || again.status == 2) << what << ": " << again.status;
      expect_data_safe(dir, board, what + ", then run again");
    }
    // A refused run touches nothing, not even what a killed one left.
    if (again.status == 0) {
      EXPECT_FALSE(dir.exists("vaultix.new")) << what;
    }
  }
  EXPECT_GT(kills, 20);
  std::cout << "kills survived: " << kills << "\n";
}

#endif

}  // namespace
