// Times vxsweep against a set-based script, the floor (the same I/O and
// nothing else), the rescanning floor and the stdio baseline on generated
// boards of growing size, taking turns in every round.  Every run goes
// through the small peak_rss launcher, so that each peak is the program's
// own.  Prints medians, their ratios, peak memory at every size and how the
// time grows from each size to the next.
//
//   bench_run PEAK_RSS VXSWEEP PYTHON SET_SCRIPT FLOOR RESCAN_FLOOR BASELINE MAKE_BOARD WORK_DIRECTORY
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
  const std::string line =
      "cd " + shell_word(directory) + " && " + shell_word(launcher) + " " + shell_word(output) + " " + command;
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

// Makes a file or directory durable.
void sync_path(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0 || close(fd) != 0) std::fprintf(stderr, "cannot sync %s\n", path.c_str());
}

// The board as a sysop's stands: its data file written and on the disk long
// before the run.  A copy still in the page cache would make the run's first
// sync of the directory write it out.
void reset_board(const fs::path& board) {
  fs::remove(board / "VAULTIX.BAK");
  fs::copy_file(board / "pristine.dat", board / "VAULTIX.DAT", fs::copy_options::overwrite_existing);
  sync_path(board / "VAULTIX.DAT");
  sync_path(board);
}

void make_board(const std::string& tool, const fs::path& board, long users, long lines) {
  if (fs::exists(board / "pristine.dat")) return;
  fs::create_directories(board);
  std::string command = shell_word(tool) + " " + shell_word(board.string()) + " " + std::to_string(users) + " " +
                        std::to_string(lines) + " 20 7";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot make %s\n", board.string().c_str());
    std::exit(1);
  }
  fs::copy_file(board / "VAULTIX.DAT", board / "pristine.dat", fs::copy_options::overwrite_existing);
}

struct Program {
  const char* name;
  std::string command;
  bool sweeps;   // moves the board's files, so the board is reset first
  long largest;  // the largest board it is timed on: the rescanners cost users x lines
  std::vector<double> times;
  long peak_kib = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fputs(
        "usage: bench_run PEAK_RSS VXSWEEP PYTHON SET_SCRIPT FLOOR RESCAN_FLOOR BASELINE MAKE_BOARD WORK_DIRECTORY\n",
        stderr);
    return 2;
  }
  launcher = fs::absolute(argv[1]).string();
  const fs::path work = fs::absolute(argv[9]);
  output = (work / "console.out").string();
  fs::create_directories(work);
  const std::string make_board_tool = fs::absolute(argv[8]).string();
  const std::string vxsweep = shell_word(fs::absolute(argv[2]).string());

  std::printf(
      "Medians of rounds taking turns, standard output into a file.  The floor reads both files once\n"
      "and writes as many bytes as vxsweep writes to the new data file and to standard output.\n\n");
  std::printf("%-16s %9s %9s %9s %9s %9s %9s %9s %8s %8s %8s\n", "board", "vxsweep", "script", "floor", "rescan",
              "baseline", "script/vx", "vx/floor", "vx KiB", "scr KiB", "flr KiB");
  std::vector<long> sizes;
  std::vector<double> times;
  for (long size : {1000L, 10000L, 50000L, 200000L, 1000000L}) {
    const fs::path board = work / ("board-" + std::to_string(size));
    make_board(make_board_tool, board, size, size);
    // The floor's share of the work: what one run of vxsweep writes.
    reset_board(board);
    if (run(board.string(), vxsweep).status != 0)
      std::fprintf(stderr, "vxsweep failed on %s\n", board.string().c_str());
    const std::string floor_command = shell_word(fs::absolute(argv[5]).string()) + " USER.BBS pristine.dat floor.out " +
                                      std::to_string(fs::file_size(board / "VAULTIX.DAT")) + " " +
                                      std::to_string(fs::file_size(output));
    std::vector<Program> programs = {
        {"vxsweep", vxsweep, true, 1000000, {}},
        {"script", shell_word(argv[3]) + " " + shell_word(fs::absolute(argv[4]).string()), true, 1000000, {}},
        {"floor", floor_command, false, 1000000, {}},
        {"rescan", shell_word(fs::absolute(argv[6]).string()) + " USER.BBS pristine.dat", false, 10000, {}},
        {"baseline", shell_word(fs::absolute(argv[7]).string()), true, 10000, {}},
    };
    const int rounds = size >= 1000000 ? 3 : size >= 200000 ? 5 : 9;
    for (int round = 0; round < rounds; ++round) {
      for (Program& program : programs) {
        if (size > program.largest) continue;
        if (program.sweeps) reset_board(board);
        // Nothing the last program wrote is left for this one's syncs to
        // write out.
        sync();
        Sample s = run(board.string(), program.command);
        if (s.status != 0) std::fprintf(stderr, "%s ended with %d\n", program.name, s.status);
        program.times.push_back(s.seconds);
        program.peak_kib = std::max(program.peak_kib, s.peak_kib);
      }
    }
    const double vx = median(programs[0].times);
    const double script = median(programs[1].times);
    const double floor_time = median(programs[2].times);
    sizes.push_back(size);
    times.push_back(vx);
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    std::printf("%-16s %9.4f %9.4f %9.4f %9.4f %9.4f %9.2f %9.2f %8ld %8ld %8ld\n", name.c_str(), vx, script,
                floor_time, median(programs[3].times), median(programs[4].times), script / vx, vx / floor_time,
                programs[0].peak_kib, programs[1].peak_kib, programs[2].peak_kib);
    std::fflush(stdout);
    fs::remove(board / "floor.out");
  }
  std::printf("\nvxsweep's time grows, from each size to the next, as n^k:\n");
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    std::printf("  %8ld to %8ld: k = %.2f\n", sizes[i - 1], sizes[i],
                std::log(times[i] / times[i - 1]) /
                    std::log(static_cast<double>(sizes[i]) / static_cast<double>(sizes[i - 1])));
  }
  return 0;
}
