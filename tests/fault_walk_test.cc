// Every host call of a representative run made to fail in turn, the process
// ended before each of them in turn, and a second run let loose while the
// first is stopped before each of them in turn.  Whatever happens, what the
// data file held before survives whole, each run reports what it must, and
// two runs end as they could have ended one after the other.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "fault_host.h"
#include "platform/host.h"
#include "run_tool.h"
#include "scratch.h"

namespace {

// Two users; about two and a half writer blocks of kept data between purged
// lines; a backup from the run before.
class WalkBoard {
 public:
  WalkBoard() {
    for (int i = 0; i < 28; ++i) {
      if (i % 5 == 2) {
        data_ += bank_line("Gone Away " + std::to_string(i), "         1  2020-01-01");
      } else {
        std::string line =
            bank_line(i % 2 == 0 ? "Sysop" : "MARY JONES", "   " + std::to_string(1000 + i) + "  2026-12-01");
        data_ += line;
        kept_ += line;
      }
    }
  }

  void set_up(const ScratchDir& dir) const {
    dir.write("user.bbs", user_file({"Sysop", "Mary Jones"}));
    dir.write("vaultix.dat", data_);
    dir.write("vaultix.bak", OLD_BACKUP);
  }

  const std::string& data() const { return data_; }
  const std::string& kept() const { return kept_; }

  static inline const std::string OLD_BACKUP = "the run before\r\n";

 private:
  std::string data_;
  std::string kept_;
};

RunResult run_driver(const ScratchDir& dir, const std::vector<std::string>& plan) {
  RunOptions options;
  options.arguments = plan;
  return run_tool(FAULT_DRIVER_PATH, dir.path().string(), options);
}

bool ended_by_plan(const RunResult& result) { return result.signal != 0 || result.status == ENDED_BY_PLAN; }

// The calls of a complete run, and what it printed.
std::vector<HostCall> calls_of_a_run(const WalkBoard& board, const std::vector<std::string>& plan,
                                     std::string* output) {
  ScratchDir dir;
  board.set_up(dir);
  ScratchDir traces;
  std::vector<std::string> traced = {"--trace", traces.file("trace")};
  traced.insert(traced.end(), plan.begin(), plan.end());
  RunResult result = run_driver(dir, traced);
  EXPECT_EQ(result.status, 0);
  *output = result.output;
  return parse_trace(read_file(traces.file("trace")));
}

// What the files hold after a run.
enum class Files {
  UNTOUCHED,        // as before the run
  OLD_BACKUP_GONE,  // the data file as it was, the older backup removed
  DATA_IN_BACKUP,   // the data only in the backup, no data file
  COMPLETE,         // the kept lines in the data file, the data in the backup
};

struct Outcome {
  int status;
  const std::string* message;
  bool usage;
  Files files;
};

// What the run must report and leave when this call fails.  Calls whose
// result the run may do without leave a complete run.
Outcome outcome_of_failing(const HostCall& call, int nth) {
  const std::string& kind = call.kind;
  const bool user_file = call.file == "user.bbs";
  // The run's own memory comes first of all; a look-up refused its memory
  // makes do with less.
  if (kind == "memory_take" && nth == 1) return {2, &BACKUP_FAILED_TEXT, true, Files::UNTOUCHED};
  // Without the listing no name can be told from another spelling of it;
  // a backup that stays would be replaced.  The second look at the data
  // file, for one made during the run, only lets the last rename tell.
  if (kind == "process_act_as_directory_owner" || kind == "directory_lock" || kind == "directory_each_name" ||
      (kind == "file_is_regular" && nth == 1) || (kind == "file_remove" && call.file == "vaultix.bak")) {
    return {2, &BACKUP_FAILED_TEXT, true, Files::UNTOUCHED};
  }
  if (kind == "file_rename" && call.file == "vaultix.dat") {
    return {2, &BACKUP_FAILED_TEXT, true, Files::OLD_BACKUP_GONE};
  }
  if (kind == "file_rename") return {5, &BANK_OUTPUT_TEXT, false, Files::DATA_IN_BACKUP};
  if (kind == "file_open_read") {
    return {user_file ? 3 : 4, user_file ? &USER_FILE_TEXT : &BANK_INPUT_TEXT, true, Files::DATA_IN_BACKUP};
  }
  if (kind == "file_create_new" || kind == "file_attributes" || kind == "file_set_mode" || kind == "file_copy_access") {
    return {5, &BANK_OUTPUT_TEXT, true, Files::DATA_IN_BACKUP};
  }
  if (kind == "file_read" || kind == "file_seek") {
    return {user_file ? 3 : 4, user_file ? &USER_FILE_TEXT : &BANK_INPUT_TEXT, false, Files::DATA_IN_BACKUP};
  }
  if (call.file == "vaultix.new" && (kind == "file_write" || kind == "file_sync" || kind == "file_close")) {
    return {5, &BANK_OUTPUT_TEXT, false, Files::DATA_IN_BACKUP};
  }
  // The console, the listing, the files' identities, the directory's sync,
  // removals, the owner and the closing of files only read.
  return {0, nullptr, false, Files::COMPLETE};
}

void expect_files(const ScratchDir& dir, const WalkBoard& board, Files files, const std::string& what) {
  switch (files) {
    case Files::UNTOUCHED:
      EXPECT_EQ(dir.listing(), "user.bbs\nvaultix.bak\nvaultix.dat\n") << what;
      EXPECT_EQ(dir.read("vaultix.dat"), board.data()) << what;
      EXPECT_EQ(dir.read("vaultix.bak"), WalkBoard::OLD_BACKUP) << what;
      break;
    case Files::OLD_BACKUP_GONE:
      EXPECT_EQ(dir.listing(), "user.bbs\nvaultix.dat\n") << what;
      EXPECT_EQ(dir.read("vaultix.dat"), board.data()) << what;
      break;
    case Files::DATA_IN_BACKUP:
      EXPECT_EQ(dir.listing(), "VXSWEEP.ERR\nuser.bbs\nvaultix.bak\n") << what;
      EXPECT_EQ(dir.read("vaultix.bak"), board.data()) << what;
      break;
    case Files::COMPLETE:
      EXPECT_EQ(dir.listing(), "user.bbs\nvaultix.bak\nvaultix.dat\n") << what;
      EXPECT_EQ(dir.read("vaultix.dat"), board.kept()) << what;
      EXPECT_EQ(dir.read("vaultix.bak"), board.data()) << what;
      break;
  }
}

// The promise under any ending: what the data file held before the run is
// whole in the data file or in the backup, and a data file is never a part
// of anything.
void expect_data_safe(const ScratchDir& dir, const WalkBoard& board, const std::string& what) {
  const bool has_data = dir.exists("vaultix.dat");
  const std::string data_file = has_data ? dir.read("vaultix.dat") : "";
  const std::string backup = dir.exists("vaultix.bak") ? dir.read("vaultix.bak") : "";
  EXPECT_TRUE((has_data && data_file == board.data()) || backup == board.data()) << what;
  if (has_data) {
    EXPECT_TRUE(data_file == board.data() || data_file == board.kept()) << what;
  }
}

TEST(FaultWalk, EveryFailingHostCallIsReportedAndLeavesWhatItMust) {
  SKIP_WITHOUT_FAULT_PLANS();
  const WalkBoard board;
  // On a terminal every print is a write of its own, so the trace tells
  // which text a failing console write takes with it.
  std::string normal;
  const std::vector<HostCall> calls = calls_of_a_run(board, {"--terminal"}, &normal);
  ASSERT_GT(calls.size(), 40u);
  std::map<std::string, int> seen;
  std::size_t printed = 0;
  for (const HostCall& call : calls) {
    const int nth = ++seen[call.kind];
    const std::string what = call.kind + " #" + std::to_string(nth) + " on " + call.file;
    const bool console = call.kind == "file_write" && call.file == "stdout";
    ScratchDir dir;
    board.set_up(dir);
    RunResult result = run_driver(dir, {"--terminal", "--fail", call.kind + ":" + std::to_string(nth)});
    const Outcome expected = outcome_of_failing(call, nth);
    EXPECT_EQ(result.status, expected.status) << what;
    if (expected.status != 0) {
      // The report follows what the run had shown when it stopped.  Where it
      // stops for each kind of failure is checked case by case elsewhere.
      const std::string report = failure(*expected.message, expected.usage);
      ASSERT_GE(result.output.size(), banner().size() + report.size()) << what;
      const std::string shown = result.output.substr(0, result.output.size() - report.size());
      EXPECT_EQ(result.output.substr(shown.size()), report) << what;
      EXPECT_EQ(shown, normal.substr(0, shown.size())) << what;
      EXPECT_EQ(shown.substr(0, banner().size()), banner()) << what;
    } else if (console) {
      // The console refused is written no more, and the sweep goes on.
      EXPECT_EQ(result.output, normal.substr(0, printed)) << what;
    } else {
      EXPECT_EQ(result.output, normal) << what;
    }
    expect_files(dir, board, expected.files, what);
    if (console) printed += call.bytes;
  }
  for (std::size_t i = 0; i < platform::HOST_CALL_COUNT; ++i) {
    const std::string kind = platform::HOST_CALL_NAMES[i];
    // The process's own streams are handed out, not failed; standard error
    // takes only a failed run's cause; memory given back cannot fail; memory
    // beyond the program's own is taken only where the host has no other.
    // A file is opened to append to only where a data file appears during
    // the run, walked on its own.
    if (kind == "process_startup" || kind == "standard_output" || kind == "standard_error" ||
        kind == "memory_give_back" || kind == "memory_take_far" || kind == "file_open_append") {
      continue;
    }
    EXPECT_GT(seen[kind], 0) << "no " << kind << " was walked";
  }
  std::cout << "host calls walked: " << calls.size() << "\n";
}

TEST(FaultWalk, LockThatTheFileSystemCannotTakeLetsTheRunGoOn) {
  SKIP_WITHOUT_FAULT_PLANS();
  const WalkBoard board;
  std::string normal;
  calls_of_a_run(board, {}, &normal);
  for (const char* error : {"unsupported", "io"}) {
    ScratchDir dir;
    board.set_up(dir);
    RunResult result = run_driver(dir, {"--fail", std::string("directory_lock:1=") + error});
    if (std::string(error) == "unsupported") {
      EXPECT_EQ(result.status, 0) << error;
      EXPECT_EQ(result.output, normal) << error;
      expect_files(dir, board, Files::COMPLETE, error);
    } else {
      EXPECT_EQ(result.status, 2) << error;
      EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true)) << error;
      expect_files(dir, board, Files::UNTOUCHED, error);
    }
  }
}

TEST(FaultWalk, BackupReachesTheDiskBeforeTheNewFileTakesItsName) {
  SKIP_WITHOUT_FAULT_PLANS();
  const WalkBoard board;
  std::string output;
  const std::vector<HostCall> calls = calls_of_a_run(board, {}, &output);
  auto first = [&](const std::string& kind, const std::string& file, std::size_t from) {
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (calls[i].kind == kind && calls[i].file == file) return i;
    }
    return calls.size();
  };
  // Before anything on the disk, the run asks whose the board is, to act
  // with that user's rights; then nothing is looked at before the lock is
  // held.
  std::size_t i = 0;
  auto past_the_console = [&] {
    while (i < calls.size() && (calls[i].kind == "file_is_character_device" || calls[i].file == "stdout" ||
                                calls[i].file == "memory" || calls[i].kind == "console_c1_is_control")) {
      ++i;
    }
    ASSERT_LT(i, calls.size());
  };
  past_the_console();
  EXPECT_EQ(calls[i].kind, "process_act_as_directory_owner");
  ++i;
  past_the_console();
  EXPECT_EQ(calls[i].kind, "directory_lock");
  const std::size_t rotation = first("file_rename", "vaultix.dat", 0);
  const std::size_t synced = first("directory_sync", ".", rotation);
  const std::size_t renamed = first("file_rename", "vaultix.new", rotation);
  ASSERT_LT(rotation, calls.size());
  ASSERT_LT(renamed, calls.size());
  EXPECT_LT(synced, renamed);
  // The new file is whole on the disk before it takes the name, and the name
  // is on the disk before the run ends.
  EXPECT_LT(first("file_sync", "vaultix.new", rotation), renamed);
  EXPECT_LT(first("directory_sync", ".", renamed), calls.size());
}

TEST(CrashWalk, AnEndBeforeAnyHostCallThenARunCostsNoData) {
  SKIP_WITHOUT_FAULT_PLANS();
  const WalkBoard board;
  int ends = 0;
  for (int n = 1;; ++n) {
    ScratchDir dir;
    board.set_up(dir);
    RunResult ended = run_driver(dir, {"--end", std::to_string(n)});
    if (!ended_by_plan(ended)) {
      EXPECT_EQ(ended.status, 0);
      break;
    }
    ++ends;
    const std::string what = "ended before call " + std::to_string(n);
    expect_data_safe(dir, board, what);
    const bool work_done =
        dir.exists("vaultix.dat") && dir.read("vaultix.dat") == board.kept() && dir.read("vaultix.bak") == board.data();
    const std::string before = dir.snapshot();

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
    if (again.status == 0) {
      EXPECT_FALSE(dir.exists("vaultix.new")) << what;
    } else {
      // A refused run touches nothing, not even what the ended one left.
      EXPECT_EQ(dir.snapshot(), before) << what;
    }
  }
  EXPECT_GT(ends, 20);
  std::cout << "ends survived: " << ends << "\n";
}

// A run that stops before each of the calls given, and waits there until
// told to go on.
class StoppedRun {
 public:
  StoppedRun(const ScratchDir& board, std::vector<long> stops) {
    RunOptions options;
    for (long stop : stops) {
      options.arguments.insert(options.arguments.end(), {"--stop", std::to_string(stop), control_.path().string()});
    }
    options.output_file = control_.file("output");
    process_ = start_tool(FAULT_DRIVER_PATH, board.path().string(), options);
  }

  // True once stopped before `call`; false when the run ended first.
  bool reaches(long call) {
    const std::string stopped = "stopped-" + std::to_string(call);
    while (!control_.exists(stopped) && tool_running(&process_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return control_.exists(stopped);
  }

  void go_on(long call) { control_.write("go-" + std::to_string(call), ""); }

  // Lets it go on past every stop, and waits for its end.
  RunResult finish(const std::vector<long>& stops) {
    for (long stop : stops) go_on(stop);
    return finish_tool(&process_);
  }

 private:
  ScratchDir control_;
  ToolProcess process_;
};

struct RaceBoard {
  WalkBoard board;
  std::string first_output;   // of a run on the board as it stands
  std::string second_output;  // of a run on the first one's result
  std::size_t calls = 0;

  RaceBoard() {
    calls = calls_of_a_run(board, {}, &first_output).size();
    ScratchDir dir;
    board.set_up(dir);
    run_tool(VXSWEEP_PATH, dir.path().string(), {});
    second_output = run_tool(VXSWEEP_PATH, dir.path().string(), {}).output;
  }

  // Two runs as they could have gone one after the other, or one refused
  // while the other completed.
  void expect_serial(const ScratchDir& dir, const RunResult& a, const RunResult& b, const std::string& what) const {
    const std::string refused = banner() + failure(BACKUP_FAILED_TEXT, true);
    EXPECT_FALSE(dir.exists("vaultix.new")) << what;
    EXPECT_EQ(dir.read("vaultix.dat"), board.kept()) << what;
    if (a.status == 0 && b.status == 0) {
      EXPECT_TRUE((a.output == first_output && b.output == second_output) ||
                  (b.output == first_output && a.output == second_output))
          << what;
      EXPECT_EQ(dir.read("vaultix.bak"), board.kept()) << what;
    } else {
      const RunResult& done = a.status == 0 ? a : b;
      const RunResult& other = a.status == 0 ? b : a;
      EXPECT_EQ(done.status, 0) << what;
      EXPECT_EQ(done.output, first_output) << what;
      EXPECT_EQ(other.status, 2) << what;
      EXPECT_EQ(other.output, refused) << what;
      EXPECT_EQ(dir.read("vaultix.bak"), board.data()) << what;
    }
  }
};

// The second run goes to its end while the first waits before call n.
TEST(RaceWalk, ASecondRunWhileTheFirstIsStoppedBeforeAnyHostCall) {
  SKIP_WITHOUT_FAULT_PLANS();
  const RaceBoard race;
  const long calls = static_cast<long>(race.calls);
  int tried = 0;
  for (long n = 1; n <= calls; ++n) {
    ScratchDir dir;
    race.board.set_up(dir);
    const std::string what = "first stopped before call " + std::to_string(n);
    StoppedRun first(dir, {n});
    ASSERT_TRUE(first.reaches(n)) << what;
    RunResult second = run_tool(VXSWEEP_PATH, dir.path().string(), {});
    race.expect_serial(dir, first.finish({n}), second, what);
    ++tried;
  }
  std::cout << "interleavings tried: " << tried << "\n";
}

// The second stops before its call m while the first waits before its
// first; then the first goes to its end, then the second.
TEST(RaceWalk, ASecondRunStoppedBeforeAnyHostCallWhileTheFirstWaitsAtItsStart) {
  SKIP_WITHOUT_FAULT_PLANS();
  const RaceBoard race;
  const long calls = static_cast<long>(race.calls);
  int tried = 0;
  for (long m = 1; m <= calls; ++m) {
    ScratchDir dir;
    race.board.set_up(dir);
    const std::string what = "second stopped before call " + std::to_string(m);
    StoppedRun first(dir, {1});
    ASSERT_TRUE(first.reaches(1)) << what;
    StoppedRun second(dir, {m});
    second.reaches(m);
    RunResult first_result = first.finish({1});
    race.expect_serial(dir, first_result, second.finish({m}), what);
    ++tried;
  }
  std::cout << "interleavings tried: " << tried << "\n";
}

// Both stopped before the same call n; the first goes on to its call n2
// and waits again, the second goes to its end, then the first.  Once the
// second cannot reach n while the first waits there, every n2 ends alike.
TEST(RaceWalk, BothStoppedBeforeTheSameCallThenTheFirstBeforeAnyLaterOne) {
  SKIP_WITHOUT_FAULT_PLANS();
  const RaceBoard race;
  const long calls = static_cast<long>(race.calls);
  int tried = 0;
  for (long n = 1; n <= calls; ++n) {
    for (long n2 = n + 1; n2 <= calls; ++n2) {
      ScratchDir dir;
      race.board.set_up(dir);
      const std::string what =
          "both stopped before call " + std::to_string(n) + ", the first again before " + std::to_string(n2);
      StoppedRun first(dir, {n, n2});
      ASSERT_TRUE(first.reaches(n)) << what;
      StoppedRun second(dir, {n});
      const bool both = second.reaches(n);
      if (both) {
        first.go_on(n);
        first.reaches(n2);
      }
      RunResult second_result = second.finish({n});
      race.expect_serial(dir, first.finish({n, n2}), second_result, what);
      ++tried;
      if (!both) break;
    }
  }
  std::cout << "interleavings tried: " << tried << "\n";
}

}  // namespace
