// The board's user file, as the tool knows it: fixed records, each starting
// with a NUL-ended name.
#ifndef VXSWEEP_DATAFILES_USER_RECORD_H
#define VXSWEEP_DATAFILES_USER_RECORD_H

#include <cstddef>

#include "datafiles/name_key.h"
#include "platform/arena.h"

inline constexpr std::size_t USER_RECORD_SIZE = 460;

// A user's key, as a bank line's key is matched with it: the name before
// its NUL, cut at NAME_KEY_LENGTH, then blanks to NAME_KEY_LENGTH, in whole
// words; and the name's length without the blanks that end it, as the set
// of keys holds it.
struct UserName {
  alignas(8) char words[KEY_WORD_COUNT * KEY_WORD_BYTES];
  std::size_t length;
};

// Makes the keys of the `count` users whose records start at `records`,
// one after another, in `names`.  In one call for them all, as DOSBox
// takes about as long for a call and its return as for making a name.
void make_user_names(const char* records, std::size_t count, UserName* names);

// Whether the full key `key` names the user whose folded name, held as
// `length` bytes, is given word by word by `held(at)`: the name the key's
// first bytes folded, compared a word at a time, the bytes past it in its
// last word not looked at, and blanks to the key's end.
template <class Held>
[[gnu::always_inline]] inline bool key_names(const char* key, std::size_t length, Held held) {
  // Whole words first, with neither a mask nor the key's end to mind.
  std::size_t at = 0;
  for (; at + KEY_WORD_BYTES <= length; at += KEY_WORD_BYTES) {
    if (fold_key_word(load_key_word(key + at)) != held(at)) return false;
  }
  if (at < length && ((fold_key_word(key_word(key, at)) ^ held(at)) & low_bytes(length - at)) != 0) return false;
  return platform::all_blanks(key + length, NAME_KEY_LENGTH - length);
}

#endif
