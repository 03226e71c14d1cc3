// The tool's look-ups alone, over user files of 1,000 to 1,000,000 records:
// reading every key into the table, answering batches of bank lines from
// it (half of them naming a user), and one scan of the file for a block of
// bank lines, as the fallback makes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datafiles/bank_file.h"
#include "datafiles/line_block.h"
#include "datafiles/user_file.h"
#include "datafiles/user_keys.h"

namespace {

// 7919 and 1,000,003 share no factor, so each i below 1,000,003 gets a number of its own and no
// two records of a file share a name, though the numbers come out of order: record 1 is "User
// Number 7919", and record 127, from 1,005,713, is "User Number 5710".
std::string name_of(long i) { return "User Number " + std::to_string(i * 7919 % 1000003); }

std::string user_file_path(long records) {
  std::string path = (std::filesystem::temp_directory_path() / ("look_up_bench_" + std::to_string(records))).string();
  // A file left by an earlier run is used again on the strength of its name, so after a change to
  // name_of or to the record's layout the old files must be deleted.
  if (std::filesystem::exists(path)) return path;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  char record[USER_RECORD_SIZE];
  for (long i = 0; i < records; ++i) {
    std::memset(record, 'x', sizeof record);
    const std::string name = name_of(i);
    // The one byte more is the NUL, which ends the name before the x filler.
    std::memcpy(record, name.c_str(), name.size() + 1);
    std::fwrite(record, sizeof record, 1, file);
  }
  std::fclose(file);
  return path;
}

// Lines naming every other user, and as many naming nobody.
std::vector<BankLine> bank_lines(long users, std::size_t count) {
  std::vector<BankLine> lines(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = i % 2 == 0 ? name_of(static_cast<long>(i / 2) % users) : "Gone Away " + std::to_string(i);
    text.resize(NAME_KEY_LENGTH, ' ');
    text += "     12345  2026-12-01\n";
    lines[i].length = text.size();
    lines[i].ends_line = true;
    std::memcpy(lines[i].text, text.data(), text.size());
  }
  return lines;
}

UserKeys keys;
LineBlock block;

// Reads every key of the user file into `keys`: false where it cannot.
bool read_every_key(UserFile& users) {
  KeysRead read = KeysRead::PART;
  return users.read_keys(keys.sink(), 0, &read).ok() && read == KeysRead::WHOLE;
}

void BM_read_keys(benchmark::State& state) {
  const long records = state.range(0);
  const auto users = std::make_unique<UserFile>();
  for (auto _ : state) {
    if (!users->open(user_file_path(records).c_str()).ok() || !keys.reserve(records) || !read_every_key(*users)) {
      state.SkipWithError("cannot read the user file");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<long>(state.iterations()) * records);
}

void BM_find_in_keys(benchmark::State& state) {
  const long records = state.range(0);
  const auto users = std::make_unique<UserFile>();
  if (!users->open(user_file_path(records).c_str()).ok() || !keys.reserve(records) || !read_every_key(*users)) {
    state.SkipWithError("cannot read the user file");
    return;
  }
  const std::vector<BankLine> lines = bank_lines(records, 65536);
  std::vector<KeyText> line_keys;
  for (const BankLine& line : lines) line_keys.push_back(line_key(line));
  bool found[LOOK_UP_BATCH];
  std::size_t next = 0;
  for (auto _ : state) {
    keys.find(&line_keys[next], LOOK_UP_BATCH, found);
    benchmark::DoNotOptimize(found);
    next = (next + LOOK_UP_BATCH) % line_keys.size();
  }
  state.SetItemsProcessed(static_cast<long>(state.iterations() * LOOK_UP_BATCH));
}

void BM_scan_for_block(benchmark::State& state) {
  const long records = state.range(0);
  const auto users = std::make_unique<UserFile>();
  if (!users->open(user_file_path(records).c_str()).ok()) {
    state.SkipWithError("cannot open the user file");
    return;
  }
  const std::vector<BankLine> lines = bank_lines(records, BLOCK_LINES);
  block.reserve(LOOK_UP_CEILING);
  for (auto _ : state) {
    block.clear();
    // A million lines of this length are more text than a block holds.
    for (std::size_t i = 0; i < lines.size() && block.has_room(); ++i) block.add(lines[i]);
    benchmark::DoNotOptimize(users->find_lines(block.sink()));
  }
  state.SetBytesProcessed(static_cast<long>(state.iterations()) * records * static_cast<long>(USER_RECORD_SIZE));
}

}  // namespace

BENCHMARK(BM_read_keys)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_in_keys)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_scan_for_block)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
