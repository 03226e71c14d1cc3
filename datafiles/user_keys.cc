#include "datafiles/user_keys.h"

#include <bit>
#include <cstring>

#include "datafiles/line_block.h"
#include "datafiles/user_file.h"
#include "platform/host.h"

namespace {

// The most a key takes in the arena: its length and its bytes.
constexpr std::size_t LARGEST_ENTRY = 1 + NAME_KEY_LENGTH;

constexpr std::uint64_t EMPTY = 0;

std::uint64_t tag_of(std::uint64_t hash) { return hash & 0xffffffff00000000u; }

constexpr std::size_t KEY_WORDS = sizeof(FoldedKey::words) / sizeof(std::uint64_t);

constexpr std::uint64_t BLANKS = 0x2020202020202020u;
// The key's bytes in its last word.
constexpr std::size_t LAST_BYTES = NAME_KEY_LENGTH - 8 * (KEY_WORDS - 1);

// The folded key's length without the blanks that end it, found a word at a
// time: the words past the key's end hold zeros where blanks would stand.
std::size_t length_without_blanks(const FoldedKey& key) {
  std::size_t word = KEY_WORDS;
  while (word > 0) {
    const std::size_t bytes = word == KEY_WORDS ? LAST_BYTES : 8;
    const std::uint64_t blanks = bytes == 8 ? BLANKS : BLANKS >> (8 * (8 - bytes));
    const std::uint64_t other = key.words[word - 1] ^ blanks;
    if (std::endian::native != std::endian::little) {
      const char* at = reinterpret_cast<const char*>(&key.words[word - 1]);
      std::size_t length = bytes;
      while (length > 0 && at[length - 1] == ' ') --length;
      if (length > 0) return 8 * (word - 1) + length;
    } else if (other != 0) {
      // The highest byte that is not a blank ends the name.
      return 8 * (word - 1) + static_cast<std::size_t>(std::bit_width(other) + 7) / 8;
    }
    --word;
  }
  return 0;
}

}  // namespace

bool keys_take_less(std::uint64_t user_file_bytes, std::uint64_t backup_bytes) {
  const std::uint64_t records = user_file_bytes / USER_RECORD_SIZE;
  if (!UserKeys::fits(records)) return false;
  // A block takes the text and, per line of at least 32 bytes, its place,
  // its answer and two slots.
  const std::uint64_t lines = backup_bytes / 32;
  const bool one_block = backup_bytes <= BLOCK_TEXT_SIZE && lines < BLOCK_LINES;
  return !one_block || UserKeys::memory_for(records) <= backup_bytes + lines * BLOCK_BYTES_PER_LINE;
}

std::size_t UserKeys::slots_for(std::uint64_t records) {
  // At most two thirds full, so that a probe rarely goes far.
  std::size_t slots = 16;
  while (slots < records + records / 2 && slots < LOOKUP_CEILING / sizeof(std::uint64_t)) slots *= 2;
  return slots;
}

std::uint64_t UserKeys::memory_for(std::uint64_t records) {
  return slots_for(records) * sizeof(std::uint64_t) + records * LARGEST_ENTRY;
}

bool UserKeys::fits(std::uint64_t records) {
  return slots_for(records) * 2 / 3 >= records && memory_for(records) <= LOOKUP_CEILING;
}

bool UserKeys::clear(std::uint64_t records) {
  if (!fits(records)) return false;
  const std::size_t slots = slots_for(records);
  bool zero = false;
  slots_ = reinterpret_cast<std::uint64_t*>(lookup_memory(LookupSide::USER_KEYS, &zero));
  // A table of many users is looked up all over: in small pages, its look-ups
  // would wait on the page tables as much as on the memory.  A table smaller
  // than a large page stays in small ones.  Without them it only runs slower.
  (void)platform::memory_use_large_pages(slots_, static_cast<std::size_t>(memory_for(records)));
  mask_ = slots - 1;
  std::memset(slots_, 0, slots * sizeof(std::uint64_t));
  arena_ = reinterpret_cast<char*>(slots_ + slots);
  arena_size_ = LOOKUP_CEILING - slots * sizeof(std::uint64_t);
  arena_used_ = 0;
  count_ = 0;
  return true;
}

UserKeys::Probe UserKeys::probe_of(const char* full_key) {
  Probe probe;
  probe.key = fold_full_key(full_key);
  probe.hash = folded_hash(probe.key);
  probe.length = length_without_blanks(probe.key);
  return probe;
}

UserKeys::Probe UserKeys::probe_of_record(const char* record) {
  if (std::endian::native != std::endian::little) return probe_of(user_key(record).bytes);
  // The record's words are read where they lie: a key built first, byte
  // by byte, would keep them waiting on its stores.
  Probe probe;
  std::uint64_t* words = probe.key.words;
  for (std::size_t i = 0; i + 1 < KEY_WORDS; ++i) std::memcpy(&words[i], record + 8 * i, 8);
  std::memcpy(&words[KEY_WORDS - 1], record + NAME_KEY_LENGTH - 8, 8);
  words[KEY_WORDS - 1] >>= 8 * (8 - LAST_BYTES);
  // The name ends at its first NUL, and blanks fill the key from there.
  std::size_t name = NAME_KEY_LENGTH;
  for (std::size_t i = 0; i < KEY_WORDS && name == NAME_KEY_LENGTH; ++i) {
    std::uint64_t zeros = (words[i] - 0x0101010101010101u) & ~words[i] & 0x8080808080808080u;
    if (i + 1 == KEY_WORDS) zeros &= 0x8080808080808080u >> (8 * (8 - LAST_BYTES));
    if (zeros != 0) name = 8 * i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
  }
  for (std::size_t i = name / 8; i < KEY_WORDS; ++i) {
    const std::uint64_t blanks = i + 1 == KEY_WORDS ? BLANKS >> (8 * (8 - LAST_BYTES)) : BLANKS;
    const std::size_t kept = name > 8 * i ? name - 8 * i : 0;
    const std::uint64_t mask = kept == 0 ? 0 : ~std::uint64_t{0} >> (8 * (8 - kept));
    words[i] = (words[i] & mask) | (blanks & ~mask);
  }
  for (std::size_t i = 0; i < KEY_WORDS; ++i) words[i] = fold_word(words[i]);
  probe.hash = folded_hash(probe.key);
  probe.length = length_without_blanks(probe.key);
  return probe;
}

void UserKeys::prefetch(const Probe& probe) const {
#if defined(__GNUC__)
  __builtin_prefetch(&slots_[probe.hash & mask_]);
#else
  (void)probe;
#endif
}

std::size_t UserKeys::slot_of(const Probe& probe) const {
  const std::uint64_t tag = tag_of(probe.hash);
  const char* bytes = reinterpret_cast<const char*>(probe.key.words);
  for (std::size_t slot = static_cast<std::size_t>(probe.hash) & mask_;; slot = (slot + 1) & mask_) {
    const std::uint64_t entry = slots_[slot];
    if (entry == EMPTY) return slot;
    if (tag_of(entry) != tag) continue;
    const char* held = arena_ + (entry & 0xffffffffu) - 1;
    if (static_cast<unsigned char>(held[0]) == probe.length && std::memcmp(held + 1, bytes, probe.length) == 0) {
      return slot;
    }
  }
}

bool UserKeys::insert(const Probe& probe) {
  const std::size_t slot = slot_of(probe);
  if (slots_[slot] != EMPTY) return true;
  if ((count_ + 1) * 3 > (mask_ + 1) * 2 || arena_size_ - arena_used_ < LARGEST_ENTRY) return false;
  char* entry = arena_ + arena_used_;
  entry[0] = static_cast<char>(probe.length);
  std::memcpy(entry + 1, probe.key.words, probe.length);
  slots_[slot] = tag_of(probe.hash) | (arena_used_ + 1);
  arena_used_ += 1 + probe.length;
  ++count_;
  return true;
}

bool UserKeys::add_records(const char* records, std::size_t bytes) {
  Probe probes[LOOKUP_BATCH];
  std::size_t left = bytes / USER_RECORD_SIZE;
  while (left > 0) {
    const std::size_t count = left < LOOKUP_BATCH ? left : LOOKUP_BATCH;
    for (std::size_t i = 0; i < count; ++i) {
      probes[i] = probe_of_record(records + i * USER_RECORD_SIZE);
      prefetch(probes[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!insert(probes[i])) return false;
    }
    records += count * USER_RECORD_SIZE;
    left -= count;
  }
  return true;
}

void UserKeys::find(const KeyText* keys, std::size_t count, bool* found) const {
  Probe probes[LOOKUP_BATCH];
  for (std::size_t i = 0; i < count; ++i) {
    // A user's key always has NAME_KEY_LENGTH bytes.
    if (keys[i].length != NAME_KEY_LENGTH) continue;
    probes[i] = probe_of(keys[i].bytes);
    prefetch(probes[i]);
  }
  // Then the held keys their first slots point at, which most found keys
  // are compared with.
  for (std::size_t i = 0; i < count; ++i) {
    if (keys[i].length != NAME_KEY_LENGTH) continue;
    const std::uint64_t entry = slots_[probes[i].hash & mask_];
#if defined(__GNUC__)
    if (entry != EMPTY) __builtin_prefetch(arena_ + (entry & 0xffffffffu) - 1);
#endif
  }
  for (std::size_t i = 0; i < count; ++i) {
    found[i] = keys[i].length == NAME_KEY_LENGTH && slots_[slot_of(probes[i])] != EMPTY;
  }
}
