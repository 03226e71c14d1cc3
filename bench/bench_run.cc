// Times vxsweep against the stdio baseline and the floor on generated boards
// of growing size, alternating the three in every round, and prints medians,
// peak memory, scanning speed and the ratios.
//
//   bench_run VXSWEEP BASELINE FLOOR MAKE_BOARD WORK_DIRECTORY [ROUNDS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Sample {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `argv` in `directory` with its output into `output`.
Sample run(const std::vector<std::string>& words, const std::string& directory, const std::string& output) {
  std::vector<char*> argv;
  std::vector<std::string> copy = words;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  Sample sample;
  double start = now();
  pid_t child = fork();
  if (child == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || chdir(directory.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage;
  wait4(child, &status, 0, &usage);
  sample.seconds = now() - start;
  sample.peak_kib = usage.ru_maxrss;
  sample.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void reset_board(const fs::path& board, const fs::path& pristine) {
  fs::remove(board / "VAULTIX.BAK");
  fs::copy_file(pristine, board / "VAULTIX.DAT", fs::copy_options::overwrite_existing);
}

void make_board(const std::string& tool, const fs::path& board, long users, long lines) {
  fs::create_directories(board);
  std::string command = tool + " " + board.string() + " " + std::to_string(users) + " " + std::to_string(lines) + " 20 7";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot make %s\n", board.string().c_str());
    std::exit(1);
  }
  fs::copy_file(board / "VAULTIX.DAT", board / "pristine.dat", fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fputs("usage: bench_run VXSWEEP BASELINE FLOOR MAKE_BOARD WORK_DIRECTORY [ROUNDS]\n", stderr);
    return 2;
  }
  const std::string vxsweep = fs::absolute(argv[1]).string();
  const std::string baseline = fs::absolute(argv[2]).string();
  const std::string floor_tool = fs::absolute(argv[3]).string();
  const std::string make_board_tool = fs::absolute(argv[4]).string();
  const fs::path work = fs::absolute(argv[5]);
  const int rounds = argc == 7 ? std::atoi(argv[6]) : 5;
  const std::string output = (work / "console.out").string();
  fs::create_directories(work);

  std::printf("%-14s %10s %10s %10s %9s %9s %10s %8s %8s\n", "board", "vxsweep s", "baseline s", "floor s",
              "vx KiB", "base KiB", "vx MB/s", "vx/base", "vx/floor");
  for (long size : {1000L, 5000L, 10000L, 20000L}) {
    const fs::path board = work / ("board-" + std::to_string(size));
    make_board(make_board_tool, board, size, size);
    std::vector<double> vx, base, floor_times;
    long vx_peak = 0;
    long base_peak = 0;
    for (int round = 0; round < rounds; ++round) {
      reset_board(board, board / "pristine.dat");
      Sample s = run({vxsweep}, board.string(), output);
      if (s.status != 0) std::fprintf(stderr, "vxsweep ended with %d\n", s.status);
      vx.push_back(s.seconds);
      vx_peak = std::max(vx_peak, s.peak_kib);
      reset_board(board, board / "pristine.dat");
      s = run({baseline}, board.string(), output);
      if (s.status != 0) std::fprintf(stderr, "baseline ended with %d\n", s.status);
      base.push_back(s.seconds);
      base_peak = std::max(base_peak, s.peak_kib);
      s = run({floor_tool, "USER.BBS", "pristine.dat"}, board.string(), output);
      floor_times.push_back(s.seconds);
    }
    unsigned long long scanned = 0;
    if (std::FILE* f = std::fopen(output.c_str(), "r")) {
      if (std::fscanf(f, "%llu", &scanned) != 1) scanned = 0;
      std::fclose(f);
    }
    double vx_median = median(vx);
    double base_median = median(base);
    double floor_median = median(floor_times);
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    std::printf("%-14s %10.3f %10.3f %10.3f %9ld %9ld %10.0f %8.3f %8.3f\n", name.c_str(), vx_median, base_median,
                floor_median, vx_peak, base_peak, static_cast<double>(scanned) / vx_median / 1e6,
                vx_median / base_median, vx_median / floor_median);
    std::fflush(stdout);
  }

  // Start-up and console output against the whole of a small run.
  {
    const fs::path board = work / "board-1000";
    std::vector<double> usage_times, small;
    for (int round = 0; round < rounds * 4; ++round) {
      usage_times.push_back(run({vxsweep, "?"}, board.string(), output).seconds);
      reset_board(board, board / "pristine.dat");
      small.push_back(run({vxsweep}, board.string(), output).seconds);
    }
    std::printf("\n1000x1000 run %.4f s, usage text %.4f s: ratio %.2f\n", median(small), median(usage_times),
                median(small) / median(usage_times));
  }

  // Memory that must not grow with the user file.
  {
    long peaks[2] = {0, 0};
    int i = 0;
    for (long users : {1000L, 1000000L}) {
      const fs::path board = work / ("memory-" + std::to_string(users));
      make_board(make_board_tool, board, users, 5);
      reset_board(board, board / "pristine.dat");
      peaks[i++] = run({vxsweep}, board.string(), output).peak_kib;
      fs::remove_all(board);
    }
    std::printf("peak memory: %ld KiB with 1,000 users, %ld KiB with 1,000,000 users: %ld KiB apart\n", peaks[0],
                peaks[1], peaks[1] - peaks[0]);
  }
  return 0;
}
