// The text by which a bank line is matched with a user.
#ifndef VXSWEEP_DATAFILES_NAME_KEY_H
#define VXSWEEP_DATAFILES_NAME_KEY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Folds the a to z among eight bytes at once: a byte below 0x80 that is at
// least 'a' and below '{' loses its 0x20.
inline std::uint64_t fold_word(std::uint64_t word) {
  const std::uint64_t low_seven = word & 0x7f7f7f7f7f7f7f7fu;
  const std::uint64_t from_a = low_seven + 0x1f1f1f1f1f1f1f1fu;  // high bit set from 'a' up
  const std::uint64_t past_z = low_seven + 0x0505050505050505u;  // high bit set from '{' up
  const std::uint64_t letters = from_a & ~past_z & ~word & 0x8080808080808080u;
  return word - (letters >> 2);
}

// A key of NAME_KEY_LENGTH bytes folded as above, in whole words; the bytes
// past the key are zero.
struct FoldedKey {
  std::uint64_t words[(NAME_KEY_LENGTH + 7) / 8];
};

inline FoldedKey fold_full_key(const char* bytes) {
  FoldedKey key = {};
  std::memcpy(key.words, bytes, NAME_KEY_LENGTH);
  for (std::uint64_t& word : key.words) word = fold_word(word);
  return key;
}

// Equal folded keys give equal hashes.
inline std::uint64_t folded_hash(const FoldedKey& key) {
  std::uint64_t hash = 0x9e3779b97f4a7c15u;
  for (std::uint64_t word : key.words) {
    hash = (hash ^ word) * 0xff51afd7ed558ccdu;
    hash ^= hash >> 29;
  }
  return hash;
}

// Equality of two byte strings of `length` bytes under the same fold.
bool equal_ignoring_ascii_case(const char* a, const char* b, std::size_t length);

#endif
