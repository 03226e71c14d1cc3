#include "datafiles/failure_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The byte whose write shows a failure is the first after the small block
// that held the byte the host stopped at.
TEST(WriteFailure, ShowsInTheWriteOfTheByteAfterItsSmallBlock) {
  const struct {
    std::uint64_t stopped_at;
    std::uint64_t shown_by;
  } cases[] = {{0, 512}, {1, 512}, {511, 512}, {512, 1024}, {1023, 1024}, {70000, 70144}};
  for (const auto& c : cases) EXPECT_EQ(write_failure_shown_by(c.stopped_at), c.shown_by) << c.stopped_at;
}

// A writer of small blocks holding `taken` bytes has handed over every whole
// block but the one it holds: a full last block is held until a byte more.
TEST(WriteFailure, SmallBlocksHandOverAllButTheLastBlockHeld) {
  const struct {
    std::uint64_t taken;
    std::uint64_t handed;
  } cases[] = {{0, 0}, {1, 0}, {512, 0}, {513, 512}, {1024, 512}, {1025, 1024}};
  for (const auto& c : cases) EXPECT_EQ(write_handed_by(c.taken), c.handed) << c.taken;
}

TEST(WriteFailure, ShowsAtTheKeptLineThatCarriesThatByteOrAtTheClose) {
  // Lines ending at these offsets, the first starting at 100.
  const std::vector<std::uint64_t> ends = {300, 512, 513, 900, 1500, 1600};
  const struct {
    const char* what;
    std::uint64_t stopped_at;
    std::size_t line;
  } cases[] = {
      {"the first block: its next byte, 512, is the third line's", 100, 2},
      {"a line that ends just at the block's end carries none of the next", 511, 2},
      {"the second block: 1024 lies in the fifth line", 600, 4},
      {"the third block: 1536 in the last", 1100, 5},
      {"the last block: no line carries 2048, the close shows it", 1599, ends.size()},
      {"a sync after every byte", 1600, ends.size()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_showing_write_failure(ends.data(), ends.size(), c.stopped_at), c.line) << c.what;
  }
  EXPECT_EQ(line_showing_write_failure(nullptr, 0, 0), 0u) << "no lines: the close";
}

// A rescan reads whole buffers: a failure part-way through one leaves it
// unread.
TEST(UserFileFailure, LeavesTheRecordsOfTheWholeBuffersBeforeIt) {
  constexpr std::size_t RECORD = 460;
  constexpr std::size_t BUFFER = 4 * RECORD;
  const struct {
    std::uint64_t stopped_at;
    std::uint64_t records;
  } cases[] = {{0, 0}, {RECORD, 0}, {BUFFER - 1, 0}, {BUFFER, 4}, {BUFFER + 3 * RECORD, 4}, {5 * BUFFER, 20}};
  for (const auto& c : cases) EXPECT_EQ(records_read_before(c.stopped_at, BUFFER, RECORD), c.records) << c.stopped_at;
}

}  // namespace
