#include "datafiles/name_key.h"

bool equal_ignoring_ascii_case(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

namespace {

[[gnu::always_inline]] inline std::uint32_t rotate(std::uint32_t word, int bits) {
  return word << bits | word >> (32 - bits);
}

std::uint32_t load_word32(const char* bytes) {
  if constexpr (WIDE_WORDS) {
    return static_cast<std::uint32_t>(load_low_first(bytes));
  } else {
    return load_key_word(bytes);
  }
}

}  // namespace

[[gnu::noinline]] std::uint32_t narrow_key_hash(const char* key) {
  static_assert(NAME_KEY_LENGTH == 35, "the hash takes eight words and three bytes");
  constexpr std::uint32_t NO_CASE = 0xdfdfdfdfu;
  auto word = [key](std::size_t i) { return load_word32(key + 4 * i) & NO_CASE; };
  const std::uint32_t a = (word(0) + 0x9e3779b1u) * (word(1) + 0x85ebca77u);
  const std::uint32_t b = (word(2) + 0xc2b2ae3du) * (word(3) + 0x27d4eb2fu);
  const std::uint32_t c = (word(4) + 0x165667b1u) * (word(5) + 0xd3a2646cu);
  const std::uint32_t d = (word(6) + 0xfd7046c5u) * (word(7) + 0xb55a4f09u);
  const std::uint32_t e = ((load_word32(key + NAME_KEY_LENGTH - 4) >> 8 & NO_CASE) + 0x7f4a7c15u) * 0x2545f491u;
  std::uint32_t hash = a ^ rotate(b, 7) ^ rotate(c, 14) ^ rotate(d, 21) ^ rotate(e, 28);
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  return hash ^ hash >> 13;
}
