// The least any sweep can cost: the I/O the tool does and nothing else.  It
// reads the user file and the bank data file once each, writes as many bytes
// of the bank data as the tool keeps to a new file and as many bytes as the
// tool prints to standard output, 64 KiB at a time, and syncs the new file
// and the directory once.  Nothing is compared.
//
//   floor USER.BBS VAULTIX.DAT OUTPUT DATA_BYTES CONSOLE_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char buffer[256 * 1024];

bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, bytes, size);
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: floor USER.BBS VAULTIX.DAT OUTPUT DATA_BYTES CONSOLE_BYTES\n", stderr);
    return 2;
  }
  unsigned long long data_left = std::strtoull(argv[4], nullptr, 10);
  unsigned long long console_left = std::strtoull(argv[5], nullptr, 10);
  unsigned long sum = 0;
  int users = open(argv[1], O_RDONLY);
  if (users < 0) return 1;
  for (ssize_t got; (got = read(users, buffer, sizeof buffer)) > 0;) sum += static_cast<unsigned char>(buffer[got - 1]);
  close(users);
  int in = open(argv[2], O_RDONLY);
  int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  constexpr std::size_t BLOCK = 64 * 1024;
  for (ssize_t got; (got = read(in, buffer, BLOCK)) > 0;) {
    std::size_t keep = static_cast<std::size_t>(got) < data_left ? static_cast<std::size_t>(got) : data_left;
    if (!write_all(out, buffer, keep)) return 1;
    data_left -= keep;
    // The console's text goes out alongside, in step with the data.
    std::size_t shown = static_cast<std::size_t>(got) < console_left ? static_cast<std::size_t>(got) : console_left;
    if (!write_all(STDOUT_FILENO, buffer, shown)) return 1;
    console_left -= shown;
  }
  close(in);
  while (console_left > 0) {
    std::size_t shown = BLOCK < console_left ? BLOCK : console_left;
    std::memset(buffer, ' ', shown);
    if (!write_all(STDOUT_FILENO, buffer, shown)) return 1;
    console_left -= shown;
  }
  if (fsync(out) != 0 || close(out) != 0) return 1;
  int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0 || close(directory) != 0) return 1;
  // What was read is used, so that no reading can be left out.
  return sum == 1 ? 3 : 0;
}
