// Inputs far larger than a board's: what only their size can show.  What
// the look-up answers for each kind of record and line is tested at small
// size beside the user file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "board.h"
#include "datafiles/line_marks.h"
#include "datafiles/user_file.h"
#include "datafiles/user_keys.h"
#include "run_tool.h"
#include "scratch.h"

namespace {

RunResult sweep(const ScratchDir& board) { return run_tool(VXSWEEP_PATH, board.path().string(), {}); }

// A user file of `records` records, of which only the first and the last
// few are written: the rest is a hole, read as NULs, so that no disk is
// needed for it.  Those records have empty names.
void write_sparse_user_file(const ScratchDir& board, long records) {
  std::ofstream out(board.file("user.bbs"), std::ios::binary);
  out << user_file({"First User", "Second User"});
  // Writing past the end leaves the hole.
  out.seekp(static_cast<std::streamoff>(records - 1) * USER_RECORD_SIZE);
  out << user_record("Last User");
  ASSERT_TRUE(out.good());
}

// Three bank lines are the smaller side: they are held, and the user file
// streams past once, so a million users cost no more memory than a thousand.
TEST(LargeInput, MillionUsersAndThreeLinesTakeTheMemoryOfTheLines) {
  const std::string lines = bank_line("LAST USER", " 1") + bank_line("Nobody", " 2") + bank_line("first user", " 3");
  long peaks[2] = {0, 0};
  int i = 0;
  for (long records : {1000L, 1000000L}) {
    ScratchDir board;
    write_sparse_user_file(board, records);
    board.write("vaultix.dat", lines);
    RunResult result = sweep(board);
    EXPECT_EQ(result.status, 0) << records;
    EXPECT_EQ(result.output, banner() + checking(key("LAST USER")) + checking(key("Nobody")) + purged(key("Nobody")) +
                                 checking(key("first user")) + closing())
        << records;
    EXPECT_EQ(board.read("vaultix.dat"), bank_line("LAST USER", " 1") + bank_line("first user", " 3")) << records;
    peaks[i++] = result.peak_kib;
  }
  if (!host_tells_program_memory()) GTEST_SKIP() << "the sweeps ran; DOSBox tells only its own memory";
  EXPECT_LE(peaks[1] - peaks[0], 1024) << peaks[0] << " KiB against " << peaks[1] << " KiB";
}

// Twice as many users as one table of keys is counted to hold: they go a
// part at a time, a pass over the backup for each, and a line found by an
// earlier part is kept as one found by the last, whole or read in pieces.
// Lines of members from all over the file show that every record was read
// in some part, wherever the parts and the reads divide it.  More lines than
// the marks hold go in chunks, each marked by every part in turn: the
// second board's lines take two and a bit, wherever a chunk ends.
TEST(LargeInput, UsersPastOneTableSweepTheSame) {
#ifdef VXSWEEP_DOS_FAR_PARAGRAPHS
  const std::uint64_t table = UserKeys::most_in(16 * std::uint64_t{VXSWEEP_DOS_FAR_PARAGRAPHS});
#else
  const std::uint64_t table = UserKeys::most_records();
#endif
  if (table > 100000) GTEST_SKIP() << "a table of this build holds " << table << " users, too many to make here";
  // Names of 19 letters: a DOS table holds more of them than it counts on,
  // but fewer than twice as many.
  std::vector<std::string> names = {"First User", "Second User"};
  while (names.size() + 1 < 2 * table) names.push_back("Member Number " + std::to_string(names.size()));
  names.push_back("Last User");
  const std::string users = user_file(names);
  struct Line {
    std::string name;
    std::string data;
    bool kept;
  };
  const Line kinds[] = {
      {"FIRST USER", " 1", true},
      {"Nobody", " 2", false},
      {"last user", " 3", true},
      {"Second User", std::string(300, 'p'), true},
      {"Gone Away", std::string(300, 'g'), false},
  };
  const std::size_t chunk = MARKS_CEILING * 8;
  for (std::size_t lines : {std::size_t{3600}, 2 * chunk + 2999}) {
    if (lines > 200000) {
      std::cout << "[ SKIPPED  ] a chunk of this build holds " << chunk << " lines, too many to make here\n";
      continue;
    }
    std::string data;
    std::string kept;
    std::string output = banner();
    for (std::size_t i = 0; i < lines; ++i) {
      const std::string member = "MEMBER NUMBER " + std::to_string(2 + i * 7919 % (names.size() - 3));
      const Line spread = {member, " 4", true};
      const Line& line = i % 6 == 5 ? spread : kinds[i % 6];
      data += bank_line(line.name, line.data);
      if (line.kept) kept += bank_line(line.name, line.data);
      output += checking(key(line.name)) + (line.kept ? "" : purged(key(line.name)));
    }
    ScratchDir board;
    board.write("user.bbs", users);
    board.write("vaultix.dat", data);
    RunResult result = sweep(board);
    EXPECT_EQ(result.status, 0) << lines;
    EXPECT_TRUE(result.output == output + closing()) << lines;
    EXPECT_TRUE(board.read("vaultix.dat") == kept) << lines;
    EXPECT_TRUE(board.read("vaultix.bak") == data) << lines;
  }
}

// Past 2 GiB a 32-bit host needs 64-bit file offsets even to open the file.
TEST(LargeInput, UserFileOverTwoGibibytes) {
  ScratchDir board;
  const long records = static_cast<long>((std::int64_t{2048} << 20) / USER_RECORD_SIZE + 2);
  write_sparse_user_file(board, records);
  ASSERT_GT(std::filesystem::file_size(board.path() / "user.bbs"), std::uintmax_t{2048} << 20);
  board.write("vaultix.dat", bank_line("Last User", " 1") + bank_line("Second User", " 2"));
  RunResult result = sweep(board);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, banner() + checking(key("Last User")) + checking(key("Second User")) + closing());
  EXPECT_EQ(board.read("vaultix.dat"), bank_line("Last User", " 1") + bank_line("Second User", " 2"));
}

TEST(LargeInput, HundredThousandLines) {
  ScratchDir board;
  board.write("user.bbs", user_file({"Sysop", "Mary Jones"}));
  std::string data;
  std::string kept;
  for (int i = 0; i < 100000; ++i) {
    std::string line = bank_line(i % 3 == 0 ? "Sysop" : i % 3 == 1 ? "Gone Away" : "MARY JONES", std::to_string(i));
    data += line;
    if (i % 3 != 1) kept += line;
  }
  board.write("vaultix.dat", data);
  RunResult result = sweep(board);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(board.read("vaultix.dat"), kept);
  EXPECT_EQ(board.read("vaultix.bak"), data);
}

TEST(LargeInput, TenMegabyteLines) {
  ScratchDir board;
  board.write("user.bbs", user_file({"Sysop"}));
  const std::string kept = key("Sysop") + std::string(10 << 20, 'k') + "\r\n";
  const std::string dropped = key("Gone Away") + std::string(10 << 20, 'd') + "\r\n";
  board.write("vaultix.dat", dropped + kept + dropped);
  RunResult result = sweep(board);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, banner() + checking(key("Gone Away")) + purged(key("Gone Away")) + checking(key("Sysop")) +
                               checking(key("Gone Away")) + purged(key("Gone Away")) + closing());
  EXPECT_TRUE(board.read("vaultix.dat") == kept);
}

// A board whose look-up the host refuses memory sweeps as one that had it:
// the keys refused a table for them all go in parts, and a block refused
// its memory holds fewer lines, in more passes over the user file.
TEST(LargeInput, LookUpRefusedItsMemorySweepsTheSame) {
  SKIP_WITHOUT_FAULT_PLANS();
  struct Case {
    const char* what;
    std::size_t users;
    int lines;
  } cases[] = {
      {"the users' keys", 3, 3000},
      {"a block of lines", 2000, 1000},
  };
  for (const Case& c : cases) {
    ScratchDir board;
    board.write("user.bbs", numbered_users(c.users));
    std::string data;
    for (int i = 0; i < c.lines; ++i) data += bank_line("User " + std::to_string(i % (2 * c.users)), "  42");
    board.write("vaultix.dat", data);
    ScratchDir refused;
    refused.write("user.bbs", numbered_users(c.users));
    refused.write("vaultix.dat", data);
    const RunResult expected = sweep(board);
    ASSERT_EQ(expected.status, 0) << c.what;
    RunOptions options;
    // The run's own memory is the first taken, the look-up's the second.
    options.arguments = {"--fail", "memory_take:2=nomemory"};
    const RunResult result = run_tool(FAULT_DRIVER_PATH, refused.path().string(), options);
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.output, expected.output) << c.what;
    EXPECT_EQ(refused.read("vaultix.dat"), board.read("vaultix.dat")) << c.what;
  }
}

// The memory a small board takes is sized to it: nothing held in reserve
// for a board of a million lines.
TEST(LargeInput, SmallBoardSweepsInASmallAddressSpace) {
#if defined(VXSWEEP_EMULATOR) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the emulator or the sanitizer takes the address space itself";
#else
  if (!host_has_posix_means()) GTEST_SKIP() << "no address space limit on this host";
  ScratchDir board;
  board.write("user.bbs", user_file({"Sysop"}));
  board.write("vaultix.dat", bank_line("Sysop", " 1") + bank_line("Gone Away", " 2"));
  RunOptions options;
  options.address_space = 16L << 20;
  const RunResult result = run_tool(VXSWEEP_PATH, board.path().string(), options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            banner() + checking(key("Sysop")) + checking(key("Gone Away")) + purged(key("Gone Away")) + closing());
  EXPECT_EQ(board.read("vaultix.dat"), bank_line("Sysop", " 1"));
#endif
}

}  // namespace
