// What a sweep's passes over the user file cost in reading alone: reads
// USER.BBS from its first byte PASSES times, SIZE bytes at a time, through
// the same host, and nothing else.  With the passes and the read size of a
// sweep in blocks, vxsweep's time less this and less the floor is what its
// look-up costs beside the reading.
//
//   REREAD PASSES SIZE
#include <cstddef>
#include <cstdint>

#include "platform/host.h"

extern "C" const char __psp[256];

namespace {

constexpr std::size_t MOST = 0x8000;
char buffer[MOST];

std::uint32_t next_number(const char*& at, const char* end) {
  while (at < end && (*at < '0' || *at > '9')) ++at;
  std::uint32_t value = 0;
  for (; at < end && *at >= '0' && *at <= '9'; ++at) value = value * 10 + static_cast<std::uint32_t>(*at - '0');
  return value;
}

}  // namespace

extern "C" int dos_main() {
  constexpr unsigned TAIL = 0x80;
  const auto length = static_cast<unsigned char>(__psp[TAIL]);
  const char* at = __psp + TAIL + 1;
  const char* const end = at + (length < 127 ? length : 127);
  const std::uint32_t passes = next_number(at, end);
  const std::uint32_t asked = next_number(at, end);
  const std::size_t size = asked == 0 || asked > MOST ? MOST : asked;
  platform::process_startup();
  platform::File users;
  if (!platform::file_open_read("USER.BBS", &users).ok()) return 3;
  unsigned sum = 0;
  for (std::uint32_t pass = 0; pass < passes; ++pass) {
    if (!platform::file_seek(users, 0).ok()) return 3;
    for (std::size_t got = 0; platform::file_read(users, buffer, size, &got).ok() && got > 0;) {
      sum += static_cast<unsigned char>(buffer[got - 1]);
    }
  }
  (void)platform::file_close(users);
  return sum == 1 ? 6 : 0;
}
