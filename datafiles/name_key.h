// The text by which a bank line is matched with a user.
#ifndef VXSWEEP_DATAFILES_NAME_KEY_H
#define VXSWEEP_DATAFILES_NAME_KEY_H

#include <cstddef>

inline constexpr std::size_t NAME_KEY_LENGTH = 35;

// At most NAME_KEY_LENGTH bytes, not terminated: a NUL is data like any other.
struct NameKey {
  char bytes[NAME_KEY_LENGTH];
  std::size_t length = 0;
};

// Folds only a to z: the board software compares names in plain ASCII, and
// bytes from 0x80 up belong to code pages this tool knows nothing of.
inline unsigned char ascii_upper(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// Equality of two byte strings of `length` bytes under the same fold.
bool equal_ignoring_ascii_case(const char* a, const char* b, std::size_t length);

#endif
