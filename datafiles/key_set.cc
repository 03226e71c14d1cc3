#include "datafiles/key_set.h"

#include "datafiles/user_record.h"

namespace {

using platform::ArenaWindow;

// Where an entry's parts lie in it.
constexpr std::size_t ENTRY_NEXT = 0;
constexpr std::size_t ENTRY_LENGTH = 4;
constexpr std::size_t ENTRY_TAG = 5;
constexpr std::size_t ENTRY_NAME = KEY_ENTRY_HEAD;
// The length takes six bits of its byte; the highest is the mark.
constexpr unsigned char LENGTH_BITS = 0x3f;
constexpr unsigned char MARK = 0x80;
static_assert(NAME_KEY_LENGTH <= LENGTH_BITS, "a length fits beside the mark");

constexpr std::uint32_t ARENA_SLACK = KEY_SET_SLACK;
constexpr std::uint32_t LEAST_BUCKETS = KEY_SET_LEAST_BUCKETS;
constexpr std::uint32_t MOST_BUCKETS = KEY_SET_MOST_BUCKETS;
static_assert(KEY_INDEX_MOST <= platform::ARENA_INDEX_MOST && MOST_BUCKETS >= LEAST_BUCKETS &&
                  (KEY_INDEX_MOST & (KEY_INDEX_MOST - 1)) == 0,
              "buckets a power of two, in the arena's index");

// The most keys `buckets` take: two thirds of them, so that a chain is
// rarely long, where the buckets may grow so far.
constexpr std::uint32_t most_keys(std::uint32_t buckets) {
  return buckets < MOST_BUCKETS ? buckets - (buckets + 2) / 3 : 0xffffffffu;
}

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
  return key_names(key, platform::window_byte(window, ENTRY_LENGTH) & LENGTH_BITS,
                   [window](std::size_t at) { return window_word(window, ENTRY_NAME + at); });
}

}  // namespace

std::uint32_t KeySet::buckets_for(std::uint64_t keys) { return key_set_buckets(keys); }

std::uint64_t KeySet::memory_for(std::uint64_t keys) { return key_set_memory(keys); }

std::uint64_t KeySet::most_in(std::uint64_t room) {
  // Offsets of 32 bits name no more than 4 GiB.
  const std::uint32_t arena = room < 0xffffffffu ? static_cast<std::uint32_t>(room) : 0xffffffffu;
  // For each size of the buckets, as many keys as they or the rest of the
  // room takes: past the largest, only the room limits them.
  std::uint32_t most = 0;
  for (std::uint32_t buckets = LEAST_BUCKETS;; buckets *= 2) {
    if (arena / 4 < buckets || arena - 4 * buckets < ARENA_SLACK) break;
    std::uint32_t keys = (arena - 4 * buckets - ARENA_SLACK) / KEY_ENTRY_BYTES;
    if (keys > most_keys(buckets)) keys = most_keys(buckets);
    if (keys > most) most = keys;
    if (buckets >= MOST_BUCKETS) break;
  }
  return most;
}

void KeySet::lay_out(const platform::Arena& arena, std::uint64_t keys) {
  const std::uint32_t buckets = buckets_for(keys);
  arena_ = arena;
  mask_ = buckets - 1;
  next_ = 4 * buckets;
  end_ = static_cast<std::uint32_t>(memory_for(keys) - ARENA_SLACK);
  count_ = 0;
  most_ = most_keys(buckets);
}

void KeySet::clear() {
  platform::arena_zero(arena_, 4 * (mask_ + 1));
  next_ = 4 * (mask_ + 1);
  count_ = 0;
}

std::size_t KeySet::add(const UserName* names, std::size_t count, std::uint32_t* entries) {
  KeyWord hashes[KEY_FETCH_GROUP];
  for (std::size_t first = 0; first < count; first += KEY_FETCH_GROUP) {
    const std::size_t group = count - first < KEY_FETCH_GROUP ? count - first : KEY_FETCH_GROUP;
    for (std::size_t k = 0; k < group; ++k) {
      hashes[k] = full_key_hash(names[first + k].words);
      platform::arena_prefetch_index(arena_, static_cast<std::uint32_t>(hashes[k]) & mask_);
    }
    for (std::size_t k = 0; k < group; ++k) {
      const UserName& name = names[first + k];
      // Counted in 32-bit words: the build's words run past them into the
      // arena's slack.
      if (end_ - next_ < ENTRY_NAME + (name.length + 3) / 4 * 4 || count_ >= most_) return first + k;
      const std::uint32_t bucket = static_cast<std::uint32_t>(hashes[k]) & mask_;
      const std::uint32_t at = next_;
      // Made where it goes, in the window of its own offset.
      const ArenaWindow entry = platform::arena_window(arena_, at);
      platform::window_set_word32(entry, ENTRY_NEXT, platform::index_load(arena_, bucket));
      platform::window_set_byte(entry, ENTRY_LENGTH, static_cast<unsigned char>(name.length));
      platform::window_set_byte(entry, ENTRY_TAG, tag_of(hashes[k]));
      for (std::size_t i = 0; i * KEY_WORD_BYTES < name.length; ++i) {
        window_set_word(entry, ENTRY_NAME + KEY_WORD_BYTES * i,
                        fold_key_word(load_key_word(name.words + KEY_WORD_BYTES * i)));
      }
      platform::index_store(arena_, bucket, at);
      next_ = at + static_cast<std::uint32_t>(ENTRY_NAME + name.length);
      ++count_;
      if (entries != nullptr) entries[first + k] = at;
    }
  }
  return count;
}

void KeySet::entries_of(const KeyText* keys, std::size_t count, std::uint32_t* entries) const {
  KeyWord hashes[LOOK_UP_BATCH];
  for (std::size_t i = 0; i < count; ++i) {
    // The keys of a set always have NAME_KEY_LENGTH bytes.
    if (keys[i].length != NAME_KEY_LENGTH) continue;
    hashes[i] = full_key_hash(keys[i].bytes);
    platform::arena_prefetch_index(arena_, static_cast<std::uint32_t>(hashes[i]) & mask_);
  }
  // Then the entry each bucket names, which most keys found are compared
  // with: fetched a few keys ahead of its comparison, so that the
  // comparisons between cover the wait.  4, 8 and 16 keys ahead took 24.5,
  // 26 to 28 and 26 to 29 ns a key in the same measurement as
  // LOOK_UP_BATCH's, alike within its noise; 8 stays.  A host that fetches
  // nothing ahead compares each key as it comes.
  constexpr std::size_t AHEAD = KEY_FETCH_GROUP > 8 ? 8 : 0;
  for (std::size_t i = 0; i < count + AHEAD; ++i) {
    if (AHEAD != 0 && i < count && keys[i].length == NAME_KEY_LENGTH) {
      const std::uint32_t first = platform::index_load(arena_, static_cast<std::uint32_t>(hashes[i]) & mask_);
      if (first != 0) platform::arena_prefetch(arena_, first);
    }
    if (i < AHEAD) continue;
    const std::size_t k = i - AHEAD;
    std::uint32_t found = 0;
    if (keys[k].length == NAME_KEY_LENGTH) {
      const char* key = keys[k].bytes;
      const unsigned char tag = tag_of(hashes[k]);
      for (std::uint32_t at = platform::index_load(arena_, static_cast<std::uint32_t>(hashes[k]) & mask_); at != 0;) {
        const ArenaWindow entry = platform::arena_window(arena_, at);
        if (platform::window_byte(entry, ENTRY_TAG) == tag && holds(entry, key)) {
          found = at;
          break;
        }
        at = platform::window_word32(entry, ENTRY_NEXT);
      }
    }
    entries[k] = found;
  }
}

bool KeySet::marked(std::uint32_t entry) const {
  return (platform::window_byte(platform::arena_window(arena_, entry), ENTRY_LENGTH) & MARK) != 0;
}

void KeySet::mark(std::uint32_t entry) {
  const ArenaWindow window = platform::arena_window(arena_, entry);
  platform::window_set_byte(window, ENTRY_LENGTH, platform::window_byte(window, ENTRY_LENGTH) | MARK);
}
