// A board that lives while it is swept: other nodes' doors write the data
// file, stray copies stand under other spellings, and a failed run's backup
// waits for the sysop.  Nothing any of them wrote may be lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "board.h"
#include "fault_host.h"
#include "run_tool.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

const std::string SYSOP = bank_line("Sysop", "    125000  2026-12-01");
const std::string OLD = bank_line("Old Timer", "        15  2019-03-02");
const std::string JOHN = bank_line("John Smith", "      4200  2026-12-24");
const std::string GONE = bank_line("Gone Away", "       300  2026-12-24");
const std::string USERS = user_file({"Sysop", "John Smith"});

std::string error_lines(const ScratchDir& dir) { return read_file(dir.file("errors")); }

// Where a case sensitive file system lets two spellings of one name stand.
TEST(TwoSpellings, OfABoardFileTouchNothing) {
#if defined(VXSWEEP_DOS_NAMES) || defined(_WIN32)
  GTEST_SKIP() << "DOS and Windows have one spelling of every name";
#else
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string> > files;
    // A link from the first name to the second.
    std::vector<std::string> link;
    std::string cause;
  } cases[] = {
      // A sysop restored with a link, and an old copy's backup stands beside.
      {"a stray backup beside the one the data file links to",
       {{"USER.BBS", USERS}, {"VAULTIX.BAK", SYSOP + OLD}, {"vaultix.bak", "x\n"}},
       {"VAULTIX.DAT", "VAULTIX.BAK"},
       "vxsweep: VAULTIX.BAK: Also stands as vaultix.bak"},
      {"the same on a board in mixed case",
       {{"User.Bbs", USERS}, {"Vaultix.Bak", SYSOP + OLD}, {"VAULTIX.BAK", "x\n"}},
       {"Vaultix.Dat", "Vaultix.Bak"},
       "vxsweep: VAULTIX.BAK: Also stands as Vaultix.Bak"},
      {"a stale empty user file beside the board's",
       {{"USER.BBS", USERS}, {"user.bbs", ""}, {"VAULTIX.DAT", SYSOP + OLD}},
       {},
       "vxsweep: USER.BBS: Also stands as user.bbs"},
      {"two data files",
       {{"USER.BBS", USERS}, {"VAULTIX.DAT", SYSOP}, {"vaultix.dat", OLD}},
       {},
       "vxsweep: VAULTIX.DAT: Also stands as vaultix.dat"},
  };
  RowsNotRun not_run;
  for (const Case& c : cases) {
    if (!c.link.empty() && !host_lets_tests_make_links()) {
      not_run.add(c.what, "making a symbolic link needs a privilege here");
      continue;
    }
    ScratchDir board;
    for (const auto& [name, bytes] : c.files) board.write(name, bytes);
    if (!c.link.empty()) fs::create_symlink(c.link[1], board.path() / c.link[0]);
    const std::string before = board.snapshot();
    ScratchDir outside;
    RunOptions options;
    options.error_file = outside.file("errors");
    RunResult result = run_tool(VXSWEEP_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true)) << c.what;
    EXPECT_EQ(board.snapshot(), before) << c.what;
    if (host_shows_standard_error()) {
      EXPECT_EQ(error_lines(outside), error_line(c.cause)) << c.what;
    }
  }
  SKIP_ROWS_NOT_RUN(not_run);
#endif
}

// After a run that failed once the data was moved aside, the record it left
// keeps the backup from every later run, whatever stands as the data file,
// until the sysop has put the data back.
TEST(FailedRun, RecordKeepsTheBackupUntilTheDataIsBack) {
  struct Case {
    const char* what;
    const char* data;    // the data file's bytes, or none
    const char* backup;  // the backup's, or none
    int status;
  } cases[] = {
      // A door wrote one line after the failed run: the backup is the data.
      {"a door's new data file", "John Smith", "Sysop+Old", 2},
      {"no data file", nullptr, "Sysop+Old", 2},
      {"the backup copied back", "Sysop+Old", "Sysop+Old", 0},
      {"the backup moved back", "Sysop+Old", nullptr, 0},
  };
  auto bytes_of = [](const char* which) { return std::string(which) == "John Smith" ? JOHN : SYSOP + OLD; };
  for (const Case& c : cases) {
    ScratchDir board;
    board.write("user.bbs", USERS);
    board.write(FAILED_RUN_NAME, FAILED_RUN_RECORD);
    if (c.data != nullptr) board.write("vaultix.dat", bytes_of(c.data));
    if (c.backup != nullptr) board.write("vaultix.bak", bytes_of(c.backup));
    const std::string before = board.snapshot();
    ScratchDir outside;
    RunOptions options;
    options.error_file = outside.file("errors");
    RunResult result = run_tool(VXSWEEP_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, c.status) << c.what;
    if (c.status == 2) {
      EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true)) << c.what;
      EXPECT_EQ(board.snapshot(), before) << c.what;
      if (host_shows_standard_error()) {
        EXPECT_EQ(error_lines(outside), error_line("vxsweep: VXSWEEP.ERR: vaultix.bak holds the only copy of the data"))
            << c.what;
      }
      continue;
    }
    EXPECT_EQ(board.listing(), sorted_lines({"user.bbs", "vaultix.bak", "vaultix.dat"})) << c.what;
    EXPECT_EQ(board.read("vaultix.dat"), SYSOP) << c.what;
    EXPECT_EQ(board.read("vaultix.bak"), SYSOP + OLD) << c.what;
  }
}

// The run's calls, traced on a complete run of the board `set_up` makes.
std::vector<HostCall> traced_calls(const std::function<void(const ScratchDir&)>& set_up) {
  ScratchDir board;
  set_up(board);
  ScratchDir traces;
  RunOptions options;
  options.arguments = {"--trace", traces.file("trace")};
  EXPECT_EQ(run_tool(FAULT_DRIVER_PATH, board.path().string(), options).status, 0);
  return parse_trace(read_file(traces.file("trace")));
}

// The number, from 1, of the `nth` call of `kind` on `file` in `calls`.
long call_number(const std::vector<HostCall>& calls, const std::string& kind, const std::string& file, int nth) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == kind && calls[i].file == file && --nth == 0) return static_cast<long>(i) + 1;
  }
  ADD_FAILURE() << "no " << kind << " on " << file;
  return 0;
}

// A plan's words with each --append's bytes put in a file of `outside`,
// named in their place.
std::vector<std::string> door_plan(const ScratchDir& outside, std::vector<std::string> plan) {
  for (std::size_t i = 0; i + 3 < plan.size(); ++i) {
    if (plan[i] != "--append") continue;
    const std::string name = "door-" + std::to_string(i);
    outside.write(name, plan[i + 3]);
    plan[i + 3] = outside.file(name);
  }
  return plan;
}

// A door on another node writes while the run goes on: by the data file's
// name, which makes a new one, or through a handle it kept on the file the
// run moved aside.  The fault driver writes as the door would, before a
// chosen call.
TEST(DoorWritesDuringTheRun, NoLineIsLost) {
  SKIP_WITHOUT_FAULT_PLANS();
  const auto set_up = [](const ScratchDir& dir) {
    dir.write("user.bbs", USERS);
    dir.write("vaultix.dat", SYSOP + OLD);
  };
  const std::vector<HostCall> calls = traced_calls(set_up);
  // The backup's last read found its end; the look at the data file's
  // name after it, for one made during the run; the last rename.
  long end_read = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == "file_read" && calls[i].file == "vaultix.bak") end_read = static_cast<long>(i) + 1;
  }
  const long look = call_number(calls, "file_is_regular", "vaultix.dat", 2);
  const long last_rename = call_number(calls, "file_rename", "vaultix.new", 1);
  const std::string swept = banner() + checking(key("Sysop")) + checking(key("Old Timer")) + purged(key("Old Timer"));
  const std::string door = checking(key("John Smith")) + checking(key("Gone Away")) + purged(key("Gone Away"));
  struct Case {
    const char* what;
    std::vector<std::string> plan;
    int status;
    std::string console;
    std::string data;    // the data file afterwards, or none
    std::string backup;  // the backup afterwards
  } cases[] = {
      {"a new data file made by name",
       {"--append", std::to_string(look), "vaultix.dat", JOHN + GONE},
       0,
       swept + door + closing(),
       SYSOP + JOHN,
       SYSOP + OLD + JOHN + GONE},
      {"lines appended to the moved file after its end was read",
       {"--append", std::to_string(end_read + 1), "vaultix.bak", JOHN + GONE},
       0,
       swept + door + closing(),
       SYSOP + JOHN,
       SYSOP + OLD + JOHN + GONE},
      {"both, one after the other",
       {"--append", std::to_string(end_read + 1), "vaultix.bak", GONE, "--append", std::to_string(look), "vaultix.dat",
        JOHN},
       0,
       swept + checking(key("Gone Away")) + purged(key("Gone Away")) + checking(key("John Smith")) + closing(),
       SYSOP + JOHN,
       SYSOP + OLD + GONE + JOHN},
      // In the moment before the last rename nothing more can be taken in:
      // the new data file is given up, and the door's stands.
      {"a new data file made as the sweep's result takes the name",
       {"--append", std::to_string(last_rename), "vaultix.dat", JOHN},
       5,
       swept + failure(BANK_OUTPUT_TEXT, false),
       JOHN,
       SYSOP + OLD},
  };
  for (const Case& c : cases) {
    ScratchDir board;
    set_up(board);
    ScratchDir outside;
    RunOptions options;
    options.arguments = door_plan(outside, c.plan);
    options.error_file = outside.file("errors");
    RunResult result = run_tool(FAULT_DRIVER_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.output, c.console) << c.what;
    EXPECT_EQ(board.read("vaultix.dat"), c.data) << c.what;
    EXPECT_EQ(board.read("vaultix.bak"), c.backup) << c.what;
    const std::vector<std::string> left =
        c.status == 0 ? std::vector<std::string>{"user.bbs", "vaultix.bak", "vaultix.dat"}
                      : std::vector<std::string>{"user.bbs", "vaultix.bak", "vaultix.dat", FAILED_RUN_NAME};
    EXPECT_EQ(board.listing(), sorted_lines(left)) << c.what;
    if (c.status == 5) {
      EXPECT_EQ(error_lines(outside), error_line("vxsweep: vaultix.dat: Made again by another program during the run"))
          << c.what;
    }
  }
}

// Each step of taking in a data file made during the run, failing: the run
// ends with the new data file given up, and every line is still in the
// backup or in the door's file, under its name or the one it was moved to.
TEST(DoorWritesDuringTheRun, AFailureTakingItInLosesNothing) {
  SKIP_WITHOUT_FAULT_PLANS();
  const auto set_up = [](const ScratchDir& dir) {
    dir.write("user.bbs", USERS);
    dir.write("vaultix.dat", SYSOP + OLD);
  };
  const long look = call_number(traced_calls(set_up), "file_is_regular", "vaultix.dat", 2);
  const char* const steps[] = {"file_rename@vaultix.dat:2",      "file_open_read@vaultix.add:1",
                               "file_open_append@vaultix.bak:1", "file_write@vaultix.bak:1",
                               "file_sync@vaultix.bak:1",        "file_remove@vaultix.add:1"};
  for (const char* step : steps) {
    ScratchDir board;
    set_up(board);
    ScratchDir outside;
    RunOptions options;
    options.arguments = door_plan(outside, {"--append", std::to_string(look), "vaultix.dat", JOHN, "--fail", step});
    RunResult result = run_tool(FAULT_DRIVER_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, 5) << step;
    EXPECT_EQ(result.output.substr(result.output.size() - failure(BANK_OUTPUT_TEXT, false).size()),
              failure(BANK_OUTPUT_TEXT, false))
        << step;
    EXPECT_FALSE(board.exists("vaultix.new")) << step;
    EXPECT_TRUE(board.exists(FAILED_RUN_NAME)) << step;
    const std::string backup = board.read("vaultix.bak");
    EXPECT_EQ(backup.substr(0, (SYSOP + OLD).size()), SYSOP + OLD) << step;
    const bool door_kept = (board.exists("vaultix.dat") && board.read("vaultix.dat") == JOHN) ||
                           (board.exists("vaultix.add") && board.read("vaultix.add") == JOHN) ||
                           backup == SYSOP + OLD + JOHN;
    EXPECT_TRUE(door_kept) << step << ": " << board.snapshot();
  }
}

// A door that holds the data file open would write on into the backup once
// it is moved: the run leaves it where it is.
TEST(DataFileHeldOpen, IsNotMoved) {
  struct Case {
    const char* what;
    bool posix_only;
    const char* fault;
  } cases[] = {
      {"by another process", true, nullptr},
      {"as the host tells it", false, "file_check_unheld:1=busy"},
  };
  RowsNotRun not_run;
  for (const Case& c : cases) {
    if (c.posix_only && !host_has_posix_means()) {
      not_run.add(c.what, "needs a POSIX host, which tells who has a file open");
      continue;
    }
    if (c.fault != nullptr && !host_runs_fault_plans()) {
      not_run.add(c.what, "needs the fault driver");
      continue;
    }
    ScratchDir board;
    board.write("user.bbs", USERS);
    board.write("vaultix.dat", SYSOP + OLD);
    board.write("vaultix.bak", OLD);
    const std::string before = board.snapshot();
#ifndef _WIN32
    const int held = c.posix_only ? ::open(board.file("vaultix.dat").c_str(), O_RDWR) : -1;
#endif
    ScratchDir outside;
    RunOptions options;
    options.error_file = outside.file("errors");
    if (c.fault != nullptr) options.arguments = {"--fail", c.fault};
    RunResult result = run_tool(c.fault != nullptr ? FAULT_DRIVER_PATH : VXSWEEP_PATH, board.path().string(), options);
#ifndef _WIN32
    if (held >= 0) ::close(held);
#endif
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true)) << c.what;
    EXPECT_EQ(board.snapshot(), before) << c.what;
    if (host_shows_standard_error()) {
      EXPECT_EQ(error_lines(outside), error_line("vxsweep: vaultix.dat: Open in another program")) << c.what;
    }
  }
  SKIP_ROWS_NOT_RUN(not_run);
}

}  // namespace
