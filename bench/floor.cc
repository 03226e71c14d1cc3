// The least any sweep can cost: read the user file and the bank data file
// once each, write the bank data once to a new file and sync it.  Nothing
// is compared or printed.
//
//   floor USER.BBS VAULTIX.DAT OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: floor USER.BBS VAULTIX.DAT OUTPUT\n", stderr);
    return 2;
  }
  static char buffer[256 * 1024];
  unsigned long sum = 0;
  int users = open(argv[1], O_RDONLY);
  if (users < 0) return 1;
  for (ssize_t got; (got = read(users, buffer, sizeof buffer)) > 0;) sum += static_cast<unsigned char>(buffer[got - 1]);
  close(users);
  std::vector<char> bank;
  int in = open(argv[2], O_RDONLY);
  if (in < 0) return 1;
  for (ssize_t got; (got = read(in, buffer, sizeof buffer)) > 0;) bank.insert(bank.end(), buffer, buffer + got);
  close(in);
  int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || write(out, bank.data(), bank.size()) != static_cast<ssize_t>(bank.size()) || fsync(out) != 0) return 1;
  if (close(out) != 0) return 1;
  std::printf("%lu\n", sum);
  return 0;
}
