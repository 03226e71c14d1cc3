// The text by which a bank line is matched with a user.
#ifndef VXSWEEP_DATAFILES_NAME_KEY_H
#define VXSWEEP_DATAFILES_NAME_KEY_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr std::size_t NAME_KEY_LENGTH = 35;

// The width of the words that scans of text take at once: 64 bits, or 32
// on a host whose 64-bit operations are made of several 32-bit ones.
#ifndef VXSWEEP_WORD_BITS
#define VXSWEEP_WORD_BITS 64
#endif
inline constexpr bool WIDE_WORDS = VXSWEEP_WORD_BITS == 64;

// A key where it lies, in the text of the line it starts: looked up and
// shown without being copied out.
struct KeyText {
  const char* bytes = nullptr;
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
  // Each letter's high bit, moved down two places, is its 0x20.
  return word - (letters >> 2);
}

// A full key's NAME_KEY_LENGTH bytes in whole words, the first byte lowest
// in its word on any host; the bytes past the key are zero.
inline constexpr std::size_t KEY_WORDS = (NAME_KEY_LENGTH + 7) / 8;

struct KeyWords {
  std::uint64_t words[KEY_WORDS];
};

// The bytes of the key's last word.
inline constexpr std::size_t LAST_WORD_BYTES = NAME_KEY_LENGTH - 8 * (KEY_WORDS - 1);

// Eight bytes at `bytes`, the first lowest.
inline std::uint64_t load_low_first(const char* bytes) {
  std::uint64_t word = 0;
  if (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, 8);
  } else {
    for (std::size_t i = 8; i > 0; --i) word = word << 8 | static_cast<unsigned char>(bytes[i - 1]);
  }
  return word;
}

// The same, stored.
inline void store_low_first(char* bytes, std::uint64_t word) {
  if (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &word, 8);
  } else {
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>(word >> (8 * i));
  }
}

inline KeyWords load_key_words(const char* bytes) {
  // Each word read from the key itself: words stored piece by piece and
  // read back whole would wait on the stores.
  KeyWords key;
  for (std::size_t i = 0; i + 1 < KEY_WORDS; ++i) key.words[i] = load_low_first(bytes + 8 * i);
  key.words[KEY_WORDS - 1] = load_low_first(bytes + NAME_KEY_LENGTH - 8) >> (8 * (8 - LAST_WORD_BYTES));
  return key;
}

// The usual has-zero-byte test of a word: the high bit of each zero byte
// set, exact for the lowest of them (a borrow may mark a 0x01 above it).
inline std::uint64_t zero_bytes(std::uint64_t word) {
  return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
}

// Where the first NUL of a key stands, or NAME_KEY_LENGTH: a name is
// seldom longer than two words, so the search mostly ends early.
inline std::size_t first_nul(const KeyWords& key) {
  for (std::size_t i = 0; i < KEY_WORDS; ++i) {
    std::uint64_t zeros = zero_bytes(key.words[i]);
    // The last word's bytes past the key are zeros, and no NUL.
    if (i + 1 == KEY_WORDS) zeros &= 0x8080808080808080u >> (8 * (8 - LAST_WORD_BYTES));
    // Exact for the lowest zero byte of the word, which is all it needs.
    if (zeros != 0) return 8 * i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
  }
  return NAME_KEY_LENGTH;
}

// Equal words give equal hashes.  Words are paired, each pair offset and
// multiplied, so that three products are made side by side; their high
// bits are then mixed down.  The constants are odd ones with well-spread
// bits, as the golden ratio's, xxHash's and MurmurHash3's finalizer's are;
// any such do, for names are not chosen against the hash.
inline std::uint64_t words_hash(const KeyWords& key) {
  const std::uint64_t a = (key.words[0] + 0x9e3779b97f4a7c15u) * (key.words[1] + 0xc2b2ae3d27d4eb4fu);
  const std::uint64_t b = (key.words[2] + 0x165667b19e3779f9u) * (key.words[3] + 0x27d4eb2f165667c5u);
  const std::uint64_t c = (key.words[4] + 0x85ebca77c2b2ae63u) * 0xff51afd7ed558ccdu;
  std::uint64_t hash = a ^ (b << 21 | b >> 43) ^ (c << 42 | c >> 22);
  hash ^= hash >> 32;
  hash *= 0xd6e8feb86659fd93u;
  return hash ^ hash >> 29;
}

// A hash of a full key, folded or not, with every byte's 0x20 dropped: a
// to z become A to Z, and a blank a NUL, at the cost of one AND a word, so
// that keys equal once folded hash alike without being folded first.  Those
// few it takes for the same (a blank and a NUL, '@' and '`') are told apart
// when compared.
inline std::uint64_t key_hash(KeyWords key) {
  for (std::uint64_t& word : key.words) word &= ~0x2020202020202020u;
  return words_hash(key);
}

// The word of the build's width, in which a table of keys hashes, folds and
// compares a key, and the key's hash: in 64-bit words natively, in 32-bit
// ones where those are what the host's processor takes whole.
// (No <type_traits>: the DOS build has no C++ library.)
template <bool WIDE>
struct KeyWordOf {
  using Type = std::uint64_t;
};
template <>
struct KeyWordOf<false> {
  using Type = std::uint32_t;
};
using KeyWord = KeyWordOf<WIDE_WORDS>::Type;
inline constexpr std::size_t KEY_WORD_BYTES = sizeof(KeyWord);
// The words a full key takes, the last of them holding bytes past it.
inline constexpr std::size_t KEY_WORD_COUNT = (NAME_KEY_LENGTH + KEY_WORD_BYTES - 1) / KEY_WORD_BYTES;

// KEY_WORD_BYTES bytes at `bytes`, the first lowest.
inline KeyWord load_key_word(const char* bytes) {
  if constexpr (WIDE_WORDS) {
    return load_low_first(bytes);
  } else {
    KeyWord word = 0;
    if (std::endian::native == std::endian::little) {
      std::memcpy(&word, bytes, sizeof word);
    } else {
      for (std::size_t i = sizeof word; i > 0; --i) word = word << 8 | static_cast<unsigned char>(bytes[i - 1]);
    }
    return word;
  }
}

inline void store_key_word(char* bytes, KeyWord word) {
  if constexpr (WIDE_WORDS) {
    store_low_first(bytes, word);
  } else {
    if (std::endian::native == std::endian::little) {
      std::memcpy(bytes, &word, sizeof word);
    } else {
      for (std::size_t i = 0; i < sizeof word; ++i) bytes[i] = static_cast<char>(word >> (8 * i));
    }
  }
}

// fold_word in the build's words.
[[gnu::always_inline]] inline KeyWord fold_key_word(KeyWord word) {
  if constexpr (WIDE_WORDS) {
    return fold_word(word);
  } else {
    const KeyWord low_seven = word & 0x7f7f7f7fu;
    const KeyWord from_a = low_seven + 0x1f1f1f1fu;
    const KeyWord past_z = low_seven + 0x05050505u;
    const KeyWord letters = from_a & ~past_z & ~word & 0x80808080u;
    return word - (letters >> 2);
  }
}

// The `bytes` lowest bytes of a word, fewer than KEY_WORD_BYTES.
inline KeyWord low_bytes(std::size_t bytes) {
  return static_cast<KeyWord>(~KeyWord{0} >> (8 * (KEY_WORD_BYTES - bytes)));
}

// The word of a full key at `at`, a multiple of KEY_WORD_BYTES, without
// the byte past the key's end.
[[gnu::always_inline]] inline KeyWord key_word(const char* key, std::size_t at) {
  if (at + KEY_WORD_BYTES <= NAME_KEY_LENGTH) return load_key_word(key + at);
  return load_key_word(key + NAME_KEY_LENGTH - KEY_WORD_BYTES) >> (8 * (at + KEY_WORD_BYTES - NAME_KEY_LENGTH));
}

[[gnu::always_inline]] inline std::uint32_t rotate_word32(std::uint32_t word, int bits) {
  return word << bits | word >> (32 - bits);
}

// The four bytes at `bytes`, the first lowest, as the hash takes them.
inline std::uint32_t hash_word32(const char* bytes) {
  if constexpr (WIDE_WORDS) {
    return static_cast<std::uint32_t>(load_low_first(bytes));
  } else {
    return load_key_word(bytes);
  }
}

// key_hash in 32-bit words, for a host whose 64-bit products are made of
// several 32-bit ones: the whole key of NAME_KEY_LENGTH bytes at `key`, its
// last word holding its three last bytes and not the byte past it, every
// byte's 0x20 dropped.  Every word counts, for callers choose their own
// names, and a board's may share all but their last few characters.  Words
// are paired, each pair offset and multiplied, and the products turned
// apart and mixed down, as key_hash does.
[[gnu::always_inline]] inline std::uint32_t narrow_key_hash(const char* key) {
  static_assert(NAME_KEY_LENGTH == 35, "the hash takes eight words and three bytes");
  constexpr std::uint32_t NO_CASE = 0xdfdfdfdfu;
  auto word = [key](std::size_t i) { return hash_word32(key + 4 * i) & NO_CASE; };
  const std::uint32_t a = (word(0) + 0x9e3779b1u) * (word(1) + 0x85ebca77u);
  const std::uint32_t b = (word(2) + 0xc2b2ae3du) * (word(3) + 0x27d4eb2fu);
  const std::uint32_t c = (word(4) + 0x165667b1u) * (word(5) + 0xd3a2646cu);
  const std::uint32_t d = (word(6) + 0xfd7046c5u) * (word(7) + 0xb55a4f09u);
  const std::uint32_t e = ((hash_word32(key + NAME_KEY_LENGTH - 4) >> 8 & NO_CASE) + 0x7f4a7c15u) * 0x2545f491u;
  std::uint32_t hash = a ^ rotate_word32(b, 7) ^ rotate_word32(c, 14) ^ rotate_word32(d, 21) ^ rotate_word32(e, 28);
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  return hash ^ hash >> 13;
}

// Equality of two byte strings of `length` bytes under the same fold.
bool equal_ignoring_ascii_case(const char* a, const char* b, std::size_t length);

#endif
