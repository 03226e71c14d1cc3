// What a sweep's own work costs on DOS at the least: the floor's file I/O,
// and beside it each user's name folded and hashed into a bitmap, each bank
// line's key folded, hashed and tested there, and the progress text built
// as the sweep prints it.  Nothing is compared, so a line whose hash meets
// a user's is kept as if it were theirs: a few more lines are kept than the
// sweep keeps, and nothing here is a sweep.  No lock, no look for room, no
// record, no long lines (one longer than the buffer ends the run, status 7).
//
//   PROTO [READ_BYTES]
//
// Exit status 0, or 2 to 5 where the sweep would have failed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/host.h"

extern "C" const char __psp[256];

namespace {

using platform::File;

constexpr std::size_t RECORD = 460;
constexpr std::size_t KEY = 35;
constexpr std::size_t BLOCK = 512;
constexpr std::size_t READ_MOST = 4608;
constexpr unsigned BITMAP_BITS = 1u << 18;

char input[2 * READ_MOST];
std::uint32_t bitmap[BITMAP_BITS / 32];

// Bytes waiting to go out 512 at a time, as the floor writes them.
struct Blocks {
  File file;
  char bytes[BLOCK];
  std::size_t held = 0;
  bool failed = false;

  void put(const char* from, std::size_t size) {
    while (size > 0) {
      std::size_t piece = BLOCK - held < size ? BLOCK - held : size;
      std::memcpy(bytes + held, from, piece);
      held += piece;
      from += piece;
      size -= piece;
      if (held == BLOCK) flush();
    }
  }
  void flush() {
    std::size_t put = 0;
    if (held > 0 && (!platform::file_write(file, bytes, held, &put).ok() || put != held)) failed = true;
    held = 0;
  }
};

Blocks data;
Blocks console;

// The key's 35 bytes with a to z and blanks folded as the tool's hash
// folds them, in 32-bit words.
std::uint32_t key_bit(const char* key) {
  std::uint32_t hash = 0x9e3779b9u;
  for (std::size_t i = 0; i < 32; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, key + i, 4);
    hash = (hash ^ (word & ~0x20202020u)) * 0x85ebca6bu;
  }
  std::uint32_t last = 0;
  std::memcpy(&last, key + 32, 3);
  hash = (hash ^ (last & ~0x202020u)) * 0xc2b2ae35u;
  return (hash ^ hash >> 15) & (BITMAP_BITS - 1);
}

bool has(std::uint32_t bit) { return (bitmap[bit >> 5] >> (bit & 31)) & 1; }

std::size_t read_size_from_tail() {
  const auto length = static_cast<unsigned char>(__psp[0x80]);
  const char* at = __psp + 0x81;
  const char* const end = at + (length < 127 ? length : 127);
  std::size_t value = 0;
  while (at < end && (*at < '0' || *at > '9')) ++at;
  for (; at < end && *at >= '0' && *at <= '9'; ++at) value = value * 10 + static_cast<std::size_t>(*at - '0');
  return value == 0 || value > READ_MOST ? 4096 : value;
}

}  // namespace

extern "C" int dos_main() {
  const std::size_t read_size = read_size_from_tail();
  platform::process_startup();
  (void)platform::file_remove("VAULTIX.BAK");
  if (!platform::file_rename("VAULTIX.DAT", "VAULTIX.BAK").ok()) return 2;
  File users;
  if (!platform::file_open_read("USER.BBS", &users).ok()) return 3;
  // Records go whole from the front of the buffer; a record a read cut is
  // moved to the front before the next.
  std::size_t held = 0;
  for (std::size_t got = 0; platform::file_read(users, input + held, read_size, &got).ok() && got > 0;) {
    held += got;
    std::size_t at = 0;
    for (; held - at >= RECORD; at += RECORD) {
      char key[KEY];
      const char* name = input + at;
      const void* nul = std::memchr(name, '\0', KEY);
      const std::size_t length = nul == nullptr ? KEY : static_cast<std::size_t>(static_cast<const char*>(nul) - name);
      std::memcpy(key, name, length);
      std::memset(key + length, ' ', KEY - length);
      const std::uint32_t bit = key_bit(key);
      bitmap[bit >> 5] |= 1u << (bit & 31);
    }
    std::memmove(input, input + at, held - at);
    held -= at;
  }
  (void)platform::file_close(users);

  File backup;
  if (!platform::file_open_read("VAULTIX.BAK", &backup).ok()) return 4;
  (void)platform::file_remove("VAULTIX.NEW");
  if (!platform::file_create_new("VAULTIX.NEW", &data.file).ok()) return 5;
  console.file = platform::standard_output();
  static char wipe[1 + 79 + 1];
  wipe[0] = '\r';
  std::memset(wipe + 1, ' ', 79);
  wipe[80] = '\r';
  held = 0;
  bool ended = false;
  while (!ended) {
    std::size_t got = 0;
    if (!platform::file_read(backup, input + held, read_size, &got).ok() || got == 0) {
      ended = true;
      if (held == 0) break;
      input[held++] = '\n';
    }
    held += got;
    std::size_t at = 0;
    for (;;) {
      const char* line = input + at;
      const void* lf = std::memchr(line, '\n', held - at);
      if (lf == nullptr) break;
      std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - line);
      at += length + 1;
      if (length > 0 && line[length - 1] == '\r') --length;
      char key[KEY];
      const std::size_t taken = length < KEY ? length : KEY;
      std::memcpy(key, line, taken);
      std::memset(key + taken, ' ', KEY - taken);
      console.put("\rChecking:  ", 12);
      console.put(key, KEY);
      if (length >= KEY && has(key_bit(key))) {
        data.put(line, length);
        data.put("\r\n", 2);
      } else {
        console.put(wipe, sizeof wipe);
        console.put("Purged:  ", 9);
        console.put(key, KEY);
        console.put("\n", 1);
      }
    }
    if (held - at > READ_MOST) return 7;
    std::memmove(input, input + at, held - at);
    held -= at;
  }
  (void)platform::file_close(backup);
  data.flush();
  console.put(wipe, 80);
  console.put("\nComplete.  Thank-you for using VXSWEEP.\n\n", 43);
  console.flush();
  if (data.failed) return 5;
  if (!platform::file_sync(data.file).ok() || !platform::file_close(data.file).ok()) return 5;
  (void)platform::directory_sync();
  if (!platform::file_rename("VAULTIX.NEW", "VAULTIX.DAT").ok()) return 5;
  (void)platform::directory_sync();
  return 0;
}
