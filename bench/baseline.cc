// The plain way to do vxsweep's job with stdio: after each rewind, one fread
// of 460 bytes per record.  Same files, same console text, same result.
//
//   baseline   (in the board's directory)
#include <cstdio>
#include <cstring>

namespace {

// Moves the bank data file aside as the backup, then copies back each line whose leading 35 bytes
// match a user's name and reports the rest as purged. Scanning stops at the first match, so a
// purged line costs a full pass over the users. Failures end it with status 2, 3 or 5.
const std::size_t RECORD_SIZE = 460;
const std::size_t KEY_LENGTH = 35;

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool keys_match(const char* a, const char* b) {
  for (std::size_t i = 0; i < KEY_LENGTH; ++i) {
    if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

int main() {
  std::printf("\n\nVXSWEEP Version " VXSWEEP_VERSION
              "\nSweeps the bank data file of the users no longer on the board.\n\n");
  std::remove("VAULTIX.BAK");
  // The rename must come before the opens: "wb" creates a fresh data file while the old lines are
  // read from the backup.
  if (std::rename("VAULTIX.DAT", "VAULTIX.BAK") != 0) return 2;
  std::FILE* users = std::fopen("USER.BBS", "rb");
  std::FILE* in = std::fopen("VAULTIX.BAK", "rb");
  std::FILE* out = std::fopen("VAULTIX.DAT", "wb");
  if (users == nullptr || in == nullptr || out == nullptr) return 3;
  char line[128];
  char record[RECORD_SIZE];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    char key[KEY_LENGTH + 1];
    std::strncpy(key, line, KEY_LENGTH);
    key[KEY_LENGTH] = '\0';
    std::printf("\rChecking:  %s", key);
    std::rewind(users);
    bool found = false;
    while (!found && std::fread(record, RECORD_SIZE, 1, users) == 1) {
      char name[KEY_LENGTH + 1];
      std::strncpy(name, record, KEY_LENGTH);
      name[KEY_LENGTH] = '\0';
      std::size_t length = std::strlen(name);
      // Blanks replace the NUL and whatever follows it, as the key is blank-padded: a 3-byte name
      // gets 32 blanks.
      std::memset(name + length, ' ', KEY_LENGTH - length);
      // A line under 35 bytes never matches: "BOB\n" gives a key of length 4, so it is purged.
      found = std::strlen(key) == KEY_LENGTH && keys_match(key, name);
    }
    if (found) {
      std::fputs(line, out);
    } else {
      std::printf("\r%-79s\rPurged:  %s\n", " ", key);
    }
  }
  std::fclose(users);
  std::fclose(in);
  // Closing flushes the buffered output, so a late write error shows only here.
  if (std::fclose(out) != 0) return 5;
  std::printf("\r%79s\nComplete.  Thank-you for using VXSWEEP.\n\n", " ");
  return 0;
}
