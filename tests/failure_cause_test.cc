// Beside the report that a sysop's scripts know, a failed run says why on
// standard error: the file as it stands on the disk, and the host's own
// words.  And a user file that is no plain file is refused at once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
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

// A line on standard error as the host ends it.
std::string error_line(const std::string& text) {
#ifdef _WIN32
  return text + "\r\n";
#else
  return text + "\n";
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
  };
  for (const Case& c : cases) {
    SetUp();
    board.remove("vaultix.bak");
    RunResult result = run(FAULT_DRIVER_PATH, {"--fail", c.fault});
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.output, banner() + c.console) << c.what;
    EXPECT_EQ(error_output, error_line(c.errors)) << c.what;
  }
}

// The host's own words, not a plan's: a missing data file, and a file size
// limit under the new file.
TEST_F(Cause, TheHostsOwnWordsReachTheSysop) {
  board.remove("vaultix.dat");
  RunResult result = run(VXSWEEP_PATH);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, banner() + failure(BACKUP_FAILED_TEXT, true));
  const std::string prefix = "vxsweep: vaultix.dat: ";
  ASSERT_GT(error_output.size(), prefix.size() + 2);
  EXPECT_EQ(error_output.substr(0, prefix.size()), prefix);
#ifndef _WIN32
  EXPECT_EQ(error_output, error_line(prefix + std::strerror(ENOENT)));
  if (!host_has_posix_means()) return;
  board.write("vaultix.dat", DATA);
  RunOptions options;
  // Short of the kept line, but room for the cause, which goes to a file too.
  options.file_size = 50;
  options.error_file = errors.file("errors");
  result = run_tool(VXSWEEP_PATH, board.path().string(), options);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(read_file(errors.file("errors")), error_line("vxsweep: vaultix.new: " + std::string(std::strerror(EFBIG))));
#endif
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
#ifndef _WIN32
      {"a pipe", true, [](const fs::path& path) { ASSERT_EQ(mkfifo(path.string().c_str(), 0644), 0); }},
      {"a device that never ends", true, [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
#endif
  };
  // DOSBox would wait on a pipe for ever, and its standard error is lost.
  std::string not_run;
  for (const Case& c : cases) {
    if (c.posix_only && !host_has_posix_means()) {
      not_run += std::string(not_run.empty() ? "" : ", ") + c.what;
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
    EXPECT_EQ(board.listing(), "user.bbs\nvaultix.bak\n") << c.what;
    EXPECT_EQ(board.read("vaultix.bak"), DATA) << c.what;
    if (!host_shows_standard_error()) continue;
    EXPECT_EQ(read_file(errors.file("errors")).substr(0, 19), "vxsweep: user.bbs: ") << c.what;
  }
#ifdef _WIN32
  GTEST_SKIP() << "pipes and devices in a directory are POSIX's; the directory row ran";
#endif
  if (!not_run.empty() || !host_shows_standard_error()) {
    GTEST_SKIP() << "the directory row ran, without its standard error; not run, as DOS has none: " << not_run;
  }
}

}  // namespace
