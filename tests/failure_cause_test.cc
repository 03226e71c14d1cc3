// Beside the report that a sysop's scripts know, a failed run says why on
// standard error: the file as it stands on the disk, and the host's own
// words.  A user file that is no plain file is refused at once, and so are
// a board whose backup is its data file and a standard output that is one
// of the board's files, before anything is touched.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "board.h"
#include "run_tool.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

const std::string SYSOP = bank_line("Sysop", "    125000  2026-12-01");
const std::string OLD = bank_line("Old Timer", "        15  2019-03-02");
const std::string DATA = SYSOP + OLD;

// The cause line of a failure on `file`: the C library's words for
// `error`, or on Windows, where the system's own words may stand in their
// place, the file named and words after it.
void expect_cause(const std::string& errors, const std::string& file, int error, const std::string& what) {
  const std::string named = "vxsweep: " + file + ": ";
#ifdef _WIN32
  (void)error;
  EXPECT_GT(errors.size(), named.size() + 2) << what;
  EXPECT_EQ(errors.substr(0, named.size()), named) << what;
#else
  EXPECT_EQ(errors, error_line(named + std::strerror(error))) << what;
#endif
}

class Cause : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_STANDARD_ERROR();
    board.write("user.bbs", user_file({"Sysop"}));
    board.write("vaultix.dat", DATA);
  }

  RunResult run(const std::string& program, std::vector<std::string> arguments = {}) {
    RunOptions options;
    options.arguments = std::move(arguments);
    options.error_file = errors.file("errors");
    RunResult result = run_tool(program, board.path().string(), options);
    error_output = read_file(errors.file("errors"));
    return result;
  }

  ScratchDir board;
  ScratchDir errors;
  std::string error_output;
};

const std::string PROGRESS = checking(key("Sysop")) + checking(key("Old Timer")) + purged(key("Old Timer"));
const std::string COMPLETE = banner() + PROGRESS + closing();

TEST_F(Cause, ACompleteRunSaysNothingOnStandardError) {
  RunResult result = run(VXSWEEP_PATH);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, COMPLETE);
  EXPECT_EQ(error_output, "");
}

TEST_F(Cause, EachFailureNamesItsFileAndTheHostsWords) {
  struct Case {
    const char* what;
    const char* fault;
    int status;
    std::string console;
    std::string errors;
    // Another program truncates a file under the run: --truncate's words.
    const char* truncation = nullptr;
  } cases[] = {
      {"a full disk under the new file", "file_write@vaultix.new:1=nospace", 5,
       PROGRESS + failure(BANK_OUTPUT_TEXT, false), "vxsweep: vaultix.new: " + std::string(std::strerror(ENOSPC))},
      {"permission refused for the new file", "file_create_new:1=denied", 5, failure(BANK_OUTPUT_TEXT, true),
       "vxsweep: vaultix.new: " + std::string(std::strerror(EACCES))},
      {"a failed read of the user file", "file_read@user.bbs:1=io", 3,
       checking(key("Sysop")) + failure(USER_FILE_TEXT, false),
       "vxsweep: user.bbs: " + std::string(std::strerror(EIO))},
      {"a failed read of the backup", "file_read@vaultix.bak:1=io", 4, failure(BANK_INPUT_TEXT, false),
       "vxsweep: vaultix.bak: " + std::string(std::strerror(EIO))},
      {"the data file cannot be moved aside", "file_rename:1=denied", 2, failure(BACKUP_FAILED_TEXT, true),
       "vxsweep: vaultix.dat: " + std::string(std::strerror(EACCES))},
      {"another run holds the board", "directory_lock:1=busy", 2, failure(BACKUP_FAILED_TEXT, true),
       "vxsweep: .: Another run of vxsweep holds the board"},
      {"no memory for the run", "memory_take:1=nomemory", 2, failure(BACKUP_FAILED_TEXT, true),
       "vxsweep: memory: " + std::string(std::strerror(ENOMEM))},
      {"the user file cut short under the run", nullptr, 3, checking(key("Sysop")) + failure(USER_FILE_TEXT, false),
       "vxsweep: user.bbs: File shrank during the run", "file_read@user.bbs:1=100"},
      {"the backup cut short under the run", nullptr, 4, failure(BANK_INPUT_TEXT, false),
       "vxsweep: vaultix.bak: File shrank during the run", "file_read@vaultix.bak:1=0"},
  };
  for (const Case& c : cases) {
    SetUp();
    board.remove("vaultix.bak");
    std::vector<std::string> plan;
    if (c.fault != nullptr) plan = {"--fail", c.fault};
    if (c.truncation != nullptr) plan = {"--truncate", c.truncation};
    RunResult result = run(FAULT_DRIVER_PATH, plan);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.output, banner() + c.console) << c.what;
    EXPECT_EQ(error_output, error_line(c.errors)) << c.what;
  }
}

// The host's own words, not a plan's: a missing data file, and a file size
// limit under the new file.
TEST_F(Cause, TheHostsOwnWordsReachTheSysop) {
  RowsNotRun not_run;
  board.remove("vaultix.dat");
  RunResult result = run(VXSWEEP_PATH);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true));
  expect_cause(error_output, "vaultix.dat", ENOENT, "no data file");
  if (host_has_posix_means()) {
    board.write("vaultix.dat", DATA);
    RunOptions options;
    // Short of the kept line, but room for the cause, which goes to a file too.
    options.file_size = 50;
    options.error_file = errors.file("errors");
    result = run_tool(VXSWEEP_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, 5);
    expect_cause(read_file(errors.file("errors")), "vaultix.new", EFBIG, "a file size limit");
  } else {
    not_run.add("a file size limit under the new file", "needs resource limits");
  }
  SKIP_ROWS_NOT_RUN(not_run);
}

// A console that refuses a write, for good, is written no more; the sweep
// and its status are as they would be, and the run ends by saying on
// standard error that the log is cut short, once, after a failure's own
// cause where the run fails too.
TEST_F(Cause, AConsoleThatFailsIsToldOnceAtTheEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  // for the fault driver; none for vxsweep itself
    int status;
    std::string console;
    std::vector<std::pair<std::string, int>> causes;  // file and errno, in order
    bool posix_only = false;
    const char* output_file = nullptr;  // standard output into it; "" for a scratch file
    bool closed_output = false;
    long file_size = 0;
  } cases[] = {
      // Each print a write of its own: the first two are the banner's.
      {"a full disk at the third write",
       {"--terminal", "--fail", "file_write@stdout:3=nospace"},
       0,
       "\r\n\r\nVXSWEEP",
       {{"standard output", ENOSPC}}},
      {"a console that fails, and a run that fails",
       {"--terminal", "--fail", "file_write@stdout:1=nospace", "--fail", "file_read@user.bbs:1=io"},
       3,
       "",
       {{"user.bbs", EIO}, {"standard output", ENOSPC}}},
      {"/dev/full", {}, 0, "", {{"standard output", ENOSPC}}, true, "/dev/full"},
      {"a reader gone", {}, 0, "", {{"standard output", EPIPE}}, true, nullptr, true},
      // Room for the new data file and for the cause, not for the whole log.
      {"a file size limit under the log",
       {},
       0,
       COMPLETE.substr(0, 80),
       {{"standard output", EFBIG}},
       true,
       "",
       false,
       80},
  };
  RowsNotRun not_run;
  for (const Case& c : cases) {
    if (c.posix_only && !host_has_posix_means()) {
      not_run.add(c.what, "needs a POSIX host");
      continue;
    }
    SetUp();
    board.remove("vaultix.bak");
    const ScratchDir output;
    RunOptions options;
    options.arguments = c.arguments;
    options.error_file = errors.file("errors");
    options.closed_output = c.closed_output;
    options.file_size = c.file_size;
    if (c.output_file != nullptr) options.output_file = *c.output_file != '\0' ? c.output_file : output.file("log");
    const char* program = c.arguments.empty() ? VXSWEEP_PATH : FAULT_DRIVER_PATH;
    RunResult result;
    if (options.output_file == "/dev/full") {
      // Read, it gives zeros for ever: the run is only waited for.
      ToolProcess process = start_tool(program, board.path().string(), options);
      while (tool_running(&process)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      result = process.result;
      result.output = c.console;
    } else {
      result = run_tool(program, board.path().string(), options);
    }
    const std::string errors_written = read_file(errors.file("errors"));
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.output, c.console) << c.what;
    std::string expected;
    std::size_t at = 0;
    for (const auto& [file, error] : c.causes) {
      const std::size_t end = errors_written.find('\n', at);
      ASSERT_NE(end, std::string::npos) << c.what << ": " << errors_written;
      expect_cause(errors_written.substr(at, end + 1 - at), file, error, c.what);
      at = end + 1;
    }
    EXPECT_EQ(at, errors_written.size()) << c.what << ": " << errors_written;
    EXPECT_EQ(board.read("vaultix.bak"), DATA) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(board.listing(), "user.bbs\nvaultix.bak\nvaultix.dat\n") << c.what;
      EXPECT_EQ(board.read("vaultix.dat"), SYSOP) << c.what;
    }
  }
  SKIP_ROWS_NOT_RUN(not_run);
}

// FAT through FUSE keeps no modes, and refuses to set one: the new file
// then takes the file system's own, and the sweep goes on.
TEST_F(Cause, AFileSystemThatKeepsNoModesIsNoFailure) {
  RunResult result = run(FAULT_DRIVER_PATH, {"--fail", "file_set_mode:1=unsupported"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, COMPLETE);
  EXPECT_EQ(error_output, "");
  EXPECT_EQ(board.read("vaultix.dat"), SYSOP);
  EXPECT_EQ(board.read("vaultix.bak"), DATA);
}

// The cause is what really failed, under the name the sysop sees: a stale
// temporary file's removal, not the name it left taken, and a missing file
// in the capitals of a board copied from DOS.
TEST(RealCause, NamesWhatFailedAsTheBoardSpellsIt) {
  SKIP_WITHOUT_STANDARD_ERROR();
  const std::string users = user_file({"Sysop"});
#ifdef _WIN32
  const int directory_removal = EACCES;
#else
  const int directory_removal = EISDIR;
#endif
  struct Case {
    const char* what;
    std::vector<std::string> files;  // name, then bytes; a name ending in / is a directory
    int status;
    std::string console;
    std::string file;  // named in the cause
    int error;         // the C library's words for it; Windows' own may stand in their place
  } cases[] = {
      {"a directory standing as the new file",
       {"user.bbs", users, "vaultix.dat", DATA, "vaultix.new/", ""},
       5,
       failure(BANK_OUTPUT_TEXT, true),
       "vaultix.new",
       directory_removal},
      // Windows' words, not a plain "Not a regular file", stand there too.
      {"a directory as the data file",
       {"user.bbs", users, "vaultix.dat/", ""},
       2,
       failure(BACKUP_FAILED_TEXT, true),
       "vaultix.dat",
       EISDIR},
      {"no user file on a board in capitals",
       {"VAULTIX.DAT", DATA, "VAULTIX.BAK", OLD},
       3,
       failure(USER_FILE_TEXT, true),
       "USER.BBS",
       ENOENT},
      {"no data file on a board in capitals",
       {"USER.BBS", users},
       2,
       failure(BACKUP_FAILED_TEXT, true),
       "VAULTIX.DAT",
       ENOENT},
  };
  for (const Case& c : cases) {
    ScratchDir board;
    for (std::size_t i = 0; i + 1 < c.files.size(); i += 2) {
      const std::string& name = c.files[i];
      if (name.back() == '/') {
        fs::create_directory(board.path() / name.substr(0, name.size() - 1));
      } else {
        board.write(name, c.files[i + 1]);
      }
    }
    ScratchDir errors;
    RunOptions options;
    options.error_file = errors.file("errors");
    RunResult result = run_tool(VXSWEEP_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.output, banner() + c.console) << c.what;
    const std::string error_output = read_file(errors.file("errors"));
    expect_cause(error_output, c.file, c.error, c.what);
    // Not the name left taken, which a removal that failed would leave.
    EXPECT_EQ(error_output.find("exists"), std::string::npos) << c.what;
    // Nor the removal's words for a directory, which the create's failure
    // must not hide behind.
    EXPECT_EQ(error_output.find("Not a regular file"), std::string::npos) << c.what;
  }
}

// The data file and the backup as one file, by a link either way, a link to
// a link, or a second name: removing the backup would remove the data.  The
// run refuses, and every link and file stays as it was.
TEST(LinkedBackup, IsRefusedAndTouchesNothing) {
  if (!host_keeps_files_apart()) GTEST_SKIP() << "DOS has no links, nor any way to tell two names one file";
  using Layout = void (*)(const fs::path& board);
  struct Case {
    const char* what;
    bool symbolic;
    Layout make;
  } cases[] = {
      {"the data file a link to the backup", true,
       [](const fs::path& board) { fs::create_symlink("vaultix.bak", board / "vaultix.dat"); }},
      {"the data file a link to a link to the backup", true,
       [](const fs::path& board) {
         fs::create_symlink("vaultix.bak", board / "current");
         fs::create_symlink("current", board / "vaultix.dat");
       }},
      {"the data file a link to the backup by its full path", true,
       [](const fs::path& board) { fs::create_symlink(board / "vaultix.bak", board / "vaultix.dat"); }},
      {"the backup a link to the data file", true,
       [](const fs::path& board) {
         fs::rename(board / "vaultix.bak", board / "vaultix.dat");
         fs::create_symlink("vaultix.dat", board / "vaultix.bak");
       }},
      {"one file under both names", false,
       [](const fs::path& board) { fs::create_hard_link(board / "vaultix.bak", board / "vaultix.dat"); }},
  };
  RowsNotRun not_run;
  for (const Case& c : cases) {
    if (c.symbolic && !host_lets_tests_make_links()) {
      not_run.add(c.what, "making a symbolic link needs a privilege here");
      continue;
    }
    ScratchDir board;
    board.write("user.bbs", user_file({"Sysop"}));
    board.write("vaultix.bak", DATA);
    c.make(board.path());
    // Each name with where it leads and what it holds.
    auto layout = [&] {
      std::string text = board.snapshot();
      for (const fs::directory_entry& entry : fs::directory_iterator(board.path())) {
        if (entry.is_symlink())
          text += entry.path().filename().string() + " -> " + fs::read_symlink(entry).string() + "\n";
      }
      return text + std::to_string(fs::hard_link_count(board.path() / "user.bbs"));
    };
    const std::string before = layout();
    ScratchDir errors;
    RunOptions options;
    options.error_file = errors.file("errors");
    RunResult result = run_tool(VXSWEEP_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true)) << c.what;
    EXPECT_EQ(layout(), before) << c.what;
    EXPECT_EQ(read_file(board.file("vaultix.dat")), DATA) << c.what;
    EXPECT_EQ(read_file(errors.file("errors")), error_line("vxsweep: vaultix.bak: Is the data file itself")) << c.what;
  }
  SKIP_ROWS_NOT_RUN(not_run);
}

// Standard output appended to one of the board's files would put the run's
// every byte into the board's data, and appended to the backup as it is
// read, feed it for ever.  The run refuses before anything is touched, and
// writes not a byte there.
TEST(OutputIntoTheBoard, IsRefusedWithNothingWritten) {
  if (!host_keeps_files_apart()) GTEST_SKIP() << "DOS tells no open file's identity, so it cannot see this";
  const std::string users = user_file({"Sysop"});
  struct Case {
    const char* what;
    const char* output;  // the board's file, or a link to it outside
    const char* named;
    bool through_link = false;
    const char* fault = nullptr;
  } cases[] = {
      {"the data file", "VAULTIX.DAT", "VAULTIX.DAT"},
      {"the backup", "VAULTIX.BAK", "VAULTIX.BAK"},
      {"the user file", "USER.BBS", "USER.BBS"},
      {"the backup through a link elsewhere", "VAULTIX.BAK", "VAULTIX.BAK", true},
      // Which a run removes before it makes its own: the report would go
      // into a file nobody can find.
      {"the temporary file a killed run left", "VAULTIX.NEW", "VAULTIX.NEW"},
      {"the data file while another run holds the board", "VAULTIX.DAT", "VAULTIX.DAT", false, "directory_lock:1=busy"},
  };
  RowsNotRun not_run;
  for (const Case& c : cases) {
    if (c.through_link && !host_lets_tests_make_links()) {
      not_run.add(c.what, "making a symbolic link needs a privilege here");
      continue;
    }
    ScratchDir board;
    board.write("USER.BBS", users);
    board.write("VAULTIX.DAT", DATA);
    board.write("VAULTIX.BAK", OLD);
    if (std::string(c.output) == "VAULTIX.NEW") board.write("VAULTIX.NEW", "");
    const std::string before = board.snapshot();
    ScratchDir outside;
    RunOptions options;
    options.output_file = board.file(c.output);
    if (c.through_link) {
      fs::create_symlink(board.path() / c.output, outside.path() / "log");
      options.output_file = outside.file("log");
    }
    options.append_output = true;
    options.error_file = outside.file("errors");
    if (c.fault != nullptr) options.arguments = {"--fail", c.fault};
    RunResult result = run_tool(c.fault != nullptr ? FAULT_DRIVER_PATH : VXSWEEP_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(board.snapshot(), before) << c.what;
    EXPECT_EQ(read_file(outside.file("errors")),
              error_line("vxsweep: " + std::string(c.named) + ": Standard output is this file"))
        << c.what;
  }
  SKIP_ROWS_NOT_RUN(not_run);
}

// A named pipe, where the host has them.
void make_pipe(const fs::path& path) {
#ifdef _WIN32
  ADD_FAILURE() << "no named pipes in a directory here: " << path.string();
#else
  ASSERT_EQ(mkfifo(path.string().c_str(), 0644), 0);
#endif
}

// Opening a pipe would wait for a writer that never comes, and a device can
// be read for ever: the run must end at once, with the data whole in the
// backup and no temporary file.
TEST(UserFileKind, WhatIsNoPlainFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    bool posix_only;
    void (*make)(const fs::path& user_file);
  } cases[] = {
      {"a directory", false, [](const fs::path& path) { fs::create_directory(path); }},
      {"a pipe", true, make_pipe},
      {"a device that never ends", true, [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
  };
  // DOSBox would wait on a pipe for ever, and its standard error is lost;
  // Windows has neither pipes nor devices in a directory.
  RowsNotRun not_run;
  for (const Case& c : cases) {
    if (c.posix_only && !host_has_posix_means()) {
      not_run.add(c.what, "needs a POSIX host");
      continue;
    }
    ScratchDir board;
    board.write("vaultix.dat", DATA);
    c.make(board.path() / "user.bbs");
    RunOptions options;
    ScratchDir errors;
    options.error_file = errors.file("errors");
    RunResult result = run_tool(VXSWEEP_PATH, board.path().string(), options);
    EXPECT_EQ(result.status, 3) << c.what;
    EXPECT_EQ(result.output, banner() + failure(USER_FILE_TEXT, true)) << c.what;
    EXPECT_EQ(board.listing(), sorted_lines({"user.bbs", "vaultix.bak", as_listed(FAILED_RUN_NAME)})) << c.what;
    EXPECT_EQ(board.read("vaultix.bak"), DATA) << c.what;
    if (!host_shows_standard_error()) {
      not_run.add(std::string("the cause on standard error of ") + c.what,
                  "DOS gives standard error to the screen alone");
      continue;
    }
    EXPECT_EQ(read_file(errors.file("errors")).substr(0, 19), "vxsweep: user.bbs: ") << c.what;
  }
  SKIP_ROWS_NOT_RUN(not_run);
}

}  // namespace
