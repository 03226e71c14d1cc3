#include "datafiles/key_set.h"

#include <bit>
#include <cstring>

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
// The 32-bit words a name is made in.
constexpr std::size_t NAME_WORDS32 = KEY_WORD_COUNT * KEY_WORD_BYTES / 4;

// The four bytes at `bytes` as they lie in memory, and the bits of the
// first `bytes` of them there, on a host of either byte order.
std::uint32_t load_word32(const char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint32_t low_word32_bytes(std::size_t bytes) {
  return std::endian::native == std::endian::little ? 0xffffffffu >> (8 * (4 - bytes))
                                                    : 0xffffffffu << (8 * (4 - bytes));
}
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

// The narrow hash out of line: one copy serves the look-up and the
// filling, where the program's segment has no room for two, and in this
// file only, so that its calls pass the key in a register.  In DOSBox at
// 40,000 users and lines the key passed on the stack, with a name's words
// zeroed one by one, cost 2.7% of a run against the table this set
// replaced; with both mended it ran level with it.
[[gnu::noinline, maybe_unused]] std::uint32_t narrow_hash(const char* key) { return narrow_key_hash(key); }

// The hash of the full key at `key`, of NAME_KEY_LENGTH bytes, in the
// build's words: the same for any two keys equal once a to z are taken as
// A to Z, and for a blank and a NUL.
[[gnu::always_inline]] inline KeyWord full_key_hash(const char* key) {
  if constexpr (WIDE_WORDS) {
    return key_hash(load_key_words(key));
  } else {
    return narrow_hash(key);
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

// The name of the user whose record starts at `record` in whole words,
// read from the record, which runs on past them, NULs past the name, so
// that they hash as a key's blanks do; returns its length without the
// blanks that end it, as make_user_names() tells it.
[[gnu::always_inline]] inline std::size_t make_name(const char* record, std::uint32_t* name) {
  const void* nul = std::memchr(record, '\0', NAME_KEY_LENGTH);
  std::size_t length =
      nul == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(nul) - record);
  while (length > 0 && record[length - 1] == ' ') --length;
  const std::size_t words = (length + 3) / 4;
  std::memset(name, 0, NAME_WORDS32 * 4);
  for (std::size_t i = 0; i < words; ++i) name[i] = load_word32(record + 4 * i);
  if (length % 4 != 0) name[words - 1] &= low_word32_bytes(length % 4);
  return length;
}

}  // namespace

// Makes the entry of a name where it goes, in the window of its own offset.
[[gnu::always_inline]] inline std::uint32_t KeySet::make_entry(const std::uint32_t* name, std::size_t length,
                                                               KeyWord hash) {
  const std::uint32_t bucket = static_cast<std::uint32_t>(hash) & mask_;
  const std::uint32_t at = next_;
  const ArenaWindow entry = platform::arena_window(arena_, at);
  platform::window_set_word32(entry, ENTRY_NEXT, platform::index_load(arena_, bucket));
  platform::window_set_byte(entry, ENTRY_LENGTH, static_cast<unsigned char>(length));
  platform::window_set_byte(entry, ENTRY_TAG, tag_of(hash));
  const char* bytes = reinterpret_cast<const char*>(name);
  for (std::size_t i = 0; i * KEY_WORD_BYTES < length; ++i) {
    window_set_word(entry, ENTRY_NAME + KEY_WORD_BYTES * i, fold_key_word(load_key_word(bytes + KEY_WORD_BYTES * i)));
  }
  platform::index_store(arena_, bucket, at);
  next_ = at + static_cast<std::uint32_t>(ENTRY_NAME + length);
  ++count_;
  return at;
}

// Counted in 32-bit words: the build's words run past them into the arena's
// slack.
[[gnu::always_inline]] inline bool KeySet::fits(std::size_t length) const {
  return end_ - next_ >= ENTRY_NAME + (length + 3) / 4 * 4 && count_ < most_;
}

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

std::size_t KeySet::add(const char* records, std::size_t count, std::uint32_t* entries) {
  std::uint32_t names[KEY_FETCH_GROUP][NAME_WORDS32];
  if constexpr (KEY_FETCH_GROUP == 1) {
    // A user at a time, as it comes: in DOSBox the loops of a group of one,
    // here and in look_up(), took 54.4 ms a run at 10,000 users and
    // lines and 276 at 40,000, against 52.7 and 268 for these, in the same
    // run of the bench.
    for (std::size_t k = 0; k < count; ++k, records += USER_RECORD_SIZE) {
      const std::size_t length = make_name(records, names[0]);
      if (!fits(length)) return k;
      const std::uint32_t at = make_entry(names[0], length, full_key_hash(reinterpret_cast<const char*>(names[0])));
      if (entries != nullptr) entries[k] = at;
    }
    return count;
  }
  // Each name and its hash for a group of users, whose buckets are fetched
  // at once; then each entry made where it goes.
  std::size_t lengths[KEY_FETCH_GROUP];
  KeyWord hashes[KEY_FETCH_GROUP];
  for (std::size_t first = 0; first < count; first += KEY_FETCH_GROUP) {
    const std::size_t group = count - first < KEY_FETCH_GROUP ? count - first : KEY_FETCH_GROUP;
    for (std::size_t k = 0; k < group; ++k) {
      lengths[k] = make_name(records + (first + k) * USER_RECORD_SIZE, names[k]);
      hashes[k] = full_key_hash(reinterpret_cast<const char*>(names[k]));
      platform::arena_prefetch_index(arena_, static_cast<std::uint32_t>(hashes[k]) & mask_);
    }
    for (std::size_t k = 0; k < group; ++k) {
      if (!fits(lengths[k])) return first + k;
      const std::uint32_t at = make_entry(names[k], lengths[k], hashes[k]);
      if (entries != nullptr) entries[first + k] = at;
    }
  }
  return count;
}

// Inline in look_up(), its only caller: one call a key fewer.
[[gnu::always_inline]] inline std::uint32_t KeySet::entry_of(const char* key, KeyWord hash) const {
  const unsigned char tag = tag_of(hash);
  for (std::uint32_t at = platform::index_load(arena_, static_cast<std::uint32_t>(hash) & mask_); at != 0;) {
    const ArenaWindow entry = platform::arena_window(arena_, at);
    if (platform::window_byte(entry, ENTRY_TAG) == tag && holds(entry, key)) return at;
    at = platform::window_word32(entry, ENTRY_NEXT);
  }
  return 0;
}

// Left to the compiler to inline: GCC 12 drops the prefetches of a body
// it is made to inline, and the look-ups at a million users took a third
// longer in look_up_bench.
template <class Answer>
void KeySet::look_up(const KeyText* keys, std::size_t count, Answer answer) const {
  if constexpr (KEY_FETCH_GROUP == 1) {
    // A key at a time, hashed and compared as it comes.
    for (std::size_t k = 0; k < count; ++k) {
      // The keys of a set always have NAME_KEY_LENGTH bytes.
      answer(k, keys[k].length == NAME_KEY_LENGTH ? entry_of(keys[k].bytes, full_key_hash(keys[k].bytes)) : 0);
    }
    return;
  }
  // Each key's hash, its bucket fetched; then the entry each bucket names,
  // which most keys found are compared with, fetched a few keys ahead of its
  // comparison, so that the comparisons between cover the wait.  4, 8 and 16
  // keys ahead took 24.5, 26 to 28 and 26 to 29 ns a key in the same
  // measurement as LOOK_UP_BATCH's, alike within its noise; 8 stays.
  constexpr std::size_t AHEAD = 8;
  KeyWord hashes[LOOK_UP_BATCH];
  for (std::size_t i = 0; i < count; ++i) {
    if (keys[i].length != NAME_KEY_LENGTH) continue;
    hashes[i] = full_key_hash(keys[i].bytes);
    platform::arena_prefetch_index(arena_, static_cast<std::uint32_t>(hashes[i]) & mask_);
  }
  for (std::size_t i = 0; i < count + AHEAD; ++i) {
    if (i < count && keys[i].length == NAME_KEY_LENGTH) {
      const std::uint32_t held = platform::index_load(arena_, static_cast<std::uint32_t>(hashes[i]) & mask_);
      if (held != 0) platform::arena_prefetch(arena_, held);
    }
    if (i < AHEAD) continue;
    const std::size_t k = i - AHEAD;
    answer(k, keys[k].length == NAME_KEY_LENGTH ? entry_of(keys[k].bytes, hashes[k]) : 0);
  }
}

void KeySet::entries_of(const KeyText* keys, std::size_t count, std::uint32_t* entries) const {
  look_up(keys, count, [entries](std::size_t k, std::uint32_t entry) { entries[k] = entry; });
}

// Apart from entries_of(), with the answers written as they come: in DOSBox
// entries kept and then told found took 263 ms a run at 40,000 users and
// lines, against 251 for this, in the same run of the bench.
void KeySet::find(const KeyText* keys, std::size_t count, bool* found) const {
  look_up(keys, count, [found](std::size_t k, std::uint32_t entry) { found[k] = entry != 0; });
}

bool KeySet::marked(std::uint32_t entry) const {
  return (platform::window_byte(platform::arena_window(arena_, entry), ENTRY_LENGTH) & MARK) != 0;
}

void KeySet::mark(std::uint32_t entry) {
  const ArenaWindow window = platform::arena_window(arena_, entry);
  platform::window_set_byte(window, ENTRY_LENGTH, platform::window_byte(window, ENTRY_LENGTH) | MARK);
}
