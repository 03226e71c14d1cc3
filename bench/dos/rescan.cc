// The tool as it was first designed, for DOS: a rescan of the user file from its
// first record for every bank line, by the line-by-line look-up the tests
// hold the tool to, and the data file and a redirected console in blocks of
// 512 bytes.  It moves the data file aside as the backup, creates the new
// one in its place and prints what vxsweep prints, byte for byte, so that
// both can be timed on the same boards and their results compared.  A
// failure ends it with its status alone: it is only ever run on good boards.
#include <cstring>

#include "app/console.h"
#include "app/report.h"
#include "datafiles/bank_file.h"
#include "tests/line_by_line.h"

namespace {

constexpr std::size_t CLEAR_WIDTH = 79;

void print_blanks() {
  char blanks[CLEAR_WIDTH];
  std::memset(blanks, ' ', sizeof blanks);
  console_print(blanks, sizeof blanks);
}

// The key as a C string shows it: as far as its first NUL.
void print_key(const NameKey& key) {
  const void* nul = std::memchr(key.bytes, '\0', key.length);
  const std::size_t shown =
      nul == nullptr ? key.length : static_cast<std::size_t>(static_cast<const char*>(nul) - key.bytes);
  console_print_name(key.bytes, shown);
}

int sweep(LineByLineUsers& users, DosTextReader& backup, DosTextWriter& output) {
  (void)platform::file_remove("vaultix.bak");
  if (!platform::file_rename("vaultix.dat", "vaultix.bak").ok()) return 2;
  if (!users.open("user.bbs")) return 3;
  if (!backup.open("vaultix.bak").ok()) return 4;
  if (!output.create("vaultix.dat").ok()) return 5;
  BankLine piece;
  bool line_start = true;
  bool keep = false;
  for (;;) {
    if (!backup.read_line(&piece).ok()) return 4;
    if (piece.length == 0) break;
    if (line_start) {
      const NameKey key = key_of(line_key(piece));
      console_print("\rChecking:  ");
      print_key(key);
      const UserLookUp found = users.find_user(key);
      if (found == UserLookUp::READ_FAILED) return 3;
      keep = found == UserLookUp::FOUND;
      if (!keep) {
        console_print("\r");
        print_blanks();
        console_print("\rPurged:  ");
        print_key(key);
        console_print("\n");
      }
    }
    if (keep && !output.write_line(piece).ok()) return 5;
    line_start = piece.ends_line;
  }
  users.close();
  backup.close();
  return output.close().ok() ? 0 : 5;
}

}  // namespace

extern "C" int dos_main() {
  platform::process_startup();
  console_open();
  console_print("\n\n");
  console_print(PROGRAM_NAME);
  console_print(" Version ");
  console_print(PROGRAM_VERSION);
  console_print("\nSweeps the bank data file of the users no longer on the board.\n\n");
  // On the stack, which has room for them: globals with members set to
  // anything but zero would take their bytes in the program's file.
  LineByLineUsers users;
  DosTextReader backup;
  DosTextWriter output;
  const int status = sweep(users, backup, output);
  if (status == 0) {
    console_print("\r");
    print_blanks();
    console_print("\nComplete.  Thank-you for using ");
    console_print(PROGRAM_NAME);
    console_print(".\n\n");
  }
  console_flush();
  return status;
}
