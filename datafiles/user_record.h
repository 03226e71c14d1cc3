// The board's user file, as the tool knows it: fixed records, each starting
// with a NUL-ended name.
#ifndef VXSWEEP_DATAFILES_USER_RECORD_H
#define VXSWEEP_DATAFILES_USER_RECORD_H

#include <cstddef>
#include <cstring>

#include "datafiles/name_key.h"
#include "platform/arena.h"

inline constexpr std::size_t USER_RECORD_SIZE = 460;

// The key of the user whose record starts at `record` (USER_RECORD_SIZE
// bytes): the name before its NUL, cut at NAME_KEY_LENGTH, blank-filled to it.
inline NameKey user_key(const char* record) {
  NameKey key;
  const void* end = std::memchr(record, '\0', NAME_KEY_LENGTH);
  const std::size_t name_length =
      end == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(end) - record);
  std::memcpy(key.bytes, record, name_length);
  std::memset(key.bytes + name_length, ' ', NAME_KEY_LENGTH - name_length);
  key.length = NAME_KEY_LENGTH;
  return key;
}

// A user's key as the look-ups make it, hash it and hold it: the name
// before its NUL, cut at NAME_KEY_LENGTH, then blanks, as user_key() makes
// it, in whole words; and the name's length without the blanks that end it,
// as the table holds it.
struct UserName {
  alignas(8) char words[KEY_WORD_COUNT * KEY_WORD_BYTES];
  std::size_t length;
};

// Makes the key of the user whose record starts at `record`
// (USER_RECORD_SIZE bytes) in `name`, each word read from the record, which
// runs on past them: made in place, for one made apart and copied would be
// read back before its stores were done.
inline void make_user_name(const char* record, UserName* name) {
  constexpr KeyWord BLANKS = static_cast<KeyWord>(0x2020202020202020u);
  const void* nul = std::memchr(record, '\0', NAME_KEY_LENGTH);
  std::size_t length =
      nul == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(nul) - record);
  const std::size_t words = (length + KEY_WORD_BYTES - 1) / KEY_WORD_BYTES;
  for (std::size_t i = 0; i < KEY_WORD_COUNT; ++i) {
    KeyWord word = i < words ? load_key_word(record + KEY_WORD_BYTES * i) : BLANKS;
    if (i + 1 == words && length % KEY_WORD_BYTES != 0) {
      const KeyWord kept = low_bytes(length % KEY_WORD_BYTES);
      word = (word & kept) | (BLANKS & ~kept);
    }
    store_key_word(name->words + KEY_WORD_BYTES * i, word);
  }
  while (length > 0 && record[length - 1] == ' ') --length;
  name->length = length;
}

// Whether the full key `key` names the user whose folded name, held as
// `length` bytes, is given word by word by `held(at)`: the name the key's
// first bytes folded, compared a word at a time, the bytes past it in its
// last word not looked at, and blanks to the key's end.
template <class Held>
[[gnu::always_inline]] inline bool key_names(const char* key, std::size_t length, Held held) {
  for (std::size_t at = 0; at < length; at += KEY_WORD_BYTES) {
    KeyWord differ = fold_key_word(key_word(key, at)) ^ held(at);
    if (length - at < KEY_WORD_BYTES) differ &= low_bytes(length - at);
    if (differ != 0) return false;
  }
  return platform::all_blanks(key + length, NAME_KEY_LENGTH - length);
}

#endif
