// The least work the rescanning design allows: per bank line, read the user
// file from its first byte up to the matching record, or to its end, into a
// buffer as large as vxsweep's, comparing names.  Nothing is printed or
// written but the count of user-file bytes it read.
//
//   rescan_floor USER.BBS VAULTIX.DAT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datafiles/user_file.h"

namespace {

char buffer[USER_SCAN_BUFFER_SIZE];

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// The line's key, taken as the design does: 35 characters, or fewer when
// the line is shorter (such a key matches nobody).
std::vector<std::string> bank_keys(const char* path) {
  std::vector<std::string> keys;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return keys;
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    std::string key;
    for (char c : text) {
      if (c != '\r') key += static_cast<char>(upper(static_cast<unsigned char>(c)));
    }
    keys.push_back(key.substr(0, NAME_KEY_LENGTH));
  }
  std::fclose(file);
  return keys;
}

bool record_matches(const unsigned char* record, const std::string& key) {
  if (key.size() != NAME_KEY_LENGTH) return false;
  std::size_t i = 0;
  for (; i < NAME_KEY_LENGTH && record[i] != 0; ++i) {
    if (upper(record[i]) != static_cast<unsigned char>(key[i])) return false;
  }
  for (; i < NAME_KEY_LENGTH; ++i) {
    if (key[i] != ' ') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: rescan_floor USER.BBS VAULTIX.DAT\n", stderr);
    return 2;
  }
  std::vector<std::string> keys = bank_keys(argv[2]);
  int users = open(argv[1], O_RDONLY);
  if (users < 0) return 1;
  unsigned long long scanned = 0;
  unsigned long found = 0;
  for (const std::string& key : keys) {
    lseek(users, 0, SEEK_SET);
    bool match = false;
    while (!match) {
      ssize_t got = read(users, buffer, sizeof buffer);
      if (got <= 0) break;
      std::size_t records = static_cast<std::size_t>(got) / USER_RECORD_SIZE;
      for (std::size_t r = 0; r < records && !match; ++r) {
        scanned += USER_RECORD_SIZE;
        match = record_matches(reinterpret_cast<unsigned char*>(buffer) + r * USER_RECORD_SIZE, key);
      }
    }
    found += match;
  }
  close(users);
  std::printf("%llu %lu\n", scanned, found);
  return 0;
}
