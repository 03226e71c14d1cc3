// The least work a rescan per line allows: each bank line's key asked of
// the user file from its first record, by the line-by-line look-up the
// tests hold the tool to.  Nothing is printed or written but the count of
// lines found.
//
//   rescan_floor USER.BBS VAULTIX.DAT
#include <cstdio>
#include <memory>

#include "datafiles/bank_file.h"
#include "line_by_line.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: rescan_floor USER.BBS VAULTIX.DAT\n", stderr);
    return 2;
  }
  const auto users = std::make_unique<LineByLineUsers>();
  const auto bank = std::make_unique<DosTextReader>();
  if (!users->open(argv[1]) || !bank->open(argv[2]).ok()) return 1;
  unsigned long found = 0;
  BankLine piece;
  bool line_start = true;
  while (bank->read_line(&piece).ok() && piece.length > 0) {
    if (line_start) found += users->find_user(key_of(line_key(piece))) == UserLookUp::FOUND;
    line_start = piece.ends_line;
  }
  users->close();
  std::printf("%lu\n", found);
  return 0;
}
