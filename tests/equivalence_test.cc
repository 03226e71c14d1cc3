// Whole runs of the built vxsweep against a sweep made line by line: every
// line's key asked of the user file from its first record, the new data
// file handed over 512 bytes at a time.  Whichever way the tool answers a
// board (the table of the users' keys, or blocks of bank lines each a scan
// of the user file) and however large its blocks, the console bytes, the
// exit status and the files must be that sweep's, failures included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "board.h"
#include "datafiles/bank_file.h"
#include "datafiles/line_block.h"
#include "datafiles/look_up_side.h"
#include "datafiles/user_file.h"
#include "datafiles/user_keys.h"
#include "run_tool.h"
#include "scratch.h"
#include "sweep_model.h"

namespace {

using Limits = LineByLineLimits;
using Outcome = LineByLineRun;

Outcome line_by_line(const std::string& users, const std::string& backup, const Limits& limits) {
  return sweep_line_by_line(users, backup, limits);
}

// A board of `users` users, numbered, and `lines` bank lines of every kind:
// kept in any case, purged, short, empty, long, with NULs and stray CRs,
// and some users twice.
void set_up_board(const ScratchDir& board, std::size_t users, std::size_t lines, std::size_t long_line_length) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < users; ++i) names.push_back("User " + std::to_string(i * 7 % (users + 3)));
  // Names at the edges of a key: of every length about its last word, past
  // its 35 bytes, ending in blanks, empty, and with bytes no fold touches.
  const std::string long_name = "Longer than the name column's thirty-five";
  const std::vector<std::string> edges = {long_name.substr(0, 32),
                                          long_name.substr(0, 33),
                                          long_name.substr(0, 34),
                                          long_name.substr(0, 35),
                                          long_name,
                                          "Trailing blanks  ",
                                          "",
                                          "\xc4rger",
                                          "Tab"};
  names.insert(names.begin() + static_cast<std::ptrdiff_t>(users / 2), edges.begin(), edges.end());
  // A last piece shorter than a record, which is no user.
  board.write("user.bbs", user_file(names) + user_record("Piece").substr(0, 300));
  std::string bank;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string name = "user " + std::to_string(i * 13 % (users + users / 4 + 1));
    const std::string data = std::string(i % 29, '0' + static_cast<char>(i % 10));
    switch (i % 16) {
      case 3: bank += "short line\r\n"; break;
      case 7: bank += "\r\n"; break;
      case 9: bank += bank_line(name, std::string(long_line_length, 'L')); break;
      case 11: bank += bank_line(name, std::string("nul\0byte", 8)); break;
      case 12: bank += key(name) + "stray\rCR\r\n"; break;
      case 14: bank += bank_line("PIECE", data); break;
      default: bank += bank_line(i % 3 == 0 ? "USER " + std::to_string(i % users) : name, data); break;
    }
  }
  for (const std::string& edge : edges) {
    std::string upper = edge;
    for (char& c : upper) c = static_cast<char>(ascii_upper(c));
    bank += bank_line(upper, "kept") + bank_line(edge + "x", "other") + bank_line(edge + "\t", "tab");
  }
  bank += bank_line("\xe4rger", "not folded") + bank_line(long_name.substr(0, 34) + "X", "last byte");
  board.write("vaultix.dat", bank);
}

void expect_run(const ScratchDir& board, const RunResult& result, const Outcome& expected, const std::string& what) {
  EXPECT_EQ(result.status, expected.status) << what;
  ASSERT_EQ(result.output.size(), expected.console.size()) << what;
  EXPECT_TRUE(result.output == expected.console)
      << what << ": first difference at byte "
      << std::mismatch(result.output.begin(), result.output.end(), expected.console.begin()).first -
             result.output.begin();
  if (expected.status == 0) {
    EXPECT_TRUE(board.read("vaultix.dat") == expected.data) << what;
  } else {
    EXPECT_FALSE(board.exists("vaultix.dat")) << what;
    EXPECT_FALSE(board.exists("vaultix.new")) << what;
  }
}

// Runs the tool behind the fault host, the board restored first.
RunResult run_on(const ScratchDir& board, const std::string& data, const std::vector<std::string>& arguments,
                 long file_size = 0) {
  board.write("vaultix.dat", data);
  board.remove("vaultix.bak");
  RunOptions options;
  options.arguments = arguments;
  options.file_size = file_size;
  // A DOS program runs without the driver, and only without a plan.
  return run_tool(host_runs_fault_plans() ? FAULT_DRIVER_PATH : VXSWEEP_PATH, board.path().string(), options);
}

// Boards that the tool answers each way: a backup larger than the table of
// the users' keys takes the table, a smaller one a single block, and users
// past the ceiling take the table a part at a time, with a pass over the
// backup for each part.  The ceiling of a usual build holds those users: a
// build with a lower VXSWEEP_LOOK_UP_CEILING runs that board.  Blocks of lines
// that the user file streams past more than once serve where the parts are
// refused their memory, below.
struct Shape {
  const char* what;
  std::size_t users;
  std::size_t lines;
  LookUpSide side;
  const char* name;
};
const Shape SHAPES[] = {
    {"the table of keys", 1500, 6000, LookUpSide::KEYS, "Keys"},
    {"one block of lines", 1500, 400, LookUpSide::BLOCKS, "OneBlock"},
    {"the keys in parts", 1500, 3 * BLOCK_LINES + 7, LookUpSide::KEYS_IN_PARTS, "KeysInParts"},
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

// A DOS program holds the keys in the memory DOS has past its segment, as
// much as DOSBox gives it; any other build in its own.
bool keys_fit(std::size_t users) {
#ifdef VXSWEEP_DOS_FAR_PARAGRAPHS
  return UserKeys::fits_in(users, 16 * std::uint64_t{VXSWEEP_DOS_FAR_PARAGRAPHS});
#else
  return UserKeys::fits(users);
#endif
}

LookUpSide side_taken(const ScratchDir& board) {
  const std::uint64_t user_bytes = std::filesystem::file_size(board.path() / "user.bbs");
  const std::uint64_t backup_bytes = std::filesystem::file_size(board.path() / "vaultix.dat");
  const std::uint64_t records = user_bytes / USER_RECORD_SIZE;
#ifdef VXSWEEP_DOS_FAR_PARAGRAPHS
  const KeyTable table{keys_fit(records), UserKeys::memory_for(records),
                       UserKeys::most_in(16 * std::uint64_t{VXSWEEP_DOS_FAR_PARAGRAPHS})};
#else
  const KeyTable table = key_table_for(records);
#endif
  return look_up_side(table, user_bytes, backup_bytes);
}

class Equivalence : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    const bool many_blocks = GetParam().lines > BLOCK_LINES;
    if (GetParam().side == LookUpSide::BLOCKS && many_blocks) {
      GTEST_SKIP() << "a block of this build's ceiling holds fewer than " << GetParam().lines << " lines";
    }
    if (GetParam().side == LookUpSide::KEYS_IN_PARTS && keys_fit(GetParam().users)) {
      GTEST_SKIP() << "the keys of " << GetParam().users << " users fit this build's ceiling";
    }
    if (GetParam().side == LookUpSide::KEYS && !keys_fit(GetParam().users)) {
      GTEST_SKIP() << "the keys of " << GetParam().users << " users do not fit this build's ceiling";
    }
    // Lines longer than a block's piece in the board of many blocks.
    set_up_board(board, GetParam().users, GetParam().lines, many_blocks ? 3000 : 300);
    data = board.read("vaultix.dat");
    users = board.read("user.bbs");
    ASSERT_EQ(side_taken(board), GetParam().side) << "the board no longer takes the way it is for";
  }

  ScratchDir board;
  std::string data;
  std::string users;
};

TEST_P(Equivalence, CompleteRun) {
  expect_run(board, run_on(board, data, {}), line_by_line(users, data, {}), "complete");
}

// A user file whose reads fail after some whole buffers: the run fails at
// the first line whose user is not in them, where a rescan would have met
// the failing read.
TEST_P(Equivalence, UserFileFailingPartWay) {
  SKIP_WITHOUT_FAULT_PLANS();
  const auto buffers =
      static_cast<std::size_t>(std::filesystem::file_size(board.path() / "user.bbs") / USER_SCAN_BUFFER_SIZE);
  for (std::size_t read = 0; read <= buffers; ++read) {
    Limits limits;
    limits.user_buffers = read;
    const RunResult result = run_on(board, data, {"--fail", "file_read@user.bbs:" + std::to_string(read + 1)});
    expect_run(board, result, line_by_line(users, data, limits), std::to_string(read) + " buffers read");
  }
}

// The look-up refused the memory it asked for: the whole table's falls back
// to parts, the parts' to blocks of lines, and a block's to the small block
// the run holds of its own, in more scans.  Every way the run is the same as
// ever.
TEST_P(Equivalence, LookUpRefusedItsMemory) {
  SKIP_WITHOUT_FAULT_PLANS();
  // The run's own memory is the first taken.
  for (const char* refused : {"memory_take:2", "memory_take:3", "memory_take:4"}) {
    expect_run(board, run_on(board, data, {"--fail", refused}), line_by_line(users, data, {}), refused);
  }
}

TEST_P(Equivalence, BackupFailingPartWay) {
  SKIP_WITHOUT_FAULT_PLANS();
  for (std::size_t read : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    if (read * READ_BUFFER_SIZE >= data.size()) continue;
    Limits limits;
    limits.backup_reads = read;
    const RunResult result = run_on(board, data, {"--fail", "file_read@vaultix.bak:" + std::to_string(read + 1)});
    expect_run(board, result, line_by_line(users, data, limits), std::to_string(read) + " reads of the backup");
  }
}

// A disk full at byte after byte of the new data file, made by a file size
// limit: every failure shows at the line where 512-byte blocks showed it.
TEST_P(Equivalence, FullDiskAtAnyByte) {
  if (!host_has_posix_means()) GTEST_SKIP() << "needs resource limits";
  ASSERT_EQ(run_on(board, data, {}).status, 0);
  const std::size_t kept = board.read("vaultix.dat").size();
  // A limit of 0 is none.
  for (std::size_t disk = 1; disk < kept + 2 * STREAM_BUFFER_SIZE; disk += kept / 37 + 1) {
    Limits limits;
    limits.disk = disk;
    const RunResult result = run_on(board, data, {}, static_cast<long>(disk));
    expect_run(board, result, line_by_line(users, data, limits), "a disk of " + std::to_string(disk) + " bytes");
  }
}

// A few kept lines and then only purged ones: the console's blocks fill long
// before the data's, and a full disk found as the console lets its text go
// still shows at the kept line where it always did, the text past it
// dropped; at the last line, too.
TEST(FullDisk, FoundWhileTheConsoleHoldsItsText) {
  if (!host_has_posix_means()) GTEST_SKIP() << "needs resource limits";
  ScratchDir board;
  const std::string users = user_file({"Sysop"});
  board.write("user.bbs", users);
  std::string data;
  for (int i = 0; i < 20; ++i) data += bank_line("Sysop", std::string(40, 'k'));
  for (int i = 0; i < 3000; ++i) data += bank_line("Gone Away " + std::to_string(i), "x");
  const std::string last_kept = data + bank_line("SYSOP", std::string(40, 'e'));
  for (const std::string& bank : {data, last_kept}) {
    for (std::size_t disk : {1, 100, 511, 512, 600, 1100, 1579, 1580, 1581}) {
      Limits limits;
      limits.disk = disk;
      const RunResult result = run_on(board, bank, {}, static_cast<long>(disk));
      expect_run(board, result, line_by_line(users, bank, limits), "a disk of " + std::to_string(disk) + " bytes");
    }
  }
}

// A build whose look-up holds the keys in parts runs those rows beside a
// usual one, which leaves them to it; it runs nothing else.
std::vector<Shape> shapes_of_this_build() {
  std::vector<Shape> shapes;
  for (const Shape& shape : SHAPES) {
#if defined(VXSWEEP_PARTS_ELSEWHERE)
    if (shape.side == LookUpSide::KEYS_IN_PARTS) continue;
#elif defined(VXSWEEP_PARTS_ONLY)
    if (shape.side != LookUpSide::KEYS_IN_PARTS) continue;
#endif
    shapes.push_back(shape);
  }
  return shapes;
}

INSTANTIATE_TEST_SUITE_P(EachWay, Equivalence, ::testing::ValuesIn(shapes_of_this_build()),
                         [](const ::testing::TestParamInfo<Shape>& shape) { return std::string(shape.param.name); });

}  // namespace
