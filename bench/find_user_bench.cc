// find_user alone, over user files of 100 to 100,000 records: a name that is
// not there (the whole file) and one in the middle.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "datafiles/user_file.h"

namespace {

// Builds user files once in the temporary directory, then times look-ups in them, with opening and
// closing left outside the timed loop. A file is reused whenever its path exists, so after a
// change to the record layout the old ones must be deleted. Bytes after each name's NUL are
// filler.
std::string user_file_path(long records) {
  std::string path = (std::filesystem::temp_directory_path() / ("find_user_bench_" + std::to_string(records))).string();
  if (std::filesystem::exists(path)) return path;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  char record[USER_RECORD_SIZE];
  for (long i = 0; i < records; ++i) {
    std::memset(record, 'x', sizeof record);
    int length = std::snprintf(record, NAME_KEY_LENGTH, "User %ld", i);
    record[length] = '\0';
    std::fwrite(record, sizeof record, 1, file);
  }
  std::fclose(file);
  return path;
}

// The name must fit in NAME_KEY_LENGTH, as the copy has no bound of its own.
NameKey padded_key(const std::string& name) {
  NameKey key;
  std::memset(key.bytes, ' ', NAME_KEY_LENGTH);
  std::memcpy(key.bytes, name.data(), name.size());
  key.length = NAME_KEY_LENGTH;
  return key;
}

UserFile users;

void look_up(benchmark::State& state, const NameKey& key) {
  const long records = state.range(0);
  if (!users.open(user_file_path(records).c_str())) {
    state.SkipWithError("cannot open the user file");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(users.find_user(key));
  users.close();
  // Counts the whole file for each iteration, which suits a name that is absent.
  state.SetBytesProcessed(static_cast<long>(state.iterations()) * records * static_cast<long>(USER_RECORD_SIZE));
}

void BM_find_user_absent(benchmark::State& state) { look_up(state, padded_key("Nobody At All")); }

// With 100 records the key is "USER 50" against a stored "User 50", so the hit relies on case
// being ignored. The scan ends about halfway, hence the halved byte count, set after look_up has
// stored the full one.
void BM_find_user_middle(benchmark::State& state) {
  look_up(state, padded_key("USER " + std::to_string(state.range(0) / 2)));
  state.SetBytesProcessed(state.bytes_processed() / 2);
}

}  // namespace

BENCHMARK(BM_find_user_absent)->RangeMultiplier(10)->Range(100, 100000);
BENCHMARK(BM_find_user_middle)->RangeMultiplier(10)->Range(100, 100000);
