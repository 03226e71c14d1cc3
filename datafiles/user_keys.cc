#include "datafiles/user_keys.h"

#ifndef VXSWEEP_FAR_KEYS

#include <bit>
#include <cstring>

#include "datafiles/user_record.h"
#include "platform/host.h"

namespace {

// The most a key takes in the arena: its length and its bytes.
constexpr std::size_t LARGEST_ENTRY = 1 + NAME_KEY_LENGTH;
constexpr std::size_t ARENA_SLACK = 64;

constexpr std::uint64_t EMPTY = 0;

constexpr std::uint64_t BLANKS = 0x2020202020202020u;

// The blanks that fill each word of a key, none past its end.
constexpr std::uint64_t blanks_of_word(std::size_t word) {
  return word + 1 < KEY_WORDS ? BLANKS : BLANKS >> (8 * (8 - LAST_WORD_BYTES));
}

// For each length a key is held with, the bits of each word that hold it.
struct LengthMasks {
  std::uint64_t words[NAME_KEY_LENGTH + 1][KEY_WORDS];
};

constexpr LengthMasks make_length_masks() {
  LengthMasks masks = {};
  for (std::size_t length = 0; length <= NAME_KEY_LENGTH; ++length) {
    for (std::size_t byte = 0; byte < length; ++byte) {
      masks.words[length][byte / 8] |= std::uint64_t{0xff} << (8 * (byte % 8));
    }
  }
  return masks;
}

constexpr LengthMasks LENGTH_MASKS = make_length_masks();

// The length without the blanks that end it of a key whose bytes from
// `from_word` on are all blanks: past the last byte that is not a blank.
std::size_t length_without_blanks(const KeyWords& key, std::size_t from_word) {
  for (std::size_t word = from_word; word > 0; --word) {
    const std::uint64_t other = key.words[word - 1] ^ blanks_of_word(word - 1);
    if (other != 0) return 8 * (word - 1) + static_cast<std::size_t>(std::bit_width(other) + 7) / 8;
  }
  return 0;
}

}  // namespace

std::size_t UserKeys::slots_for(std::uint64_t records) {
  // At most two thirds full, so that a probe rarely goes far.
  std::size_t slots = 16;
  while (slots < records + records / 2 && slots < LOOK_UP_CEILING / sizeof(std::uint64_t)) slots *= 2;
  return slots;
}

std::uint64_t UserKeys::memory_for(std::uint64_t records) {
  return slots_for(records) * sizeof(std::uint64_t) + records * LARGEST_ENTRY + ARENA_SLACK;
}

bool UserKeys::fits(std::uint64_t records) {
  return slots_for(records) * 2 / 3 >= records && memory_for(records) <= LOOK_UP_CEILING;
}

std::uint64_t UserKeys::most_records() {
  // For each size of the slots, as many users as they or the rest of the
  // ceiling take.
  std::uint64_t most = 0;
  for (std::uint64_t slots = 16; slots <= LOOK_UP_CEILING / sizeof(std::uint64_t); slots *= 2) {
    const std::uint64_t arena = LOOK_UP_CEILING - slots * sizeof(std::uint64_t);
    std::uint64_t records = slots * 2 / 3;
    if (arena < ARENA_SLACK) break;
    if ((arena - ARENA_SLACK) / LARGEST_ENTRY < records) records = (arena - ARENA_SLACK) / LARGEST_ENTRY;
    if (records > most && fits(records)) most = records;
  }
  return most;
}

bool UserKeys::reserve(std::uint64_t records) {
  release();
  if (!fits(records)) return false;
  const std::size_t size = static_cast<std::size_t>(memory_for(records));
  // Taken anew, the memory comes zeroed: every slot is empty.
  if (!memory_.take(size).ok()) return false;
  const std::size_t slots = slots_for(records);
  slots_ = reinterpret_cast<std::uint64_t*>(memory_.bytes());
  // A table of many users is looked up all over: in small pages, its look-ups
  // would wait on the page tables as much as on the memory.  A table smaller
  // than a large page stays in small ones.  Without them it only runs slower.
  (void)platform::memory_use_large_pages(slots_, size);
  mask_ = slots - 1;
  arena_ = reinterpret_cast<char*>(slots_ + slots);
  arena_size_ = size - slots * sizeof(std::uint64_t) - ARENA_SLACK;
  arena_used_ = 0;
  count_ = 0;
  taken_ = 0;
  return true;
}

void UserKeys::release() {
  memory_.give_back();
  slots_ = nullptr;
  mask_ = 0;
  arena_ = nullptr;
  arena_size_ = 0;
  arena_used_ = 0;
  count_ = 0;
  taken_ = 0;
}

void UserKeys::make_entry(const char* record, Entry* entry) {
  // The name before its NUL, blanks from there, as user_key() makes it, in
  // whole words without a byte stored on its own.
  KeyWords key = load_key_words(record);
  const std::size_t name = first_nul(key);
  const std::uint64_t* kept = LENGTH_MASKS.words[name];
  for (std::size_t i = 0; i < KEY_WORDS; ++i) {
    key.words[i] = (key.words[i] & kept[i]) | (blanks_of_word(i) & ~kept[i]);
  }
  entry->folded = fold_key_words(key);
  entry->hash = key_hash(key);
  entry->length = length_without_blanks(key, (name + 7) / 8);
}

void UserKeys::prefetch_slot(std::uint64_t hash) const {
#if defined(__GNUC__)
  __builtin_prefetch(&slots_[hash & mask_]);
#else
  (void)hash;
#endif
}

void UserKeys::prefetch_held(std::uint64_t hash) const {
#if defined(__GNUC__)
  const std::uint64_t entry = slots_[hash & mask_];
  if (entry != EMPTY) __builtin_prefetch(arena_ + (entry & 0xffffffffu) - 1);
#else
  (void)hash;
#endif
}

bool UserKeys::holds(std::size_t place, const KeyWords& folded) const {
  // The held bytes and blanks after them, word by word against the key's.
  const char* held = arena_ + place;
  const std::uint64_t* masks = LENGTH_MASKS.words[static_cast<unsigned char>(held[0])];
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < KEY_WORDS; ++i) {
    const std::uint64_t word = (load_low_first(held + 1 + 8 * i) & masks[i]) | (blanks_of_word(i) & ~masks[i]);
    differ |= word ^ folded.words[i];
  }
  return differ == 0;
}

bool UserKeys::contains(const KeyWords& key, std::uint64_t hash) const {
  const std::uint64_t tag = hash_tag(hash);
  KeyWords folded;
  bool folded_yet = false;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask_;; slot = (slot + 1) & mask_) {
    const std::uint64_t entry = slots_[slot];
    if (entry == EMPTY) return false;
    if (hash_tag(entry) != tag) continue;
    // Most keys looked up match the first they are compared with, and most
    // not held are compared with none: each is folded only once it is.
    if (!folded_yet) folded = fold_key_words(key);
    folded_yet = true;
    if (holds(static_cast<std::size_t>(entry & 0xffffffffu) - 1, folded)) return true;
  }
}

bool UserKeys::insert(const Entry& entry) {
  const std::uint64_t tag = hash_tag(entry.hash);
  std::size_t slot = static_cast<std::size_t>(entry.hash) & mask_;
  for (; slots_[slot] != EMPTY; slot = (slot + 1) & mask_) {
    const std::uint64_t held = slots_[slot];
    if (hash_tag(held) == tag && holds(static_cast<std::size_t>(held & 0xffffffffu) - 1, entry.folded)) return true;
  }
  if ((count_ + 1) * 3 > (mask_ + 1) * 2 || arena_size_ - arena_used_ < LARGEST_ENTRY) return false;
  // All five words go in, and the next key overwrites what lies past this one.
  char* place = arena_ + arena_used_;
  place[0] = static_cast<char>(entry.length);
  for (std::size_t i = 0; i < KEY_WORDS; ++i) store_low_first(place + 1 + 8 * i, entry.folded.words[i]);
  slots_[slot] = tag | (arena_used_ + 1);
  arena_used_ += 1 + entry.length;
  ++count_;
  return true;
}

bool UserKeys::take_records(const char* records, std::size_t bytes) {
  Entry entries[LOOK_UP_BATCH];
  std::size_t left = bytes / USER_RECORD_SIZE;
  while (left > 0) {
    const std::size_t count = left < LOOK_UP_BATCH ? left : LOOK_UP_BATCH;
    for (std::size_t i = 0; i < count; ++i) {
      make_entry(records + i * USER_RECORD_SIZE, &entries[i]);
      prefetch_slot(entries[i].hash);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!insert(entries[i])) return false;
      ++taken_;
    }
    records += count * USER_RECORD_SIZE;
    left -= count;
  }
  return true;
}

void UserKeys::find(const KeyText* keys, std::size_t count, bool* found) const {
  KeyWords words[LOOK_UP_BATCH];
  std::uint64_t hashes[LOOK_UP_BATCH];
  for (std::size_t i = 0; i < count; ++i) {
    // A user's key always has NAME_KEY_LENGTH bytes.
    if (keys[i].length != NAME_KEY_LENGTH) continue;
    words[i] = load_key_words(keys[i].bytes);
    hashes[i] = key_hash(words[i]);
    prefetch_slot(hashes[i]);
  }
  // Then the held key each first slot points at, which most found keys are
  // compared with: fetched a few keys ahead of its comparison, so that the
  // comparisons between cover the wait.  4, 8 and 16 keys ahead took 24.5,
  // 26 to 28 and 26 to 29 ns a key in the same measurement as
  // LOOK_UP_BATCH's, alike within its noise; 8 stays.
  constexpr std::size_t AHEAD = 8;
  for (std::size_t i = 0; i < count + AHEAD; ++i) {
    if (i < count && keys[i].length == NAME_KEY_LENGTH) prefetch_held(hashes[i]);
    if (i < AHEAD) continue;
    const std::size_t k = i - AHEAD;
    found[k] = keys[k].length == NAME_KEY_LENGTH && contains(words[k], hashes[k]);
  }
}

#endif
