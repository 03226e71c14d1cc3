// The few routines that compiled code calls on its own, for DOS, where no C
// library stands behind the program: byte moves, which the compilers emit
// for copies and zeroing; 64-bit division, which a 386 cannot do in one
// instruction.
#include <cstddef>
#include <cstdint>

extern "C" {

// String instructions, so that the compiler cannot make these loops back
// into calls of themselves.  In real mode they address through SI, DI and
// CX, and every address and size here lies below 64 KiB.  DOSBox moves
// four bytes as a double word in a third of the time it takes to move them
// one at a time, so copies and fills go in double words, then the last
// bytes.
void* memcpy(void* to, const void* from, std::size_t size) {
  void* start = to;
  std::size_t words = size / 4;
  std::size_t bytes = size % 4;
  asm volatile("rep movsl\n\tmovl %%edx, %%ecx\n\trep movsb"
               : "+D"(to), "+S"(from), "+c"(words), "+d"(bytes)
               :
               : "memory");
  return start;
}

void* memmove(void* to, const void* from, std::size_t size) {
  if (to <= from || static_cast<const char*>(from) + size <= static_cast<char*>(to)) return memcpy(to, from, size);
  void* start = to;
  char* last_to = static_cast<char*>(to) + size - 1;
  const char* last_from = static_cast<const char*>(from) + size - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(last_to), "+S"(last_from), "+c"(size) : : "memory");
  return start;
}

void* memset(void* to, int byte, std::size_t size) {
  void* start = to;
  std::size_t words = size / 4;
  std::size_t bytes = size % 4;
  const std::uint32_t fill = 0x01010101u * static_cast<unsigned char>(byte);
  asm volatile("rep stosl\n\tmovl %%edx, %%ecx\n\trep stosb"
               : "+D"(to), "+c"(words), "+d"(bytes)
               : "a"(fill)
               : "memory");
  return start;
}

int memcmp(const void* a, const void* b, std::size_t size) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < size; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* bytes, int byte, std::size_t size) {
  if (size == 0) return nullptr;
  const char* at = static_cast<const char*>(bytes);
  bool found = false;
  // DI ends one past the byte found.
  asm volatile("repne scasb" : "+D"(at), "+c"(size), "=@ccz"(found) : "a"(byte) : "memory");
  return found ? const_cast<char*>(at - 1) : nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

int strcmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a);
    const unsigned char y = static_cast<unsigned char>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == '\0') return 0;
  }
}

char* strcpy(char* to, const char* from) {
  char* start = to;
  while ((*to++ = *from++) != '\0') {
  }
  return start;
}

// Shifts of 64-bit numbers by a count known only at run time, made of
// 32-bit halves: written with 64-bit shifts, they would call themselves.
static std::uint64_t join(std::uint32_t high, std::uint32_t low) {
  return static_cast<std::uint64_t>(high) << 32 | low;
}
static std::uint32_t high_half(std::uint64_t value) { return static_cast<std::uint32_t>(value >> 32); }

std::uint64_t __ashldi3(std::uint64_t value, int bits) {
  const std::uint32_t low = static_cast<std::uint32_t>(value);
  if (bits == 0) return value;
  if (bits >= 32) return join(low << (bits - 32), 0);
  return join(high_half(value) << bits | low >> (32 - bits), low << bits);
}

std::uint64_t __lshrdi3(std::uint64_t value, int bits) {
  const std::uint32_t high = high_half(value);
  if (bits == 0) return value;
  if (bits >= 32) return join(0, high >> (bits - 32));
  return join(high >> bits, high << (32 - bits) | static_cast<std::uint32_t>(value) >> bits);
}

// Quotient and remainder of unsigned 64-bit numbers, a bit at a time but
// where both fit 32 bits, which the 386 divides itself.
static std::uint64_t divide(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* remainder) {
  if (high_half(dividend) == 0 && high_half(divisor) == 0) {
    const std::uint32_t a = static_cast<std::uint32_t>(dividend);
    const std::uint32_t b = static_cast<std::uint32_t>(divisor);
    *remainder = a % b;
    return a / b;
  }
  // The dividend's bits go from its top into the rest, and the quotient's
  // come in at the bottom of the dividend as it empties.
  std::uint64_t rest = 0;
  for (int bit = 0; bit < 64; ++bit) {
    rest = rest << 1 | dividend >> 63;
    dividend <<= 1;
    if (rest >= divisor) {
      rest -= divisor;
      dividend |= 1;
    }
  }
  *remainder = rest;
  return dividend;
}

std::uint64_t __udivdi3(std::uint64_t dividend, std::uint64_t divisor) {
  std::uint64_t remainder = 0;
  return divide(dividend, divisor, &remainder);
}

std::uint64_t __umoddi3(std::uint64_t dividend, std::uint64_t divisor) {
  std::uint64_t remainder = 0;
  (void)divide(dividend, divisor, &remainder);
  return remainder;
}

}  // extern "C"
