// The least a sweep can cost on DOS: the tool's file I/O and nothing else,
// through the same host.  It moves the data file aside as the backup and
// creates the new one under its temporary name, as a sweep does; reads the
// user file and the backup once each, in reads as large as DOS takes, or
// of READ_BYTES; and writes as many bytes of the backup as the sweep keeps
// to the new file, and as many as the sweep prints to standard output, 512
// bytes at a time, straight from what was read.  Then it commits, closes
// and renames the new file into place.  Nothing is compared.
//
//   FLOOR DATA_BYTES CONSOLE_BYTES [READ_BYTES]
//
// Exit status 0, or 2 to 5 where the sweep would have failed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/host.h"

// The PSP lies at the start of the segment, where the linker puts this name.
extern "C" const char __psp[256];

namespace {

using platform::File;

// As much as one read of the host takes; a multiple of the block.
constexpr std::size_t READ_SIZE = 0x8000;
constexpr std::size_t BLOCK = 512;

char buffer[READ_SIZE];

// The decimal numbers of the command tail, in order; 0 for one not given.
std::uint32_t next_number(const char*& at, const char* end) {
  while (at < end && (*at < '0' || *at > '9')) ++at;
  std::uint32_t value = 0;
  for (; at < end && *at >= '0' && *at <= '9'; ++at) value = value * 10 + static_cast<std::uint32_t>(*at - '0');
  return value;
}

bool write_blocks(File file, const char* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t piece = size < BLOCK ? size : BLOCK;
    std::size_t put = 0;
    if (!platform::file_write(file, bytes, piece, &put).ok() || put != piece) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

std::uint32_t least(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

}  // namespace

extern "C" int dos_main() {
  constexpr unsigned TAIL = 0x80;
  const auto length = static_cast<unsigned char>(__psp[TAIL]);
  const char* at = __psp + TAIL + 1;
  const char* const end = at + (length < 127 ? length : 127);
  std::uint32_t data_left = next_number(at, end);
  std::uint32_t console_left = next_number(at, end);
  const std::uint32_t asked = next_number(at, end);
  const std::size_t read_size = asked == 0 || asked > READ_SIZE ? READ_SIZE : asked;

  platform::process_startup();
  (void)platform::file_remove("VAULTIX.BAK");
  if (!platform::file_rename("VAULTIX.DAT", "VAULTIX.BAK").ok()) return 2;
  File users;
  if (!platform::file_open_read("USER.BBS", &users).ok()) return 3;
  unsigned sum = 0;
  for (std::size_t got = 0; platform::file_read(users, buffer, read_size, &got).ok() && got > 0;) {
    sum += static_cast<unsigned char>(buffer[got - 1]);
  }
  (void)platform::file_close(users);

  File backup;
  if (!platform::file_open_read("VAULTIX.BAK", &backup).ok()) return 4;
  (void)platform::file_remove("VAULTIX.NEW");
  File output;
  if (!platform::file_create_new("VAULTIX.NEW", &output).ok()) return 5;
  const File console = platform::standard_output();
  for (std::size_t got = 0; platform::file_read(backup, buffer, read_size, &got).ok() && got > 0;) {
    const std::uint32_t keep = least(static_cast<std::uint32_t>(got), data_left);
    if (!write_blocks(output, buffer, keep)) return 5;
    data_left -= keep;
    // The console's text goes out alongside, in step with the data.
    const std::uint32_t shown = least(static_cast<std::uint32_t>(got), console_left);
    (void)write_blocks(console, buffer, shown);
    console_left -= shown;
  }
  (void)platform::file_close(backup);
  std::memset(buffer, ' ', READ_SIZE);
  while (console_left > 0) {
    const std::uint32_t shown = least(READ_SIZE, console_left);
    (void)write_blocks(console, buffer, shown);
    console_left -= shown;
  }
  if (!platform::file_sync(output).ok() || !platform::file_close(output).ok()) return 5;
  (void)platform::directory_sync();
  if (!platform::file_rename("VAULTIX.NEW", "VAULTIX.DAT").ok()) return 5;
  (void)platform::directory_sync();
  // What was read is used, so that no reading can be left out.
  return sum == 1 ? 6 : 0;
}
