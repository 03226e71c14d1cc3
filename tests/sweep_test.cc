// The built vxsweep, run in scratch board directories: console bytes, exit
// status and files, compared exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "board.h"
#include "datafiles/bank_file.h"
#include "fault_host.h"
#include "run_tool.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

const std::string SYSOP = bank_line("Sysop", "    125000  2026-12-01");
const std::string JOHN = bank_line("JOHN SMITH", "      4200  2026-11-28");
const std::string OLD = bank_line("Old Timer", "        15  2019-03-02");
const std::string MARY = bank_line("Mary Jones", "     88010  2026-12-20");
const std::string GONE = bank_line("Gone Away", "       300  2021-07-14");

class Sweep : public ::testing::Test {
 protected:
  void SetUp() override { board.write("user.bbs", user_file({"Sysop", "John Smith", "Mary Jones"})); }

  RunResult run(RunOptions options = {}) { return run_tool(VXSWEEP_PATH, board.path().string(), options); }

  // A data file and no backup, as before a first run.
  void start_over(const std::string& data) {
    board.write("vaultix.dat", data);
    board.remove("vaultix.bak");
  }

  // The state a failed run must leave once the data was moved aside: the
  // data whole in the backup, no data file and no temporary file.
  void expect_data_only_in_backup(const std::string& data) {
    EXPECT_EQ(board.read("vaultix.bak"), data);
    EXPECT_FALSE(board.exists("vaultix.dat"));
    EXPECT_FALSE(board.exists("vaultix.new"));
    // Cut short by a limit on files' sizes, it still stops the next run.
    const std::string record = board.read(FAILED_RUN_NAME);
    EXPECT_FALSE(record.empty());
    EXPECT_EQ(record, FAILED_RUN_RECORD.substr(0, record.size()));
  }

  ScratchDir board;
};

#define SKIP_WITHOUT_POSIX() \
  if (!host_has_posix_means()) GTEST_SKIP() << "needs resource limits or the fault shim"

TEST(SampleBoard, SweepsAsShown) {
  ScratchDir board;
  board.copy_files_from(SAMPLE_BOARD_PATH);
  const std::string data = read_file(std::string(SAMPLE_BOARD_PATH) + "/VAULTIX.DAT");
  RunResult result = run_tool(VXSWEEP_PATH, board.path().string(), {});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, banner() + checking(key("Sysop")) + checking(key("JOHN SMITH")) +
                               checking(key("Old Timer")) + purged(key("Old Timer")) + checking(key("Mary Jones")) +
                               checking("\r\n") + purged("\r\n") + checking(key("Gone Away")) +
                               purged(key("Gone Away")) + checking(key("Ingrid Berg")) + closing());
  EXPECT_EQ(board.read("VAULTIX.BAK"), data);
  EXPECT_EQ(board.read("VAULTIX.DAT"), SYSOP + JOHN + MARY + bank_line("Ingrid Berg", "      7777  2026-12-19"));
  EXPECT_EQ(board.listing(), as_listed("USER.BBS\nVAULTIX.BAK\nVAULTIX.DAT\n"));
}

TEST_F(Sweep, KeepsNamedLinesAndReportsTheRest) {
  board.write("vaultix.dat", SYSOP + OLD + JOHN + GONE + JOHN + OLD);
  board.write("vaultix.bak", "the run before last\r\n");
  RunResult result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, banner() + checking(key("Sysop")) + checking(key("Old Timer")) + purged(key("Old Timer")) +
                               checking(key("JOHN SMITH")) + checking(key("Gone Away")) + purged(key("Gone Away")) +
                               checking(key("JOHN SMITH")) + checking(key("Old Timer")) + purged(key("Old Timer")) +
                               closing());
  // Duplicates are each kept or dropped on their own.
  EXPECT_EQ(board.read("vaultix.dat"), SYSOP + JOHN + JOHN);
  EXPECT_EQ(board.read("vaultix.bak"), SYSOP + OLD + JOHN + GONE + JOHN + OLD);
  EXPECT_EQ(board.listing(), "user.bbs\nvaultix.bak\nvaultix.dat\n");
}

TEST_F(Sweep, EveryLineKeptGivesTheSameBytes) {
  const std::string data = SYSOP + JOHN + MARY;
  board.write("vaultix.dat", data);
  RunResult result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            banner() + checking(key("Sysop")) + checking(key("JOHN SMITH")) + checking(key("Mary Jones")) + closing());
  EXPECT_EQ(board.read("vaultix.dat"), data);
  EXPECT_EQ(board.read("vaultix.bak"), data);
}

TEST_F(Sweep, EmptyFiles) {
  board.write("vaultix.dat", "");
  RunResult result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, banner() + closing());
  EXPECT_EQ(board.read("vaultix.dat"), "");
  EXPECT_EQ(board.read("vaultix.bak"), "");

  board.write("user.bbs", "");
  board.write("vaultix.dat", SYSOP + JOHN);
  result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, banner() + checking(key("Sysop")) + purged(key("Sysop")) + checking(key("JOHN SMITH")) +
                               purged(key("JOHN SMITH")) + closing());
  EXPECT_EQ(board.read("vaultix.dat"), "");
}

TEST_F(Sweep, DosTextRules) {
  const std::string sysop = key("Sysop") + "data";
  const std::string john = key("John Smith") + "data";
  // Each control byte apart, so that no hex escape takes the letter after it.
  const std::string steering = key(std::string("\x1b[2JGone") + "\x07" + "\x08" + "\x1b[1;1H");
  struct Case {
    const char* what;
    std::string data;
    std::string console;
    std::string kept;
  } cases[] = {
      {"LF alone written back as CR LF", sysop + "\n" + john + "\n",
       checking(key("Sysop")) + checking(key("John Smith")), sysop + "\r\n" + john + "\r\n"},
      {"CR inside a line dropped", "Sys\rop" + std::string(30, ' ') + "data\r\n", checking(key("Sysop")),
       sysop + "\r\n"},
      {"Ctrl-Z at the end left out", sysop + "\r\n\x1a", checking(key("Sysop")), sysop + "\r\n"},
      {"everything after a Ctrl-Z left out", sysop + "\r\n\x1a" + john + "\r\n", checking(key("Sysop")),
       sysop + "\r\n"},
      {"last line without a line end", sysop + "\r\n" + john, checking(key("Sysop")) + checking(key("John Smith")),
       sysop + "\r\n" + john},
      {"last line of exactly the name column", key("Sysop"), checking(key("Sysop")), key("Sysop")},
      {"short line purged, its LF shown", "Sysop\r\n", checking("Sysop\r\n") + purged("Sysop\r\n"), ""},
      {"tab in the filling", "Sysop\t" + std::string(29, ' ') + "x\r\n",
       checking("Sysop\t" + std::string(29, ' ')) + purged("Sysop\t" + std::string(29, ' ')), ""},
      {"text before column 36", key("Sysop").substr(0, 34) + "xdata\r\n",
       checking(key("Sysop").substr(0, 34) + "x") + purged(key("Sysop").substr(0, 34) + "x"), ""},
      // A console that is a file keeps every byte, where a screen's would be
      // shown as "?": a host that took the file for a device would mask them.
      {"control bytes of a name reach a redirected console as they are", steering + "data\r\n" + sysop + "\r\n",
       checking(steering) + purged(steering) + checking(key("Sysop")), sysop + "\r\n"},
      {"a Ctrl-Z within the name column ends the text there", "Sys\x1aop" + std::string(30, ' ') + "data\r\n",
       checking("Sys") + purged("Sys"), ""},
  };
  // A board a case, all run at once.
  std::vector<std::unique_ptr<ScratchDir>> boards;
  std::vector<std::string> directories;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<ScratchDir>());
    boards.back()->write("user.bbs", board.read("user.bbs"));
    boards.back()->write("vaultix.dat", c.data);
    directories.push_back(boards.back()->path().string());
  }
  const std::vector<RunResult> results =
      run_tools(VXSWEEP_PATH, directories, std::vector<std::vector<std::string>>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(results[i].status, 0) << c.what;
    EXPECT_EQ(results[i].output, banner() + c.console + closing()) << c.what;
    EXPECT_EQ(boards[i]->read("vaultix.dat"), c.kept) << c.what;
    EXPECT_EQ(boards[i]->read("vaultix.bak"), c.data) << c.what;
  }
}

TEST_F(Sweep, LongLinesPassWholeWithTheVerdictOfTheirStart) {
  const std::string kept = key("Mary Jones") + std::string(400, 'k') + "\r\n";
  const std::string dropped = key("Old Timer") + std::string(300, 'd') + "\r\n";
  // A piece that, cut off, would itself look like a kept line.
  const std::string tricky = key("Gone Away") + std::string(92, '.') + key("Sysop") + "tail\r\n";
  const std::string last = key("Sysop") + std::string(1000, 'z');
  board.write("vaultix.dat", kept + dropped + tricky + last);
  RunResult result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, banner() + checking(key("Mary Jones")) + checking(key("Old Timer")) +
                               purged(key("Old Timer")) + checking(key("Gone Away")) + purged(key("Gone Away")) +
                               checking(key("Sysop")) + closing());
  EXPECT_EQ(board.read("vaultix.dat"), kept + last);
}

TEST_F(Sweep, NulsAreData) {
  const std::string nul_in_data = key("Sysop") + "12" + '\0' + "34\r\n";
  const std::string nul_in_name = std::string("Mary\0Jones", 10) + std::string(25, ' ') + "data\r\n";
  board.write("vaultix.dat", nul_in_data + nul_in_name);
  RunResult result = run();
  EXPECT_EQ(result.status, 0);
  // The progress shows a key as far as its first NUL.
  EXPECT_EQ(result.output, banner() + checking(key("Sysop")) + checking("Mary") + purged("Mary") + closing());
  EXPECT_EQ(board.read("vaultix.dat"), nul_in_data);
}

// Only the number of words counts; an empty pair of quotes is no word.
TEST_F(Sweep, AnyArgumentButAnEmptyOneBringsTheUsageText) {
  const std::string complete = banner() + checking(key("Sysop")) + closing();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string console;
    std::string backup;
  } cases[] = {
      {{"?"}, 1, banner() + failure("", true), OLD},
      {{"-h"}, 1, banner() + failure("", true), OLD},
      {{" "}, 1, banner() + failure("", true), OLD},
      {{"", "x"}, 1, banner() + failure("", true), OLD},
      {{"a", "b"}, 1, banner() + failure("", true), OLD},
      // Quotes group a tab too: on DOS the runner's batch line gives it so.
      {{"\t"}, 1, banner() + failure("", true), OLD},
      {{""}, 0, complete, SYSOP},
      {{"", ""}, 0, complete, SYSOP},
  };
  std::vector<std::unique_ptr<ScratchDir>> boards;
  std::vector<std::string> directories;
  std::vector<std::vector<std::string>> arguments;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<ScratchDir>());
    boards.back()->write("user.bbs", board.read("user.bbs"));
    boards.back()->write("vaultix.dat", SYSOP);
    boards.back()->write("vaultix.bak", OLD);
    directories.push_back(boards.back()->path().string());
    arguments.push_back(c.arguments);
  }
  const std::vector<RunResult> results = run_tools(VXSWEEP_PATH, directories, arguments);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::string what;
    for (const std::string& argument : c.arguments) what += "\"" + argument + "\" ";
    EXPECT_EQ(results[i].status, c.status) << what;
    EXPECT_EQ(results[i].output, c.console) << what;
    EXPECT_EQ(boards[i]->read("vaultix.dat"), SYSOP) << what;
    EXPECT_EQ(boards[i]->read("vaultix.bak"), c.backup) << what;
    EXPECT_EQ(boards[i]->listing(), "user.bbs\nvaultix.bak\nvaultix.dat\n") << what;
  }
}

// Runs that cannot do their job: each report, and what each leaves.  After
// one that moved the data aside, the next run refuses to touch the backup.
TEST(Refusal, ReportsAndLeaves) {
  const std::string users = user_file({"Sysop", "John Smith", "Mary Jones"});
  const std::string data = SYSOP + OLD;
  // After a failure once the data was moved aside: the data in the backup,
  // and the record that says so.
  const std::string record = snapshot_line(as_listed(FAILED_RUN_NAME), false, FAILED_RUN_RECORD);
  const std::string aside = sorted_lines({record, "user.bbs=" + users, "vaultix.bak=" + data});
  using SetUp = std::function<void(const ScratchDir&)>;
  const SetUp with_data = [&](const ScratchDir& dir) { dir.write("vaultix.dat", data); };
  auto directory = [](const ScratchDir& dir, const char* name) { fs::create_directory(dir.path() / name); };
  struct Case {
    const char* what;
    SetUp set_up;
    long open_files;
    int status;
    std::string console;
    std::string files;            // as ScratchDir::snapshot gives them
    const char* fault = nullptr;  // a plan for the fault driver, for what no real file does everywhere
  } cases[] = {
      {"no data file", [](const ScratchDir&) {}, 0, 2, failure(BACKUP_FAILED_TEXT, true), "user.bbs=" + users + "\n"},
      {"no data file, a backup from before", [&](const ScratchDir& dir) { dir.write("vaultix.bak", OLD); }, 0, 2,
       failure(BACKUP_FAILED_TEXT, true), "user.bbs=" + users + "\nvaultix.bak=" + OLD + "\n"},
      {"a directory in place of the data file",
       [&](const ScratchDir& dir) {
         directory(dir, "vaultix.dat");
         dir.write("vaultix.bak", OLD);
       },
       0, 2, failure(BACKUP_FAILED_TEXT, true), "user.bbs=" + users + "\nvaultix.bak=" + OLD + "\nvaultix.dat/\n"},
      {"a backup that cannot be replaced",
       [&](const ScratchDir& dir) {
         with_data(dir);
         directory(dir, "vaultix.bak");
         dir.write("vaultix.bak/keep", "");
       },
       0, 2, failure(BACKUP_FAILED_TEXT, true), "user.bbs=" + users + "\nvaultix.bak/\nvaultix.dat=" + data + "\n"},
      {"no user file",
       [&](const ScratchDir& dir) {
         dir.remove("user.bbs");
         with_data(dir);
         dir.write("vaultix.bak", "older\r\n");
       },
       0, 3, failure(USER_FILE_TEXT, true), sorted_lines({record, "vaultix.bak=" + data})},
      {"a directory in place of the user file",
       [&](const ScratchDir& dir) {
         dir.remove("user.bbs");
         directory(dir, "user.bbs");
         with_data(dir);
       },
       0, 3, failure(USER_FILE_TEXT, true), sorted_lines({record, "user.bbs/", "vaultix.bak=" + data})},
      {"a user file that cannot be read", with_data, 0, 3, checking(key("Sysop")) + failure(USER_FILE_TEXT, false),
       aside, "file_read@user.bbs:1"},
      // Standard input, output and error take three, the lock one more: the
      // directory cannot be listed, and so no name told from its spellings.
      {"no file left for the listing", with_data, 4, 2, failure(BACKUP_FAILED_TEXT, true),
       "user.bbs=" + users + "\nvaultix.dat=" + data + "\n"},
      {"none left for the user file", with_data, 0, 3, failure(USER_FILE_TEXT, true), aside,
       "file_open_read@user.bbs:1=toomany"},
      {"none left for the backup", with_data, 5, 4, failure(BANK_INPUT_TEXT, true), aside},
      {"none left for the new file", with_data, 6, 5, failure(BANK_OUTPUT_TEXT, true), aside},
      {"a directory in place of the new file",
       [&](const ScratchDir& dir) {
         with_data(dir);
         directory(dir, "vaultix.new");
       },
       0, 5, failure(BANK_OUTPUT_TEXT, true),
       sorted_lines({record, "user.bbs=" + users, "vaultix.bak=" + data, "vaultix.new/"})},
  };
  // Where the program is DOS's, neither limits nor the fault driver reach
  // it; Windows has no limit on open files to set.
  RowsNotRun not_run;
  for (const Case& c : cases) {
    if (c.open_files != 0 && !host_has_posix_means()) {
      not_run.add(c.what, "needs a limit on open files");
      continue;
    }
    if (c.fault != nullptr && !host_runs_fault_plans()) {
      not_run.add(c.what, "needs the fault driver");
      continue;
    }
    ScratchDir board;
    board.write("user.bbs", users);
    c.set_up(board);
    RunOptions options;
    options.open_files = c.open_files;
    if (c.fault != nullptr) options.arguments = {"--fail", c.fault};
    RunResult result = run_tool(c.fault != nullptr ? FAULT_DRIVER_PATH : VXSWEEP_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.output, banner() + c.console) << c.what;
    EXPECT_EQ(board.snapshot(), c.files) << c.what;
    if (c.status == 2) continue;
    result = run_tool(VXSWEEP_PATH, board.path().string(), {});
    EXPECT_EQ(result.status, 2) << c.what << ", run again";
    EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true)) << c.what << ", run again";
    EXPECT_EQ(board.snapshot(), c.files) << c.what << ", run again";
  }
  SKIP_ROWS_NOT_RUN(not_run);
}

// Where in the progress each failure is reported, made by the fault driver.
TEST_F(Sweep, WhereEachFailureIsReported) {
  SKIP_WITHOUT_FAULT_PLANS();
  const std::string data = SYSOP + OLD + JOHN;
  const std::string all =
      checking(key("Sysop")) + checking(key("Old Timer")) + purged(key("Old Timer")) + checking(key("JOHN SMITH"));
  // More than one read of the backup: the lines wholly within the first
  // read are handled before its second read fails.
  std::string long_data;
  std::string first_read;
  ASSERT_EQ(MARY.size(), OLD.size());
  for (std::size_t i = 0; long_data.size() < 2 * READ_BUFFER_SIZE; ++i) {
    long_data += i % 4 == 3 ? OLD : MARY;
    if (long_data.size() > READ_BUFFER_SIZE) continue;
    first_read += i % 4 == 3 ? checking(key("Old Timer")) + purged(key("Old Timer")) : checking(key("Mary Jones"));
  }
  // Cut short under the run by another program, 40 bytes into a line past
  // the first read: the second read, which ends short, fails.
  const std::size_t cut = READ_BUFFER_SIZE + MARY.size() + 40;
  const std::string cut_backup = "file_read@vaultix.bak:2=" + std::to_string(cut);
  struct Case {
    const char* what;
    const char* fault;
    std::string data;
    int status;
    std::string console;
    // Another program truncates a file under the run: --truncate's words,
    // and what the backup is left with.
    const char* truncation = nullptr;
    std::size_t backup_left = std::string::npos;
  } cases[] = {
      {"the backup cannot be read", "file_read@vaultix.bak:1", data, 4, failure(BANK_INPUT_TEXT, false)},
      {"the backup fails part-way: the lines before are handled", "file_read@vaultix.bak:2", long_data, 4,
       first_read + failure(BANK_INPUT_TEXT, false)},
      {"the user file cannot be read: after the line's Checking text", "file_read@user.bbs:1", data, 3,
       checking(key("Sysop")) + failure(USER_FILE_TEXT, false)},
      {"the user file cannot be repositioned", "file_seek@user.bbs:1", data, 3,
       checking(key("Sysop")) + failure(USER_FILE_TEXT, false)},
      {"the backup's attributes cannot be read", "file_attributes:1", data, 5, failure(BANK_OUTPUT_TEXT, true)},
      {"the new file's mode cannot be set", "file_set_mode:1", data, 5, failure(BANK_OUTPUT_TEXT, true)},
      {"the new file cannot be synced", "file_sync@vaultix.new:1", data, 5, all + failure(BANK_OUTPUT_TEXT, false)},
      {"the new file cannot take the data file's name", "file_rename@vaultix.new:1", data, 5,
       all + failure(BANK_OUTPUT_TEXT, false)},
      // Its end would pass for the end of the data, and the rest be lost.
      {"the backup shrinks part-way: the lines before the read that ends short are handled", nullptr, long_data, 4,
       first_read + failure(BANK_INPUT_TEXT, false), cut_backup.c_str(), cut},
      // Its end would pass for the last of the users, and their lines be purged.
      {"the user file shrinks before its first read: at the first line", nullptr, data, 3,
       checking(key("Sysop")) + failure(USER_FILE_TEXT, false), "file_read@user.bbs:1=920"},
  };
  for (const Case& c : cases) {
    SetUp();
    start_over(c.data);
    RunOptions options;
    if (c.fault != nullptr) options.arguments = {"--fail", c.fault};
    if (c.truncation != nullptr) options.arguments = {"--truncate", c.truncation};
    RunResult result = run_tool(FAULT_DRIVER_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.output, banner() + c.console) << c.what;
    expect_data_only_in_backup(c.data.substr(0, c.backup_left));
    EXPECT_EQ(board.listing(), sorted_lines({"user.bbs", "vaultix.bak", as_listed(FAILED_RUN_NAME)})) << c.what;
  }
}

// Enough kept data for two blocks of the writer, and a file size limit that
// stops the first block, or only the last one at close.
TEST_F(Sweep, FullDiskCostsNothingAndTheNextRunKeepsTheBackup) {
  SKIP_WITHOUT_POSIX();
  std::string data;
  std::vector<std::string> progress;
  for (int i = 0; i < 20; ++i) {
    data += i % 4 == 3 ? OLD : MARY;
    progress.push_back(i % 4 == 3 ? checking(key("Old Timer")) + purged(key("Old Timer"))
                                  : checking(key("Mary Jones")));
  }
  // 15 kept lines of 59 bytes: blocks of 512 and 373 bytes.  The 9th kept
  // line, the 11th line, is the first that no longer fits the first block.
  ASSERT_EQ(MARY.size(), 59u);
  std::string to_first_failure;
  for (int i = 0; i < 11; ++i) to_first_failure += progress[i];
  std::string everything;
  for (const std::string& text : progress) everything += text;
  struct Case {
    const char* what;
    long limit;
    std::string console;
  } cases[] = {
      {"a block in the middle", 100, to_first_failure + failure(BANK_OUTPUT_TEXT, false)},
      {"the last block at close", 600, everything + failure(BANK_OUTPUT_TEXT, false)},
  };
  for (const Case& c : cases) {
    start_over(data);
    RunOptions options;
    options.file_size = c.limit;
    RunResult result = run(options);
    EXPECT_EQ(result.status, 5) << c.what;
    EXPECT_EQ(result.output, banner() + c.console) << c.what;
    expect_data_only_in_backup(data);

    result = run();
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true)) << c.what;
    expect_data_only_in_backup(data);
  }
}

#ifdef VXSWEEP_DOS_RUNNER
#define SKIP_WITHOUT_FAT_TOOLS()                                                                       \
  if (std::string(VXSWEEP_MKFS_FAT).empty()) GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed"; \
  if (std::string(VXSWEEP_MCOPY).empty() || std::string(VXSWEEP_MDIR).empty())                         \
  GTEST_SKIP() << "mcopy and mdir (mtools) are not installed"

// A FAT floppy image, made and read with the host's tools.
class FatImage {
 public:
  explicit FatImage(const std::string& path) : path_(path) {}
  const std::string& path() const { return path_; }

  bool format() const { return tool(VXSWEEP_MKFS_FAT, {"-C", "-s", "1", path_, "160"}).status == 0; }
  // A 1.44 MB floppy, whose root directory holds 224 entries.
  bool format_floppy() const { return tool(VXSWEEP_MKFS_FAT, {"-C", path_, "1440"}).status == 0; }
  // Copies `count` empty files onto the image, F0.TXT on, in one go.
  bool put_empty_files(int count) const {
    if (count <= 0) return true;
    const ScratchDir staging;
    std::vector<std::string> arguments = {"-i", path_};
    for (int i = 0; i < count; ++i) {
      const std::string name = "F" + std::to_string(i) + ".TXT";
      staging.write(name, "");
      arguments.push_back(staging.file(name));
    }
    arguments.push_back("::");
    return tool(VXSWEEP_MCOPY, arguments).status == 0;
  }
  // Copies `bytes` onto the image as `name`, which must be new there.
  bool put(const std::string& name, const std::string& bytes) const {
    const ScratchDir staging;
    staging.write("file", bytes);
    return tool(VXSWEEP_MCOPY, {"-i", path_, staging.file("file"), "::" + name}).status == 0;
  }
  std::string get(const std::string& name) const {
    const ScratchDir staging;
    if (tool(VXSWEEP_MCOPY, {"-i", path_, "::" + name, staging.path().string() + "/file"}).status != 0) return "";
    return staging.read("file");
  }
  // The names on the image, sorted, one per line.
  std::string listing() const {
    std::vector<std::string> names;
    for (const std::string& line : lines(tool(VXSWEEP_MDIR, {"-b", "-i", path_, "::"}).output)) {
      if (line.rfind("::/", 0) == 0) names.push_back(line.substr(3));
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
  }
  // What DOS may still allocate, in bytes: -1 where mdir does not say.
  long free_bytes() const {
    for (const std::string& line : lines(tool(VXSWEEP_MDIR, {"-i", path_, "::"}).output)) {
      if (line.find("bytes free") == std::string::npos) continue;
      std::string digits;
      for (char c : line) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
      }
      return std::stol(digits);
    }
    return -1;
  }

 private:
  static RunResult tool(const char* program, const std::vector<std::string>& arguments) {
    RunOptions options;
    options.arguments = arguments;
    return run_tool(program, fs::temp_directory_path().string(), options);
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      found.push_back(text.substr(at, end - at));
    }
    return found;
  }

  std::string path_;
};
#endif

// A full disk as DOS itself meets it: a FAT floppy image served by DOSBox's
// FAT driver, filled to leave a chosen number of 512-byte clusters free.
// The writer hands the new file a block of 512 bytes at a time, once a
// further byte no longer fits it, and every block takes a cluster.  With F
// bytes free the first F / 512 blocks fit and the next does not: it goes
// out, and fails, as the kept line that brings the kept data past
// F + 512 bytes is written, so the console ends with that line's
// "Checking:" text and the message.  When the kept data passes F but not
// F + 512, the last block fails only at close, after all the progress.
// Either way the backup holds all the data and no data file is left.
TEST(DosFullDisk, StopsWhereA512ByteWriterWouldAndKeepsTheBackup) {
#ifndef VXSWEEP_DOS_RUNNER
  GTEST_SKIP() << "the FAT image is DOS's own disk, mounted in DOSBox for the DOS program";
#else
  SKIP_WITHOUT_FAT_TOOLS();
  // The writer's 512-byte block, and the image's cluster.
  constexpr std::size_t BLOCK = 512;
  // Kept lines of several lengths, so that no block ends at a line's end by
  // the regularity of the data alone.
  std::string data;
  std::vector<std::string> progress;
  std::vector<std::size_t> kept_through;  // the kept bytes up to each line's end
  std::string kept;
  for (int i = 0; i < 48; ++i) {
    const bool purge = i % 4 == 3;
    const std::string john = bank_line("John Smith", std::string(static_cast<std::size_t>(7 + 3 * i), 'j'));
    const std::string lines[] = {MARY, john, SYSOP, OLD};
    const std::string& line = lines[i % 4];
    data += line;
    if (!purge) kept += line;
    kept_through.push_back(kept.size());
    const std::string name = line.substr(0, NAME_KEY_LENGTH);
    progress.push_back(checking(name) + (purge ? purged(name) : ""));
  }
  std::string everything;
  for (const std::string& text : progress) everything += text;
  // The console of a run on `free` bytes, by the rule above.
  auto console_with = [&](std::size_t free) {
    if (kept.size() <= free) return banner() + everything + closing();
    std::string shown;
    for (std::size_t i = 0; i < progress.size(); ++i) {
      shown += progress[i];
      if (kept_through[i] > free + BLOCK) break;
    }
    return banner() + shown + failure(BANK_OUTPUT_TEXT, false);
  };
  struct Case {
    const char* what;
    std::size_t free;
  } cases[] = {
      {"two clusters: a block in the middle", 2 * BLOCK},
      {"the last block, at close", (kept.size() - 1) / BLOCK * BLOCK},
      {"just room for the data: complete", (kept.size() + BLOCK - 1) / BLOCK * BLOCK},
  };
  ASSERT_GT(kept.size(), 3 * BLOCK);
  const ScratchDir work;
  std::vector<FatImage> images;
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    images.emplace_back(work.path().string() + "/" + std::to_string(images.size()) + ".img");
    const FatImage& image = images.back();
    ASSERT_TRUE(image.format()) << c.what;
    ASSERT_TRUE(image.put("USER.BBS", user_file({"Sysop", "John Smith", "Mary Jones"}))) << c.what;
    ASSERT_TRUE(image.put("VAULTIX.DAT", data)) << c.what;
    const long before = image.free_bytes();
    ASSERT_GT(before, static_cast<long>(c.free)) << c.what;
    ASSERT_TRUE(image.put("FILL.ING", std::string(static_cast<std::size_t>(before) - c.free, 'f'))) << c.what;
    ASSERT_EQ(image.free_bytes(), static_cast<long>(c.free)) << c.what;
    paths.push_back(image.path());
  }
  const std::vector<RunResult> results =
      run_tools(VXSWEEP_PATH, paths, std::vector<std::vector<std::string>>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const FatImage& image = images[i];
    const bool fits = kept.size() <= c.free;
    EXPECT_EQ(results[i].status, fits ? 0 : 5) << c.what;
    EXPECT_EQ(results[i].output, console_with(c.free)) << c.what;
    EXPECT_EQ(image.get("VAULTIX.BAK"), data) << c.what;
    EXPECT_EQ(image.listing(), fits ? "FILL.ING\nUSER.BBS\nVAULTIX.BAK\nVAULTIX.DAT\n"
                                    : "FILL.ING\nUSER.BBS\nVAULTIX.BAK\nVXSWEEP.ERR\n")
        << c.what;
    if (fits) {
      EXPECT_EQ(image.get("VAULTIX.DAT"), kept) << c.what;
    } else {
      // What the failed run had written is given back, but for the cluster
      // of the record it leaves.
      EXPECT_EQ(image.get("VXSWEEP.ERR"), FAILED_RUN_RECORD) << c.what;
      EXPECT_EQ(image.free_bytes(), static_cast<long>(c.free - BLOCK)) << c.what;
    }
  }
#endif
}

#ifdef VXSWEEP_DOS_RUNNER
// What a tmpfs counts in.
constexpr std::size_t PAGE = 4096;

// A board of 600 lines, a third of them purged: its files, the new data
// file, and the progress of all its lines.
struct SixHundredLines {
  SixHundredLines() {
    for (int i = 0; i < 600; ++i) {
      const std::string& line = i % 3 == 0 ? SYSOP : i % 3 == 1 ? MARY : OLD;
      data += line;
      if (i % 3 != 2) kept += line;
      const std::string name = line.substr(0, NAME_KEY_LENGTH);
      everything += checking(name) + (i % 3 == 2 ? purged(name) : "");
    }
  }
  const std::string users = user_file({"Sysop", "Mary Jones"});
  std::string data;
  std::string kept;
  std::string everything;
};

// A tmpfs of `bytes` mounted over a directory while it stands, where this
// machine lets the test mount one.
class SmallDisk {
 public:
  SmallDisk(const std::string& at, std::size_t bytes) : at_(at) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    refusal_ = mounted_ ? 0 : errno;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) (void)::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Why the machine did not mount it.
  const char* refusal() const { return std::strerror(refusal_); }

 private:
  std::string at_;
  bool mounted_ = false;
  int refusal_ = 0;
};
#endif

// A board on a host disk that fills, mounted into DOSBox as a directory:
// DOSBox takes every write and the close as done, and the host's disk keeps
// what it had room for.  The run asks the new file's size before it takes
// the data file's name, so a file cut short is a full disk: status 5, the
// backup whole, the record left, and the console showing the failure after
// progress that is the sweep's as far as it goes.  A tmpfs counts whole
// pages of 4 KiB.
TEST(DosFullDisk, HostDiskThatFillsUnderTheBoard) {
#ifndef VXSWEEP_DOS_RUNNER
  GTEST_SKIP() << "DOSBox's own handling of a host disk that fills";
#else
  const SixHundredLines board_files;
  const std::string& users = board_files.users;
  const std::string& data = board_files.data;
  const std::string& kept = board_files.kept;
  const std::string& everything = board_files.everything;
  ASSERT_NE(kept.size() % PAGE, 0u);
  auto pages = [&](std::size_t bytes) { return (bytes + PAGE - 1) / PAGE; };
  struct Case {
    const char* what;
    std::size_t free_pages;
  } cases[] = {
      {"a page free", 1},
      {"all but the new file's last page", kept.size() / PAGE},
      {"room for the new file", pages(kept.size())},
  };
  std::vector<std::unique_ptr<ScratchDir>> boards;
  std::vector<std::unique_ptr<SmallDisk>> disks;
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<ScratchDir>());
    const ScratchDir& board = *boards.back();
    disks.push_back(std::make_unique<SmallDisk>(board.path().string(),
                                                (pages(users.size()) + pages(data.size()) + c.free_pages) * PAGE));
    if (!disks.back()->mounted()) GTEST_SKIP() << "needs to mount a small tmpfs: " << disks.back()->refusal();
    board.write("user.bbs", users);
    board.write("vaultix.dat", data);
    paths.push_back(board.path().string());
  }
  const std::vector<RunResult> results =
      run_tools(VXSWEEP_PATH, paths, std::vector<std::vector<std::string>>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ScratchDir& board = *boards[i];
    const bool fits = c.free_pages >= pages(kept.size());
    EXPECT_EQ(results[i].status, fits ? 0 : 5) << c.what;
    EXPECT_TRUE(board.read("vaultix.bak") == data) << c.what;
    if (fits) {
      EXPECT_TRUE(results[i].output == banner() + everything + closing()) << c.what;
      EXPECT_TRUE(board.read("vaultix.dat") == kept) << c.what;
      continue;
    }
    const std::string& shown = results[i].output;
    const std::string tail = failure(BANK_OUTPUT_TEXT, false);
    ASSERT_GE(shown.size(), banner().size() + tail.size()) << c.what;
    EXPECT_EQ(shown.substr(0, banner().size()), banner()) << c.what;
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << c.what;
    const std::string progress = shown.substr(banner().size(), shown.size() - banner().size() - tail.size());
    // Compared whole, as a test of hundreds of lines prints no diff worth reading.
    EXPECT_TRUE(everything.compare(0, progress.size(), progress) == 0) << c.what;
    EXPECT_EQ(board.listing(), sorted_lines({"user.bbs", "vaultix.bak", "vxsweep.err"})) << c.what;
    EXPECT_EQ(board.read("vxsweep.err"), FAILED_RUN_RECORD) << c.what;
  }
#endif
}

// Standard output into a file on a host disk that fills while the board's
// own has room: the console takes less than it is given, and is written no
// more, but the sweep goes on to its end.  The log holds what the disk took
// of the progress, and the board is swept whole.
TEST(DosFullDisk, ConsoleOnADiskThatFills) {
#ifndef VXSWEEP_DOS_RUNNER
  GTEST_SKIP() << "DOSBox's own handling of a host disk that fills";
#else
  const SixHundredLines board_files;
  const std::string full = banner() + board_files.everything + closing();
  const std::size_t disks[] = {PAGE, 2 * PAGE, (full.size() / PAGE + 2) * PAGE};
  std::vector<std::unique_ptr<ScratchDir>> boards;
  std::vector<std::unique_ptr<ScratchDir>> logs;
  std::vector<std::unique_ptr<SmallDisk>> mounted;
  std::vector<std::string> board_paths;
  std::vector<std::string> log_paths;
  for (std::size_t disk : disks) {
    boards.push_back(std::make_unique<ScratchDir>());
    logs.push_back(std::make_unique<ScratchDir>());
    mounted.push_back(std::make_unique<SmallDisk>(logs.back()->path().string(), disk));
    if (!mounted.back()->mounted()) GTEST_SKIP() << "needs to mount a small tmpfs: " << mounted.back()->refusal();
    boards.back()->write("user.bbs", board_files.users);
    boards.back()->write("vaultix.dat", board_files.data);
    board_paths.push_back(boards.back()->path().string());
    log_paths.push_back(logs.back()->path().string());
  }
  const std::vector<RunResult> results = run_tools_with_output_on(VXSWEEP_PATH, board_paths, log_paths);
  for (std::size_t i = 0; i < std::size(disks); ++i) {
    const std::string what = "a disk of " + std::to_string(disks[i]) + " bytes";
    EXPECT_EQ(results[i].status, 0) << what;
    const std::string& shown = results[i].output;
    EXPECT_EQ(shown.size(), std::min(disks[i], full.size())) << what;
    EXPECT_TRUE(full.compare(0, shown.size(), shown) == 0) << what;
    EXPECT_TRUE(boards[i]->read("vaultix.dat") == board_files.kept) << what;
    EXPECT_TRUE(boards[i]->read("vaultix.bak") == board_files.data) << what;
  }
#endif
}

// A FAT root directory holds a fixed number of entries, 224 on a 1.44 MB
// floppy.  The run needs one for its lock and one for the new file, and
// DOSBox's rename one more for a while: where they are not all free it
// touches nothing and ends with status 2, and never finds the lack only
// after the data file has been moved aside.  An old backup's entry would
// come free as it is removed, but the room is looked for before that.  A
// stale lock file takes no entry more, and goes as any run's does.
TEST(DosFullDisk, FullRootDirectoryStopsTheRunBeforeItTouchesAnything) {
#ifndef VXSWEEP_DOS_RUNNER
  GTEST_SKIP() << "the FAT image is DOS's own disk, mounted in DOSBox for the DOS program";
#else
  SKIP_WITHOUT_FAT_TOOLS();
  constexpr int ROOT_ENTRIES = 224;
  const std::string users = user_file({"Sysop"});
  const std::string data = SYSOP + OLD;
  const std::string older = OLD;
  struct Case {
    const char* what;
    int used;  // root entries, the board's files among them
    bool backup;
    bool stale_lock;
    int status;
  } cases[] = {
      {"224 used, none free, an old backup", 224, true, false, 2},
      {"224 used, no backup", 224, false, false, 2},
      {"223 used, one free, no backup", 223, false, false, 2},
      {"223 used, an old backup", 223, true, false, 2},
      {"222 used, two free, no backup", 222, false, false, 2},
      {"222 used, an old backup", 222, true, false, 2},
      {"224 used, a stale VXSWEEP.LCK among them, an old backup", 224, true, true, 2},
      {"221 used, three free, no backup", 221, false, false, 0},
      {"221 used, an old backup", 221, true, false, 0},
  };
  const ScratchDir work;
  std::vector<FatImage> images;
  std::vector<std::string> paths;
  std::vector<std::string> before;
  for (const Case& c : cases) {
    images.emplace_back(work.path().string() + "/" + std::to_string(images.size()) + ".img");
    const FatImage& image = images.back();
    ASSERT_TRUE(image.format_floppy()) << c.what;
    ASSERT_TRUE(image.put("USER.BBS", users)) << c.what;
    ASSERT_TRUE(image.put("VAULTIX.DAT", data)) << c.what;
    const int board_files = 2 + (c.backup ? 1 : 0) + (c.stale_lock ? 1 : 0);
    if (c.backup) {
      ASSERT_TRUE(image.put("VAULTIX.BAK", older)) << c.what;
    }
    if (c.stale_lock) {
      ASSERT_TRUE(image.put("VXSWEEP.LCK", "")) << c.what;
    }
    ASSERT_TRUE(image.put_empty_files(c.used - board_files)) << c.what;
    ASSERT_LE(c.used, ROOT_ENTRIES) << c.what;
    // The directory is as full as the row says: one more file does not fit.
    if (c.used == ROOT_ENTRIES) {
      ASSERT_FALSE(image.put("ONE.MOR", "")) << c.what;
    }
    std::string listing = image.listing();
    if (c.stale_lock) listing.erase(listing.find("VXSWEEP.LCK\n"), 12);
    before.push_back(listing);
    paths.push_back(image.path());
  }
  const std::vector<RunResult> results =
      run_tools(VXSWEEP_PATH, paths, std::vector<std::vector<std::string>>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const FatImage& image = images[i];
    EXPECT_EQ(results[i].status, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(results[i].output,
                banner() + checking(key("Sysop")) + checking(key("Old Timer")) + purged(key("Old Timer")) + closing())
          << c.what;
      EXPECT_EQ(image.get("VAULTIX.DAT"), SYSOP) << c.what;
      EXPECT_EQ(image.get("VAULTIX.BAK"), data) << c.what;
      continue;
    }
    EXPECT_EQ(results[i].output, banner() + failure(BACKUP_FAILED_TEXT, true)) << c.what;
    // Only a stale lock's file has gone, as after any run.
    EXPECT_EQ(image.listing(), before[i]) << c.what;
    EXPECT_EQ(image.get("VAULTIX.DAT"), data) << c.what;
    if (c.backup) {
      EXPECT_EQ(image.get("VAULTIX.BAK"), older) << c.what;
    }
  }
#endif
}

TEST_F(Sweep, TemporaryFileLeftByAKilledRunIsReplaced) {
  board.write("vaultix.dat", SYSOP + OLD);
  board.write("vaultix.new", std::string(2000, 'x'));
  RunResult result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(board.read("vaultix.dat"), SYSOP);
  EXPECT_EQ(board.listing(), "user.bbs\nvaultix.bak\nvaultix.dat\n");
}

// A link planted under the temporary name must not carry the bank's data,
// or its owner, to a file outside the board.
TEST_F(Sweep, LinkUnderTheTemporaryNameIsNotWrittenThrough) {
  if (!host_runs_fault_plans()) GTEST_SKIP() << "DOS has no links: DOSBox follows the host's as DOS cannot see them";
  struct Case {
    const char* what;
    void (*plant)(const fs::path& target, const fs::path& link);
    bool target_exists;
    bool symbolic;
  } cases[] = {
      {"symbolic link", [](const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); }, true,
       true},
      {"hard link", [](const fs::path& target, const fs::path& link) { fs::create_hard_link(target, link); }, true,
       false},
      {"dangling symbolic link", [](const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); },
       false, true},
  };
  RowsNotRun not_run;
  for (const Case& c : cases) {
    if (c.symbolic && !host_lets_tests_make_links()) {
      not_run.add(c.what, "making a symbolic link needs a privilege here");
      continue;
    }
    ScratchDir outside;
    const fs::path target = outside.path() / "precious";
    if (c.target_exists) outside.write("precious", "not the bank's\n");
    // Outside the board's directory, but on the same file system for the hard link.
    start_over(SYSOP + OLD);
    c.plant(target, board.path() / "vaultix.new");
    RunResult result = run();
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.output,
              banner() + checking(key("Sysop")) + checking(key("Old Timer")) + purged(key("Old Timer")) + closing())
        << c.what;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(board.path() / "vaultix.dat"))) << c.what;
    EXPECT_EQ(fs::hard_link_count(board.path() / "vaultix.dat"), 1u) << c.what;
    EXPECT_EQ(board.read("vaultix.dat"), SYSOP) << c.what;
    EXPECT_EQ(board.listing(), "user.bbs\nvaultix.bak\nvaultix.dat\n") << c.what;
    EXPECT_EQ(outside.snapshot(), c.target_exists ? "precious=not the bank's\n\n" : "") << c.what;
  }
  SKIP_ROWS_NOT_RUN(not_run);
}

TEST_F(Sweep, RunRefusedWhileAnotherHoldsTheBoard) {
#ifdef _WIN32
  GTEST_SKIP() << "the lock there is a named mutex; the race walk takes it";
#else
  if (!host_runs_fault_plans()) GTEST_SKIP() << "the DOS program's lock is a sharing mode, which DOSBox ignores";
  board.write("vaultix.dat", SYSOP + OLD);
  board.write("vaultix.bak", OLD);
  const std::string before = board.snapshot();
  int held = open(board.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunResult result = run();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true));
  EXPECT_EQ(board.snapshot(), before);
  close(held);
  // Let go, the board is the next run's.
  result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(board.read("vaultix.dat"), SYSOP);
#endif
}

// On DOS the lock is a file held open deny-all.  One that a run cut off
// left behind holds nothing: the next run takes it and removes it.  Where
// the name stands for a directory, the lock cannot be taken, and nothing
// is touched.
TEST_F(Sweep, LockFileOfARunCutOffHoldsNoLaterRun) {
#ifndef VXSWEEP_DOS_RUNNER
  GTEST_SKIP() << "only the DOS program's lock is a file";
#else
  const std::string users = user_file({"Sysop"});
  const std::string data = SYSOP + OLD;
  struct Case {
    const char* what;
    bool directory;
    int status;
    std::string console;
    std::string files;
  } cases[] = {
      {"a file", false, 0, checking(key("Sysop")) + checking(key("Old Timer")) + purged(key("Old Timer")) + closing(),
       "user.bbs=" + users + "\nvaultix.bak=" + data + "\nvaultix.dat=" + SYSOP + "\n"},
      {"a directory", true, 2, failure(BACKUP_FAILED_TEXT, true),
       "user.bbs=" + users + "\nvaultix.dat=" + data + "\nvxsweep.lck/\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("user.bbs", users);
    dir.write("vaultix.dat", data);
    if (c.directory) {
      fs::create_directory(dir.path() / "vxsweep.lck");
    } else {
      dir.write("vxsweep.lck", "");
    }
    RunResult result = run_tool(VXSWEEP_PATH, dir.path().string(), {});
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.output, banner() + c.console) << c.what;
    EXPECT_EQ(dir.snapshot(), c.files) << c.what;
  }
#endif
}

// DOS gives a .COM the largest block of memory it has, however small, and
// sets its stack at the segment's top all the same.  LOADFIX takes memory
// first, so that the block ends below the segment's top, where DOSBox has
// its chain of memory blocks go on into the upper memory: a run that wrote
// past its block breaks the chain, and DOS's MEM, run after it, reports
// otherwise or hangs.  With too little for the program's own data and
// stack it prints nothing but its cause on the screen; with too little for
// the run's buffers it reports as for any memory refused; with too little
// for its look-up it sweeps as with all of memory.  Below what its file
// takes DOS does not start it, and the status is the last program's.
TEST(DosMemory, RunsWithinTheBlockDosGaveIt) {
#ifndef VXSWEEP_DOS_RUNNER
  GTEST_SKIP() << "only DOS gives the program a block of memory that may end within its segment";
#else
  const ScratchDir model;
  RunOptions generate;
  generate.arguments = {model.path().string(), "200", "1500", "20", "30"};
  ASSERT_EQ(run_tool(MAKE_BOARD_PATH, model.path().string(), generate).status, 0);
  const std::string users = model.read("USER.BBS");
  const std::string data = model.read("VAULTIX.DAT");
  const std::string untouched = "user.bbs=" + users + "\nvaultix.dat=" + data + "\n";
  enum Outcome { SWEPT, RUN_REFUSED, PROGRAM_REFUSED, NOT_LOADED };
  struct Case {
    const char* what;
    long taken_kib;  // by LOADFIX; DOSBox has 633 KiB free
    Outcome outcome;
  } cases[] = {
      {"all of memory", 0, SWEPT},
      {"72 KiB", 560, SWEPT},
      {"58 KiB, less than a segment: the look-up squeezed", 574, SWEPT},
      {"49 KiB, too little for the run's buffers", 583, RUN_REFUSED},
      {"47 KiB, room for the program and its stack alone", 585, RUN_REFUSED},
      {"40 KiB, too little for its zeroed data and stack", 592, PROGRAM_REFUSED},
      {"36 KiB, too little for its file", 596, NOT_LOADED},
      {"32 KiB, far too little for its file", 600, NOT_LOADED},
  };
  std::vector<ScratchDir> boards(std::size(cases));
  std::vector<std::string> paths;
  std::vector<long> taken;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    boards[i].write("USER.BBS", users);
    boards[i].write("VAULTIX.DAT", data);
    paths.push_back(boards[i].path().string());
    taken.push_back(cases[i].taken_kib);
  }
  std::vector<std::string> memory;
  const std::vector<RunResult> results = run_tools_short_of_memory(VXSWEEP_PATH, paths, taken, &memory);
  ASSERT_EQ(memory.size(), std::size(cases));
  // The first row has all of memory: its sweep is the one every row that
  // sweeps must give, and its MEM report the one every row must leave.
  ASSERT_EQ(results[0].status, 0);
  const std::string swept = boards[0].snapshot();
  ASSERT_NE(memory[0].find("free conventional memory"), std::string::npos) << memory[0];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(memory[i], memory[0]) << c.what;
    switch (c.outcome) {
      case SWEPT:
        EXPECT_EQ(results[i].status, 0) << c.what;
        EXPECT_TRUE(results[i].output == results[0].output) << c.what;
        EXPECT_EQ(boards[i].snapshot(), swept) << c.what;
        break;
      case RUN_REFUSED:
        EXPECT_EQ(results[i].status, 2) << c.what;
        EXPECT_EQ(results[i].output, banner() + failure(BACKUP_FAILED_TEXT, true)) << c.what;
        EXPECT_EQ(boards[i].snapshot(), untouched) << c.what;
        break;
      case PROGRAM_REFUSED:
        EXPECT_EQ(results[i].status, 2) << c.what;
        EXPECT_EQ(results[i].output, "") << c.what;
        EXPECT_EQ(boards[i].snapshot(), untouched) << c.what;
        break;
      case NOT_LOADED:
        EXPECT_EQ(results[i].output, "") << c.what;
        EXPECT_EQ(boards[i].snapshot(), untouched) << c.what;
        break;
    }
  }
#endif
}

TEST_F(Sweep, NamesFoundWhateverTheirCase) {
  board.remove("user.bbs");
  struct Case {
    const char* what;
    std::vector<std::string> names;  // data, old backup, user file
    std::string after;
  } cases[] = {
      {"capitals", {"VAULTIX.DAT", "VAULTIX.BAK", "USER.BBS"}, "USER.BBS\nVAULTIX.BAK\nVAULTIX.DAT\n"},
      {"mixed", {"Vaultix.Dat", "vaultix.bak", "User.Bbs"}, "User.Bbs\nVaultix.Bak\nVaultix.Dat\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write(c.names[0], SYSOP + OLD);
    dir.write(c.names[1], "older\r\n");
    dir.write(c.names[2], user_file({"Sysop"}));
    RunResult result = run_tool(VXSWEEP_PATH, dir.path().string(), {});
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(dir.listing(), as_listed(c.after)) << c.what;
    EXPECT_EQ(dir.read(c.names[0]), SYSOP) << c.what;
  }
}

#ifndef _WIN32
bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The file's access list as getfacl gives it, without its header.
std::string access_list_of(const std::string& path) {
  std::string list;
  FILE* out = popen(("getfacl -c -- '" + path + "' 2>/dev/null").c_str(), "r");
  if (out == nullptr) return list;
  char buffer[256];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, out)) > 0;) list.append(buffer, got);
  pclose(out);
  return list;
}
#endif

// Root gives the new file the old one's owner and group.  Another runner
// cannot give a file away, but keeps the group where it is among it; where
// the group cannot be kept, the group the file gets has no more than the
// old file gave others.
TEST_F(Sweep, NewDataFileTakesTheOwnerAndModeOfTheOldOne) {
#ifdef _WIN32
  GTEST_SKIP() << "no owner or mode to copy";
#else
  if (!host_runs_fault_plans()) GTEST_SKIP() << "DOS keeps no owner or mode to copy";
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away, or run the tool as another user";
  constexpr long ROOT = -1;
  struct Id {
    uid_t user;
    gid_t group;
  };
  struct Case {
    const char* what;
    long runner;  // with its own group of the same number, and `groups` besides
    std::vector<long> groups;
    Id directory;
    unsigned directory_mode;
    Id owner;  // the old file's
    unsigned mode;
    Id new_owner;
    unsigned new_mode;
    const char* list = nullptr;  // for setfacl -m on the data file
    const char* new_mask = nullptr;
  } cases[] = {
      {"root", ROOT, {}, {0, 0}, 0755, {1234, 5678}, 0640, {1234, 5678}, 0640},
      {"a runner in the file's group", 1001, {2000}, {1002, 2000}, 0775, {1002, 2000}, 0660, {1001, 2000}, 0660},
      {"a runner not in the file's group, in a directory that hands down its own",
       1001,
       {2000},
       {1001, 2000},
       02775,
       {1001, 3000},
       0640,
       {1001, 2000},
       0600},
      {"the same, where others may read", 1001, {2000}, {1001, 2000}, 02775, {1001, 3000}, 0664, {1001, 2000}, 0644},
      // The list's entry for the owning group would give the new group the
      // old one's access, and its mask the named users theirs.
      {"the same, with an access list",
       1001,
       {2000},
       {1001, 2000},
       02775,
       {1001, 3000},
       0640,
       {1001, 2000},
       0600,
       "u:daemon:rw",
       "mask::---"},
  };
  RowsNotRun not_run;
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("user.bbs", user_file({"Sysop"}));
    dir.write("vaultix.dat", SYSOP + OLD);
    const std::string path = dir.file("vaultix.dat");
    ASSERT_EQ(chown(path.c_str(), c.owner.user, c.owner.group), 0) << c.what;
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0) << c.what;
    if (c.list != nullptr && !shell("setfacl -m " + std::string(c.list) + " '" + path + "'")) {
      not_run.add(c.what, "no setfacl, or the file system keeps no access lists");
      continue;
    }
    ASSERT_EQ(chown(dir.path().c_str(), c.directory.user, c.directory.group), 0) << c.what;
    ASSERT_EQ(chmod(dir.path().c_str(), c.directory_mode), 0) << c.what;
    RunOptions options;
    if (c.runner != ROOT) {
      options.user = options.group = c.runner;
      options.groups = c.groups;
    }
    RunResult result = run_tool(VXSWEEP_PATH, dir.path().string(), options);
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(dir.read("vaultix.dat"), SYSOP) << c.what;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0) << c.what;
    EXPECT_EQ(info.st_mode & 07777, c.new_mode) << c.what;
    EXPECT_EQ(info.st_uid, c.new_owner.user) << c.what;
    EXPECT_EQ(info.st_gid, c.new_owner.group) << c.what;
    if (c.new_mask != nullptr) {
      EXPECT_NE(access_list_of(path).find(std::string("\n") + c.new_mask + "\n"), std::string::npos) << c.what;
    }
  }
  SKIP_ROWS_NOT_RUN(not_run);
#endif
}

// Root's run on a board another user owns takes that user's rights before
// it looks at any file: a link the user planted to a file only root may
// read reaches nothing, while the user's own board sweeps as ever and stays
// theirs.  A board of root's that others can write names no user whose
// rights to take, and is refused.
TEST(RootOnAUsersBoard, ActsWithTheOwnersRights) {
#ifdef _WIN32
  GTEST_SKIP() << "no root, nor users to become";
#else
  if (!host_runs_fault_plans()) GTEST_SKIP() << "DOS knows no users";
  if (geteuid() != 0) GTEST_SKIP() << "only a run as root takes another user's rights";
  const std::string users = user_file({"Sysop"});
  const std::string secret = bank_line("root's secret", "x");
  enum class Data { OWN, LINK_TO_ROOTS };
  struct Case {
    const char* what;
    uid_t owner;  // of the board and its files, with a group of the same number
    unsigned mode;
    Data data;
    int status;
    std::string console;
    std::string errors;
  } cases[] = {
      {"the owner's own board", 1001, 0755, Data::OWN, 0,
       checking(key("Sysop")) + checking(key("Old Timer")) + purged(key("Old Timer")) + closing(), ""},
      {"a link to a file only root may read", 1001, 0755, Data::LINK_TO_ROOTS, 4, failure(BANK_INPUT_TEXT, true),
       "vxsweep: vaultix.bak: " + std::string(std::strerror(EACCES)) + "\n"},
      {"root's board that others may write", 0, 0777, Data::OWN, 2, failure(BACKUP_FAILED_TEXT, true),
       "vxsweep: .: " + std::string(std::strerror(EPERM)) + "\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ScratchDir outside;
    outside.write("shadow", secret);
    ASSERT_EQ(chmod(outside.file("shadow").c_str(), 0600), 0);
    dir.write("user.bbs", users);
    if (c.data == Data::OWN) {
      dir.write("vaultix.dat", SYSOP + OLD);
    } else {
      fs::create_symlink(outside.file("shadow"), dir.path() / "vaultix.dat");
    }
    for (const char* name : {"user.bbs", "vaultix.dat"}) {
      ASSERT_EQ(lchown(dir.file(name).c_str(), c.owner, c.owner), 0) << c.what;
    }
    if (c.data == Data::OWN) {
      ASSERT_EQ(chmod(dir.file("vaultix.dat").c_str(), 0640), 0) << c.what;
    }
    ASSERT_EQ(chown(dir.path().c_str(), c.owner, c.owner), 0) << c.what;
    ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0) << c.what;
    const std::string before = dir.snapshot();
    RunOptions options;
    options.error_file = outside.file("errors");
    RunResult result = run_tool(VXSWEEP_PATH, dir.path().string(), options);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.output, banner() + c.console) << c.what;
    EXPECT_EQ(read_file(outside.file("errors")), c.errors) << c.what;
    EXPECT_EQ(result.output.find("secret"), std::string::npos) << c.what;
    EXPECT_EQ(outside.read("shadow"), secret) << c.what;
    struct stat info;
    ASSERT_EQ(stat(outside.file("shadow").c_str(), &info), 0) << c.what;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << c.what;
    EXPECT_EQ(info.st_uid, 0u) << c.what;
    if (c.status == 2) {
      EXPECT_EQ(dir.snapshot(), before) << c.what;
    }
    if (c.status != 0) continue;
    EXPECT_EQ(dir.read("vaultix.dat"), SYSOP) << c.what;
    for (const char* name : {"vaultix.dat", "vaultix.bak"}) {
      ASSERT_EQ(stat(dir.file(name).c_str(), &info), 0) << c.what;
      EXPECT_EQ(info.st_uid, c.owner) << c.what << " " << name;
      EXPECT_EQ(info.st_gid, c.owner) << c.what << " " << name;
      EXPECT_EQ(info.st_mode & 07777, 0640u) << c.what << " " << name;
    }
  }
#endif
}

// A reader who opens the new file while it is made keeps what is written
// after: it is made for its owner alone, and takes the old file's owner and
// mode before its first byte.
TEST_F(Sweep, NewDataFileIsPrivateUntilItHasTheOldOnesAccess) {
#ifdef _WIN32
  GTEST_SKIP() << "no mode to copy";
#else
  SKIP_WITHOUT_FAULT_PLANS();
  const bool root = geteuid() == 0;
  auto set_up = [&] {
    start_over(SYSOP + OLD);
    const std::string path = board.file("vaultix.dat");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    if (root) {
      ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    }
  };
  set_up();
  const ScratchDir control;
  RunOptions traced;
  traced.arguments = {"--trace", control.file("trace")};
  ASSERT_EQ(run_tool(FAULT_DRIVER_PATH, board.path().string(), traced).status, 0);
  // The calls are counted from 1, as the trace's lines are.
  long created = 0;
  long first_write = 0;
  long n = 0;
  for (const HostCall& call : parse_trace(read_file(control.file("trace")))) {
    ++n;
    if (call.kind == "file_create_new" && call.file == "vaultix.new") created = n;
    if (call.kind == "file_write" && call.file == "vaultix.new" && first_write == 0) first_write = n;
  }
  ASSERT_GT(created, 0);
  ASSERT_GT(first_write, created);
  set_up();
  RunOptions options;
  for (long stop : {created + 1, first_write}) {
    options.arguments.insert(options.arguments.end(), {"--stop", std::to_string(stop), control.path().string()});
  }
  options.output_file = control.file("output");
  ToolProcess process = start_tool(FAULT_DRIVER_PATH, board.path().string(), options);
  struct Stop {
    const char* what;
    long call;
    unsigned most;  // the widest mode allowed
    unsigned least;
  } stops[] = {
      {"just made", created + 1, 0600, 0},
      {"before its first byte", first_write, 0640, 0640},
  };
  for (const Stop& stop : stops) {
    const std::string stopped = "stopped-" + std::to_string(stop.call);
    while (!control.exists(stopped) && tool_running(&process)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(control.exists(stopped)) << stop.what;
    struct stat info;
    ASSERT_EQ(lstat(board.file("vaultix.new").c_str(), &info), 0) << stop.what;
    EXPECT_EQ(info.st_mode & 07777 & ~stop.most, 0u) << stop.what;
    EXPECT_EQ(info.st_mode & stop.least, stop.least) << stop.what;
    EXPECT_EQ(info.st_size, 0) << stop.what;
    if (root && stop.least != 0) {
      EXPECT_EQ(info.st_uid, 1234u) << stop.what;
      EXPECT_EQ(info.st_gid, 5678u) << stop.what;
    }
    control.write("go-" + std::to_string(stop.call), "");
  }
  RunResult result = finish_tool(&process);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(board.read("vaultix.dat"), SYSOP);
#endif
}

// Those a list lets in besides the mode keep their access.  Where it cannot
// be carried over nobody gains any, as the owning group would if the list's
// mask became its bits; and a list the directory hands down does not stand
// on the new file where the old one had none.
TEST(AccessList, NewDataFileTakesTheOldOnesAndNoWider) {
  if (!host_keeps_files_apart()) GTEST_SKIP() << "DOS keeps no access lists";
#ifdef _WIN32
  GTEST_SKIP() << "a new file there takes the access its directory hands down";
#else
  const std::string plain = "user::rw-\ngroup::r--\nother::---\n\n";
  struct Case {
    const char* what;
    const char* list;         // for setfacl -m on the data file; null for none
    const char* handed_down;  // for setfacl -d -m on the directory; null for none
    const char* fault;        // a plan for the fault driver
    const char* expected;     // getfacl's words for the new data file; null for the old one's
  } cases[] = {
      {"kept whole", "u:daemon:rw", nullptr, nullptr, nullptr},
      {"not carried over", "u:daemon:rw", nullptr, "file_copy_access:1=unsupported", plain.c_str()},
      {"none, where the directory hands one down", nullptr, "u:daemon:rw", nullptr, plain.c_str()},
  };
  for (const Case& c : cases) {
    ScratchDir board;
    board.write("user.bbs", user_file({"Sysop"}));
    board.write("vaultix.dat", SYSOP + OLD);
    const std::string data = board.file("vaultix.dat");
    ASSERT_EQ(chmod(data.c_str(), 0640), 0);
    if (c.list != nullptr && !shell("setfacl -m " + std::string(c.list) + " '" + data + "'")) {
      GTEST_SKIP() << "no setfacl, or the file system keeps no access lists";
    }
    if (c.handed_down != nullptr) {
      ASSERT_TRUE(shell("setfacl -d -m " + std::string(c.handed_down) + " '" + board.path().string() + "'"));
    }
    const std::string before = access_list_of(data);
    ASSERT_NE(before, "") << c.what;
    RunOptions options;
    if (c.fault != nullptr) options.arguments = {"--fail", c.fault};
    RunResult result = run_tool(c.fault != nullptr ? FAULT_DRIVER_PATH : VXSWEEP_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(board.read("vaultix.dat"), SYSOP) << c.what;
    EXPECT_EQ(access_list_of(data), c.expected != nullptr ? c.expected : before) << c.what;
    EXPECT_EQ(access_list_of(board.file("vaultix.bak")), before) << c.what;
    struct stat info;
    ASSERT_EQ(stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected != nullptr ? 0640u : 0660u) << c.what;
  }
#endif
}

// Nobody sees the null device, as a cron job's output often goes: it takes
// blocks, as a file does, where a terminal takes every text at once.
TEST_F(Sweep, TerminalGetsEachTextAtOnceAndAFileOrTheNullDeviceGetsBlocks) {
  SKIP_WITHOUT_POSIX();
  std::string data;
  // Console text for a few large blocks.
  for (int i = 0; i < 3000; ++i) data += i % 3 == 0 ? OLD : SYSOP;
  const ScratchDir traces;
  struct Way {
    const char* what;
    bool terminal;
    bool null_device;
  } ways[] = {{"file", false, false}, {"terminal", true, false}, {"null-device", false, true}};
  std::vector<std::string> outputs;
  std::vector<std::vector<std::size_t>> writes;
  for (const Way& way : ways) {
    board.write("vaultix.dat", data);
    const std::string trace = traces.file(way.what);
    RunOptions options;
    options.terminal = way.terminal;
    options.null_output = way.null_device;
    options.arguments = {"--trace", trace};
    RunResult result = run_tool(FAULT_DRIVER_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, 0) << way.what;
    outputs.push_back(result.output);
    std::vector<std::size_t> sizes;
    for (const HostCall& call : parse_trace(read_file(trace))) {
      if (call.kind == "file_write" && call.file == "stdout") sizes.push_back(call.bytes);
    }
    writes.push_back(sizes);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  for (std::size_t blocks : {0u, 2u}) {
    const char* what = ways[blocks].what;
    std::size_t total = 0;
    for (std::size_t size : writes[blocks]) total += size;
    EXPECT_EQ(total, outputs[0].size()) << what;
    ASSERT_GT(writes[blocks].size(), 2u) << what;
    // A block goes once a further print no longer fits it.
    for (std::size_t i = 0; i + 1 < writes[blocks].size(); ++i) {
      EXPECT_LE(writes[blocks][i], LARGE_BLOCK_SIZE) << what << " " << i;
      EXPECT_GT(writes[blocks][i], LARGE_BLOCK_SIZE - 1024) << what << " " << i;
    }
  }
  // Every print is its own write on a terminal: at least one per progress text.
  EXPECT_GE(writes[1].size(), 3000u * 2);
}

// Names come from callers: on a terminal none of their bytes may steer it,
// while a log keeps them as they are.
TEST_F(Sweep, NamesCannotDriveTheTerminal) {
  SKIP_WITHOUT_POSIX();
  const std::string wipe = key("\x1b[2JGone") + "data\r\n";
  const std::string title = key("\x1b]0;owned\x07 x") + "data\r\n";
  // Each control byte apart, so that no hex escape takes the letter after it.
  const std::string controls = std::string("a\tb\x7f") + "c\x08" + "d\x01";
  const std::string others = key(controls) + "data\r\n";
  const std::string code_page = key("\x8e\x99\x9a\xe1") + "data\r\n";
  // CSI on an 8-bit terminal, then the ends of the C1 range and past them.
  const std::string c1 = key(std::string("\x9b") + "2J\x80\x9f\xa0\x7e");
  const std::string short_line = "Bob\r\n";
  const std::string data = wipe + title + others + code_page + c1 + "data\r\n" + short_line + SYSOP;
  const std::string raw = banner() + checking(key("\x1b[2JGone")) + purged(key("\x1b[2JGone")) +
                          checking(key("\x1b]0;owned\x07 x")) + purged(key("\x1b]0;owned\x07 x")) +
                          checking(key(controls)) + purged(key(controls)) + checking(key("\x8e\x99\x9a\xe1")) +
                          purged(key("\x8e\x99\x9a\xe1")) + checking(c1) + purged(c1) + checking("Bob\r\n") +
                          purged("Bob\r\n") + checking(key("Sysop")) + closing();
  // Bytes 0x80 to 0x9F are controls too, outside UTF-8; within it they are
  // only parts of characters, and letters of the board's code page.
  auto shown = [&](bool c1_masked) {
    const std::string code_page_shown = c1_masked ? "???\xe1" : "\x8e\x99\x9a\xe1";
    const std::string c1_shown = c1_masked ? key("?2J??\xa0~") : c1;
    return banner() + checking(key("?[2JGone")) + purged(key("?[2JGone")) + checking(key("?]0;owned? x")) +
           purged(key("?]0;owned? x")) + checking(key("a?b?c?d?")) + purged(key("a?b?c?d?")) +
           checking(key(code_page_shown)) + purged(key(code_page_shown)) + checking(c1_shown) + purged(c1_shown) +
           checking("Bob\r\n") + purged("Bob\r\n") + checking(key("Sysop")) + closing();
  };
  // Which locale counts is decided as a C program decides it: LC_ALL, else
  // LC_CTYPE, else LANG; an empty one counts as none.
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    bool terminal;
    std::string console;
  } cases[] = {
      {"UTF-8", {"LC_ALL=C.UTF-8", "LC_CTYPE=", "LANG="}, true, shown(false)},
      {"utf8 in LANG", {"LC_ALL=", "LC_CTYPE=", "LANG=en_US.utf8"}, true, shown(false)},
      {"8-bit", {"LC_ALL=C", "LC_CTYPE=", "LANG="}, true, shown(true)},
      {"no locale", {"LC_ALL=", "LC_CTYPE=", "LANG="}, true, shown(true)},
      {"LC_ALL over LANG", {"LC_ALL=POSIX", "LC_CTYPE=", "LANG=C.UTF-8"}, true, shown(true)},
      {"LC_CTYPE over LANG", {"LC_ALL=", "LC_CTYPE=de_DE.ISO-8859-1", "LANG=de_DE.UTF-8"}, true, shown(true)},
      {"a log keeps every byte, 8-bit", {"LC_ALL=C", "LC_CTYPE=", "LANG="}, false, raw},
      {"a log keeps every byte, UTF-8", {"LC_ALL=C.UTF-8", "LC_CTYPE=", "LANG="}, false, raw},
  };
  for (const Case& c : cases) {
    board.write("vaultix.dat", data);
    RunOptions options;
    options.terminal = c.terminal;
    options.environment = c.environment;
    RunResult result = run(options);
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.output, c.console) << c.what;
    EXPECT_EQ(board.read("vaultix.dat"), SYSOP) << c.what;
  }
}

TEST_F(Sweep, ReaderThatGoesAwayDoesNotStopTheSweep) {
  SKIP_WITHOUT_POSIX();
  std::string data;
  for (int i = 0; i < 200; ++i) data += i % 2 == 0 ? OLD : SYSOP;
  board.write("vaultix.dat", data);
  RunOptions options;
  options.closed_output = true;
  RunResult result = run(options);
  EXPECT_EQ(result.status, 0);
  std::string kept;
  for (int i = 0; i < 100; ++i) kept += SYSOP;
  EXPECT_EQ(board.read("vaultix.dat"), kept);
  EXPECT_EQ(board.read("vaultix.bak"), data);
}

// A pipe whose reader made it not wait, and reads it late, says "not now"
// once it is full: the console waits for it, and every byte arrives.
TEST_F(Sweep, ConsoleThatSaysNotNowIsWaitedFor) {
  SKIP_WITHOUT_POSIX();
  std::string data;
  std::string kept;
  // Far more console text than a pipe holds.
  for (int i = 0; i < 3000; ++i) {
    data += i % 3 == 0 ? OLD : SYSOP;
    if (i % 3 != 0) kept += SYSOP;
  }
  board.write("vaultix.dat", data);
  const std::string whole = run().output;
  ASSERT_GT(whole.size(), 2 * LARGE_BLOCK_SIZE);
  board.write("vaultix.dat", data);
  RunOptions options;
  options.late_reader = true;
  RunResult result = run(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output.size(), whole.size());
  EXPECT_TRUE(result.output == whole);
  EXPECT_TRUE(board.read("vaultix.dat") == kept);
}

// Generated boards, checked against the rule applied line by line: names
// of every sort, and names that all share their first 16 or 29 characters,
// which only a look-up that takes the whole name tells apart at once.
TEST(GeneratedBoard, KeepsExactlyTheLinesThatNameAUser) {
  struct Case {
    const char* shape;
    const char* users;
    const char* lines;
  } cases[] = {
      {"mixed", "300", "2000"},
      {"board16", "2000", "3000"},
      {"shared29", "2000", "3000"},
  };
  std::vector<ScratchDir> boards(std::size(cases));
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    RunOptions generate;
    generate.arguments = {boards[i].path().string(), cases[i].users, cases[i].lines, "20", "42", cases[i].shape};
    ASSERT_EQ(run_tool(MAKE_BOARD_PATH, boards[i].path().string(), generate).status, 0) << cases[i].shape;
    paths.push_back(boards[i].path().string());
  }
  std::vector<std::string> users;
  std::vector<std::string> data;
  for (const ScratchDir& board : boards) {
    users.push_back(board.read("USER.BBS"));
    data.push_back(board.read("VAULTIX.DAT"));
  }
  const std::vector<RunResult> results =
      run_tools(VXSWEEP_PATH, paths, std::vector<std::vector<std::string>>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const char* shape = cases[i].shape;
    std::vector<std::string> names;
    for (std::size_t at = 0; at + 460 <= users[i].size(); at += 460) {
      std::string name = users[i].substr(at, 35);
      name = name.substr(0, name.find('\0'));
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      names.push_back(name + std::string(35 - name.size(), ' '));
    }
    std::sort(names.begin(), names.end());
    std::string kept;
    std::string console = banner();
    std::size_t lines = 0;
    std::size_t purged_lines = 0;
    for (std::size_t at = 0; at < data[i].size(); ++lines) {
      std::size_t end = data[i].find("\r\n", at) + 2;
      const std::string line = data[i].substr(at, end - at);
      at = end;
      std::string name = line.substr(0, 35);
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      console += checking(line.substr(0, 35));
      if (std::binary_search(names.begin(), names.end(), name)) {
        kept += line;
      } else {
        console += purged(line.substr(0, 35));
        ++purged_lines;
      }
    }
    console += closing();
    // The generator's share of lines naming nobody, give or take chance.
    EXPECT_GT(purged_lines, lines * 15 / 100) << shape;
    EXPECT_LT(purged_lines, lines * 25 / 100) << shape;
    EXPECT_EQ(results[i].status, 0) << shape;
    EXPECT_TRUE(results[i].output == console) << shape;
    EXPECT_TRUE(boards[i].read("VAULTIX.DAT") == kept) << shape;
    EXPECT_TRUE(boards[i].read("VAULTIX.BAK") == data[i]) << shape;
  }
}

TEST(Valgrind, SampleBoardRunIsClean) {
#ifndef VALGRIND_PATH
  GTEST_SKIP() << "valgrind is not installed, the build is sanitized, or the program is DOS's";
#else
  ScratchDir board;
  board.copy_files_from(SAMPLE_BOARD_PATH);
  const std::string expected_output = [] {
    ScratchDir copy;
    copy.copy_files_from(SAMPLE_BOARD_PATH);
    return run_tool(VXSWEEP_PATH, copy.path().string(), {}).output;
  }();
  // valgrind's own report goes to standard error; the tool's output must
  // stay exactly what it is without valgrind.
  RunOptions options;
  options.arguments = {"--quiet", "--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite",
                       VXSWEEP_PATH};
  RunResult result = run_tool(VALGRIND_PATH, board.path().string(), options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, expected_output);
#endif
}

}  // namespace
