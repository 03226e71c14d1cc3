#include "datafiles/user_keys.h"

#include <cstring>

#include "datafiles/user_record.h"

namespace {

using platform::ArenaWindow;

// Where an entry's parts lie in it.
constexpr std::size_t ENTRY_NEXT = 0;
constexpr std::size_t ENTRY_LENGTH = 4;
constexpr std::size_t ENTRY_TAG = 5;
constexpr std::size_t ENTRY_NAME = KEY_ENTRY_HEAD;

// A name is written in whole words of the build's, the last of them running
// past a name of full length by at most this many bytes beyond what a user
// is counted to take; the next entry overwrites them, and the arena's end
// has room for them.
constexpr std::uint32_t ARENA_SLACK = KEY_WORD_BYTES - 4;

constexpr std::uint32_t LEAST_BUCKETS = 16;
constexpr std::uint32_t MOST_BUCKETS = KEY_INDEX_MOST / 4;
static_assert(KEY_INDEX_MOST <= platform::ARENA_INDEX_MOST && MOST_BUCKETS >= LEAST_BUCKETS &&
                  (KEY_INDEX_MOST & (KEY_INDEX_MOST - 1)) == 0,
              "buckets a power of two, in the arena's index");

[[gnu::always_inline]] inline KeyWord window_word(ArenaWindow window, std::size_t at) {
  if constexpr (WIDE_WORDS) {
    return platform::window_word64(window, at);
  } else {
    return platform::window_word32(window, at);
  }
}

[[gnu::always_inline]] inline void window_set_word(ArenaWindow window, std::size_t at, KeyWord word) {
  if constexpr (WIDE_WORDS) {
    platform::window_set_word64(window, at, word);
  } else {
    platform::window_set_word32(window, at, word);
  }
}

// The tag an entry keeps of its key's hash: its highest byte, the lowest
// bits choosing the bucket.
[[gnu::always_inline]] inline unsigned char tag_of(KeyWord hash) {
  return static_cast<unsigned char>(hash >> (8 * KEY_WORD_BYTES - 8));
}

// Whether the entry open in `window` holds the full key `key`.
[[gnu::always_inline]] inline bool holds(ArenaWindow window, const char* key) {
  return key_names(key, platform::window_byte(window, ENTRY_LENGTH),
                   [window](std::size_t at) { return window_word(window, ENTRY_NAME + at); });
}

}  // namespace

std::uint32_t UserKeys::buckets_for(std::uint64_t records) {
  // At most two thirds of a bucket a user, so that a chain is rarely long,
  // where the index may grow so far.
  const std::uint64_t wanted = records + (records + 1) / 2;
  if (wanted >= MOST_BUCKETS) return MOST_BUCKETS;
  std::uint32_t buckets = LEAST_BUCKETS;
  while (buckets < static_cast<std::uint32_t>(wanted)) buckets *= 2;
  return buckets;
}

std::uint64_t UserKeys::memory_for(std::uint64_t records) {
  return std::uint64_t{4} * buckets_for(records) + records * KEY_USER_BYTES + ARENA_SLACK;
}

std::uint64_t UserKeys::most_in(std::uint64_t room) {
  // Offsets of 32 bits name no more than 4 GiB.
  const std::uint32_t arena = room < 0xffffffffu ? static_cast<std::uint32_t>(room) : 0xffffffffu;
  // For each size of the index, as many users as it or the rest of the
  // room takes: past the largest, only the room limits them.
  std::uint32_t most = 0;
  for (std::uint32_t buckets = LEAST_BUCKETS;; buckets *= 2) {
    if (arena / 4 < buckets || arena - 4 * buckets < ARENA_SLACK) break;
    std::uint32_t records = (arena - 4 * buckets - ARENA_SLACK) / KEY_USER_BYTES;
    // As reserve() counts them.
    if (buckets < MOST_BUCKETS && records > buckets - (buckets + 2) / 3) records = buckets - (buckets + 2) / 3;
    if (records > most) most = records;
    if (buckets >= MOST_BUCKETS) break;
  }
  return most;
}

bool UserKeys::fits(std::uint64_t records) { return fits_in(records, platform::arena_room(LOOK_UP_CEILING)); }

std::uint64_t UserKeys::most_records() { return most_in(platform::arena_room(LOOK_UP_CEILING)); }

bool UserKeys::reserve(std::uint64_t records) {
  release();
  if (!fits(records)) return false;
  const std::uint32_t buckets = buckets_for(records);
  const std::uint32_t size = static_cast<std::uint32_t>(memory_for(records));
  if (!platform::arena_take(size, 4 * buckets, &arena_)) return false;
  mask_ = buckets - 1;
  next_ = 4 * buckets;
  end_ = size - ARENA_SLACK;
  most_ = buckets < MOST_BUCKETS ? buckets - (buckets + 2) / 3 : 0xffffffffu;
  taken_ = 0;
  return true;
}

UserKeys::~UserKeys() { release(); }

void UserKeys::release() {
  platform::arena_give_back(&arena_);
  mask_ = 0;
  next_ = 0;
  end_ = 0;
  most_ = 0;
  taken_ = 0;
}

bool UserKeys::take_records(const char* records, std::size_t bytes) {
  // Unreserved, there is nowhere to put them.
  if (!platform::arena_held(arena_)) return false;
  platform::arena_open_index(arena_);
  // Each name in whole words, then its hash, for a group of users, whose
  // buckets are fetched at once; then each entry made where it goes.
  UserName names[KEY_FETCH_GROUP];
  KeyWord hashes[KEY_FETCH_GROUP];
  std::size_t left = bytes / USER_RECORD_SIZE;
  while (left > 0) {
    const std::size_t count = left < KEY_FETCH_GROUP ? left : KEY_FETCH_GROUP;
    for (std::size_t k = 0; k < count; ++k) {
      make_user_name(records + k * USER_RECORD_SIZE, &names[k]);
      hashes[k] = full_key_hash(names[k].words);
      platform::arena_prefetch_index(arena_, static_cast<std::uint32_t>(hashes[k]) & mask_);
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t length = names[k].length;
      const std::size_t words = (length + KEY_WORD_BYTES - 1) / KEY_WORD_BYTES;
      // Counted in 32-bit words: the build's words run past them into the
      // arena's slack.
      if (end_ - next_ < ENTRY_NAME + (length + 3) / 4 * 4 || taken_ >= most_) return false;
      const std::uint32_t bucket = static_cast<std::uint32_t>(hashes[k]) & mask_;
      // Made where it goes, in the window of its own offset.
      const ArenaWindow entry = platform::arena_window(arena_, next_);
      platform::window_set_word32(entry, ENTRY_NEXT, platform::index_load(arena_, bucket));
      platform::window_set_byte(entry, ENTRY_LENGTH, static_cast<unsigned char>(length));
      platform::window_set_byte(entry, ENTRY_TAG, tag_of(hashes[k]));
      for (std::size_t i = 0; i < words; ++i) {
        window_set_word(entry, ENTRY_NAME + KEY_WORD_BYTES * i,
                        fold_key_word(load_key_word(names[k].words + KEY_WORD_BYTES * i)));
      }
      platform::index_store(arena_, bucket, next_);
      next_ += static_cast<std::uint32_t>(ENTRY_NAME + length);
      ++taken_;
    }
    records += count * USER_RECORD_SIZE;
    left -= count;
  }
  return true;
}

// Inline in find(), its only caller: one call a line fewer, in less code.
[[gnu::always_inline]] inline bool UserKeys::contains(const char* key, KeyWord hash) const {
  const unsigned char tag = tag_of(hash);
  for (std::uint32_t at = platform::index_load(arena_, static_cast<std::uint32_t>(hash) & mask_); at != 0;) {
    const ArenaWindow entry = platform::arena_window(arena_, at);
    if (platform::window_byte(entry, ENTRY_TAG) == tag && holds(entry, key)) return true;
    at = platform::window_word32(entry, ENTRY_NEXT);
  }
  return false;
}

void UserKeys::find(const KeyText* keys, std::size_t count, bool* found) const {
  // Unreserved, the arena would name memory of no table's.
  const bool held = platform::arena_held(arena_);
  platform::arena_open_index(arena_);
  KeyWord hashes[LOOK_UP_BATCH];
  for (std::size_t i = 0; i < count; ++i) {
    // A user's key always has NAME_KEY_LENGTH bytes.
    if (keys[i].length != NAME_KEY_LENGTH) continue;
    hashes[i] = full_key_hash(keys[i].bytes);
    platform::arena_prefetch_index(arena_, static_cast<std::uint32_t>(hashes[i]) & mask_);
  }
  // Then the entry each bucket names, which most found keys are compared
  // with: fetched a few keys ahead of its comparison, so that the
  // comparisons between cover the wait.  4, 8 and 16 keys ahead took 24.5,
  // 26 to 28 and 26 to 29 ns a key in the same measurement as
  // LOOK_UP_BATCH's, alike within its noise; 8 stays.  A host that fetches
  // nothing ahead compares each key as it comes.
  constexpr std::size_t AHEAD = KEY_FETCH_GROUP > 8 ? 8 : 0;
  for (std::size_t i = 0; i < count + AHEAD; ++i) {
    if (AHEAD != 0 && held && i < count && keys[i].length == NAME_KEY_LENGTH) {
      const std::uint32_t first = platform::index_load(arena_, static_cast<std::uint32_t>(hashes[i]) & mask_);
      if (first != 0) platform::arena_prefetch(arena_, first);
    }
    if (i < AHEAD) continue;
    const std::size_t k = i - AHEAD;
    found[k] = keys[k].length == NAME_KEY_LENGTH && held && contains(keys[k].bytes, hashes[k]);
  }
}
