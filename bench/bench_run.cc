// Times vxsweep against a set-based script, the floor (each file read once,
// the result written and synced once), the rescanning floor and the stdio
// baseline on generated boards of growing size, taking turns in every round.
// Every run goes through the small peak_rss launcher, so that each peak is
// the program's own.  Prints medians, ratios, peak memory and how the cost
// grows with the board.
//
//   bench_run PEAK_RSS VXSWEEP PYTHON SET_SCRIPT FLOOR RESCAN_FLOOR BASELINE MAKE_BOARD WORK_DIRECTORY
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/line_block.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

std::string launcher;
std::string output;

// A word the shell takes as it is, whatever it holds.
std::string shell_word(const std::string& word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

Sample run(const std::string& directory, const std::string& command) {
  Sample sample;
  const std::string line = "cd " + shell_word(directory) + " && " + shell_word(launcher) + " " + shell_word(output) + " " + command;
  std::FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr || std::fscanf(pipe, "%lf %ld %d", &sample.seconds, &sample.peak_kib, &sample.status) != 3) {
    std::fprintf(stderr, "cannot run %s\n", command.c_str());
  }
  if (pipe != nullptr) pclose(pipe);
  return sample;
}

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void reset_board(const fs::path& board) {
  fs::remove(board / "VAULTIX.BAK");
  fs::copy_file(board / "pristine.dat", board / "VAULTIX.DAT", fs::copy_options::overwrite_existing);
}

void make_board(const std::string& tool, const fs::path& board, long users, long lines) {
  if (fs::exists(board / "pristine.dat")) return;
  fs::create_directories(board);
  std::string command =
      shell_word(tool) + " " + shell_word(board.string()) + " " + std::to_string(users) + " " + std::to_string(lines) + " 20 7";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot make %s\n", board.string().c_str());
    std::exit(1);
  }
  fs::copy_file(board / "VAULTIX.DAT", board / "pristine.dat", fs::copy_options::overwrite_existing);
}

struct Program {
  const char* name;
  std::string command;
  bool sweeps;        // moves the board's files, so the board is reset first
  long largest;       // the largest board it is timed on: the rescanners cost users x lines
  std::vector<double> times;
  long peak_kib = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fputs("usage: bench_run PEAK_RSS VXSWEEP PYTHON SET_SCRIPT FLOOR RESCAN_FLOOR BASELINE MAKE_BOARD WORK_DIRECTORY\n", stderr);
    return 2;
  }
  launcher = fs::absolute(argv[1]).string();
  const fs::path work = fs::absolute(argv[9]);
  output = (work / "console.out").string();
  fs::create_directories(work);
  const std::string make_board_tool = fs::absolute(argv[8]).string();

  std::printf("Medians of rounds taking turns (1,000,000: one round).  The first bank line has a scan of the\n"
              "user file of its own; after it, a further scan begins every %zu lines (or %zu bytes of text).\n\n",
              BLOCK_LINES, BLOCK_TEXT_SIZE);
  std::printf("%-16s %9s %9s %9s %9s %9s %9s %9s %8s %8s\n", "board", "vxsweep", "script", "floor", "rescan", "baseline",
              "script/vx", "vx/floor", "vx KiB", "scr KiB");
  double first_time = 0;
  double last_time = 0;
  for (long size : {1000L, 10000L, 50000L, 200000L, 1000000L}) {
    const fs::path board = work / ("board-" + std::to_string(size));
    make_board(make_board_tool, board, size, size);
    std::vector<Program> programs = {
        {"vxsweep", shell_word(fs::absolute(argv[2]).string()), true, 1000000, {}},
        {"script", shell_word(argv[3]) + " " + shell_word(fs::absolute(argv[4]).string()), true, 1000000, {}},
        {"floor", shell_word(fs::absolute(argv[5]).string()) + " USER.BBS pristine.dat floor.out", false, 1000000, {}},
        {"rescan", shell_word(fs::absolute(argv[6]).string()) + " USER.BBS pristine.dat", false, 10000, {}},
        {"baseline", shell_word(fs::absolute(argv[7]).string()), true, 10000, {}},
    };
    const int rounds = size >= 1000000 ? 1 : size >= 200000 ? 3 : 7;
    for (int round = 0; round < rounds; ++round) {
      for (Program& program : programs) {
        if (size > program.largest) continue;
        if (program.sweeps) reset_board(board);
        Sample s = run(board.string(), program.command);
        if (s.status != 0) std::fprintf(stderr, "%s ended with %d\n", program.name, s.status);
        program.times.push_back(s.seconds);
        program.peak_kib = std::max(program.peak_kib, s.peak_kib);
      }
    }
    const double vx = median(programs[0].times);
    const double script = median(programs[1].times);
    const double floor_time = median(programs[2].times);
    if (size == 1000) first_time = vx;
    last_time = vx;
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    std::printf("%-16s %9.4f %9.4f %9.4f %9.4f %9.4f %9.2f %9.2f %8ld %8ld\n", name.c_str(), vx, script, floor_time,
                median(programs[3].times), median(programs[4].times), script / vx, vx / floor_time,
                programs[0].peak_kib, programs[1].peak_kib);
    std::fflush(stdout);
    fs::remove(board / "floor.out");
  }
  std::printf("\ngrowth from 1,000 to 1,000,000 users and lines: time ~ n^%.2f\n",
              std::log(last_time / first_time) / std::log(1000.0));
  return 0;
}
