// Where a failure of the new data file shows, and what the console has shown
// by then, driven line by line through the output alone.
#include "app/sweep_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "app/console.h"
#include "board.h"
#include "memory_host.h"

namespace {

// 40 kept lines as the reader delivers them, each 60 bytes and an LF: 62
// bytes on the disk.
constexpr int LINES = 40;
constexpr std::size_t ON_DISK = 62;

std::string kept_line(int i) { return key("Sysop") + std::string(25, static_cast<char>('a' + i % 26)) + "\n"; }

// How the output of LINES kept lines ended on a disk of `space` bytes, the
// last step an input's failure or the finish: the failure, whichever call
// met it, and what the console showed.
struct Ended {
  int error = 0;
  // Where the disk stopped taking the file, as the failure tells it.
  std::uint64_t stopped_at = 0;
  std::string shown;
  std::string data;
};

Ended emit_all(std::size_t space, bool input_fails_after_last) {
  MemoryHost host;
  host.write("vaultix.bak", "old");
  platform::File old;
  EXPECT_TRUE(platform::file_open_read("vaultix.bak", &old).ok());
  console_open();
  Ended ended;
  {
    const auto output = std::make_unique<SweepOutput>();
    EXPECT_TRUE(output->create("vaultix.new", old, "vaultix.bak").ok());
    host.set_space(space);
    platform::Status status;
    for (int i = 0; i < LINES && status.ok(); ++i) {
      const std::string line = kept_line(i);
      status = output->emit(KeyText{line.data(), NAME_KEY_LENGTH}, line.data(), line.size(), LineAnswer::FOUND);
    }
    if (status.ok() && input_fails_after_last) {
      status = output->note_input_failure();
    } else if (status.ok()) {
      status = output->finish();
      if (status.ok()) status = output->take_name("vaultix.dat");
    }
    ended.error = status.error;
    ended.stopped_at = status.stopped_at;
    output->discard();
  }
  console_flush();
  (void)platform::file_close(old);
  ended.shown = host.console();
  if (host.exists("vaultix.dat")) ended.data = host.read("vaultix.dat");
  EXPECT_FALSE(host.exists("vaultix.new"));
  return ended;
}

std::string progress_through(int last) {
  std::string progress;
  for (int i = 0; i <= last && i < LINES; ++i) progress += checking(kept_line(i).substr(0, NAME_KEY_LENGTH));
  return progress;
}

// On a disk of `space` bytes, the 512-byte writer's first block that does
// not fit goes out as the line that takes the data past its end is written,
// and the console shows that line's progress last; a last block that fails
// only at close shows after all of it.  A disk with room takes every line.
TEST(SweepOutput, AFullDiskShowsAtTheKeptLineA512ByteWriterMeetsIt) {
  ASSERT_EQ(kept_line(0).size() + 1, ON_DISK);
  const std::size_t total = LINES * ON_DISK;
  struct Case {
    std::size_t space;
    int failed_line;  // the last line shown; LINES for none failed
    bool fails;
  } cases[] = {
      {0, 8, true},     // the first block goes out with the line past 512 bytes
      {511, 8, true},   //
      {512, 16, true},  // one block fits: the second goes out with the line past 1,024
      {1000, 16, true},
      {2047, 33, true},     // the fourth, with the line past 2,048
      {2048, LINES, true},  // the last block, short of 512, fails at close
      {total - 1, LINES, true},
      {total, LINES, false},
  };
  for (const Case& c : cases) {
    const Ended ended = emit_all(c.space, false);
    EXPECT_EQ(ended.error, c.fails ? ENOSPC : 0) << c.space;
    // However late the failure shows, it tells the very byte the disk refused.
    EXPECT_EQ(ended.stopped_at, c.fails ? c.space : 0) << c.space;
    EXPECT_EQ(ended.shown, progress_through(c.failed_line)) << c.space;
    EXPECT_EQ(ended.data.size(), c.fails ? 0 : total) << c.space;
  }
}

// An input that fails after the last line shows after all the progress,
// unless a block the 512-byte writer would have handed the file by then
// failed: that shows first, at its line.
TEST(SweepOutput, AnInputFailureShowsAfterTheProgressUnlessTheFileFailedFirst) {
  const Ended roomy = emit_all(LINES * ON_DISK, true);
  EXPECT_EQ(roomy.error, 0);
  EXPECT_EQ(roomy.shown, progress_through(LINES));
  // The last block, at close, is past what the small blocks had handed.
  const Ended short_at_close = emit_all(2048, true);
  EXPECT_EQ(short_at_close.error, 0);
  EXPECT_EQ(short_at_close.shown, progress_through(LINES));
  const Ended full = emit_all(1000, true);
  EXPECT_EQ(full.error, ENOSPC);
  EXPECT_EQ(full.shown, progress_through(16));
}

}  // namespace
