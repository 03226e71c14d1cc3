// One set of full keys, the look-ups' only one: the users' keys that bank
// lines are looked up in (user_keys.h), and the keys of a block of bank
// lines that the users' names are looked up in (line_block.h).  It lies in
// an arena (platform/arena.h) and names its parts by 32-bit offsets there:
// 32-bit buckets first, each the offset of the last entry made with its
// hash or 0, then the entries one after another.  An entry: the offset of
// the entry before it in its bucket (0 for none), the length of the folded
// name without the blanks that end it and a mark, a tag of the key's hash,
// and the name.
#ifndef VXSWEEP_DATAFILES_KEY_SET_H
#define VXSWEEP_DATAFILES_KEY_SET_H

#include <cstddef>
#include <cstdint>

#include "datafiles/name_key.h"
#include "datafiles/user_file.h"
#include "datafiles/user_record.h"
#include "platform/arena.h"

inline constexpr std::uint32_t KEY_ENTRY_HEAD = 6;
// The most bytes of the buckets, as the build gives them: no more than the
// host's arena lets an index take.  Past it, a bucket holds more keys.
#ifndef VXSWEEP_KEY_INDEX_MOST
#define VXSWEEP_KEY_INDEX_MOST 0x40000000
#endif
inline constexpr std::uint32_t KEY_INDEX_MOST = VXSWEEP_KEY_INDEX_MOST;
// What a key is counted to take: the entry of a name of full length, in
// whole 32-bit words, so that keys counted to fit always do.  Shorter
// names leave room for more, which a part of a board of more users takes.
inline constexpr std::uint32_t KEY_ENTRY_BYTES = KEY_ENTRY_HEAD + (NAME_KEY_LENGTH + 3) / 4 * 4;

// A name is written in whole words of the build's, the last of them running
// past a name of full length by at most this many bytes beyond what a key
// is counted to take; the next entry overwrites them, and the arena's end
// has room for them.
inline constexpr std::uint32_t KEY_SET_SLACK = KEY_WORD_BYTES - 4;
inline constexpr std::uint32_t KEY_SET_LEAST_BUCKETS = 16;
inline constexpr std::uint32_t KEY_SET_MOST_BUCKETS = KEY_INDEX_MOST / 4;

// The buckets of a set of `keys` keys: a power of two, at least one and a
// half a key up to the most.
constexpr std::uint32_t key_set_buckets(std::uint64_t keys) {
  const std::uint64_t wanted = keys + (keys + 1) / 2;
  if (wanted >= KEY_SET_MOST_BUCKETS) return KEY_SET_MOST_BUCKETS;
  std::uint32_t buckets = KEY_SET_LEAST_BUCKETS;
  while (buckets < static_cast<std::uint32_t>(wanted)) buckets *= 2;
  return buckets;
}

// The most bytes an arena of `keys` keys takes, however long their names.
constexpr std::uint64_t key_set_memory(std::uint64_t keys) {
  return std::uint64_t{4} * key_set_buckets(keys) + keys * KEY_ENTRY_BYTES + KEY_SET_SLACK;
}

// Keys looked up together: their buckets are fetched from memory at once,
// so that the look-ups do not wait on memory one after another.  In
// look_up_bench's BM_find_in_keys (medians of 3, variants taking turns on a
// shared machine) batches of 16 and 32 took 25 to 28 ns a key at 10,000
// and at 1,000,000 users, and 64 took 30: 32 is kept, as it spreads the
// sweep's own work per batch over more lines.
inline constexpr std::size_t LOOK_UP_BATCH = 32;

// Users taken in at once, their buckets fetched from memory together, at
// most LOOK_UP_BATCH; with more than one, keys looked up fetch their
// buckets and entries ahead too.  A host with no cache to fetch into takes
// users and keys one at a time, in loops of their own.
#ifndef VXSWEEP_KEY_FETCH_GROUP
#define VXSWEEP_KEY_FETCH_GROUP LOOK_UP_BATCH
#endif
inline constexpr std::size_t KEY_FETCH_GROUP = VXSWEEP_KEY_FETCH_GROUP;
static_assert(KEY_FETCH_GROUP >= 1 && KEY_FETCH_GROUP <= LOOK_UP_BATCH, "a group is part of a batch");

// Users' names made and taken in at once: a batch, or as many as a read of
// the user file hands over where that is fewer, as a DOS program's stack
// has no room for a batch of names.
inline constexpr std::size_t NAME_BATCH =
    USER_SCAN_BUFFER_SIZE / USER_RECORD_SIZE < LOOK_UP_BATCH ? USER_SCAN_BUFFER_SIZE / USER_RECORD_SIZE : LOOK_UP_BATCH;

class KeySet {
 public:
  // key_set_buckets and key_set_memory, in one copy for the calls at run
  // time.
  static std::uint32_t buckets_for(std::uint64_t keys);
  static std::uint64_t memory_for(std::uint64_t keys);

  // The most keys that surely fit an arena of `room` bytes.
  static std::uint64_t most_in(std::uint64_t room);

  // Lays an empty set for `keys` keys out over `arena`, of memory_for(keys)
  // bytes, whose first 4 * buckets_for(keys) bytes are zero.
  void lay_out(const platform::Arena& arena, std::uint64_t keys);

  // Makes the set empty again, its buckets zeroed.  Only once laid out.
  void clear();

  // Opens the set's buckets for the calls after it: before any run of
  // them, after the other set's have been open.
  void open() const { platform::arena_open_index(arena_); }

  // Adds the keys of the `count` users whose records start at `records`,
  // one after another, while they fit; returns how many went in, and where
  // `entries` is given, sets entries[i] to the entry of the ith.  Their
  // buckets are fetched from memory together, a group of KEY_FETCH_GROUP at
  // a time.  A "record" may be any NAME_KEY_LENGTH bytes and one more that
  // hold no NUL: a key of a line.
  std::size_t add(const char* records, std::size_t count, std::uint32_t* entries = nullptr);

  // Sets entries[i] for each of `count` keys, at most LOOK_UP_BATCH, to the
  // entry that holds it, or 0: every key shorter than NAME_KEY_LENGTH has
  // none.  In one call a batch, as DOSBox takes about as long for a call
  // and its return as for comparing a key; the buckets, and then the
  // entries they name, are fetched ahead where KEY_FETCH_GROUP is more
  // than 1.
  void entries_of(const KeyText* keys, std::size_t count, std::uint32_t* entries) const;

  // Sets found[i] for each of the same keys: whether the set holds it.
  void find(const KeyText* keys, std::size_t count, bool* found) const;

  // Whether an entry is marked, as a block marks the keys it found.
  bool marked(std::uint32_t entry) const;
  void mark(std::uint32_t entry);

 private:
  bool fits(std::size_t length) const;
  std::uint32_t make_entry(const std::uint32_t* name, std::size_t length, KeyWord hash);
  std::uint32_t entry_of(const char* key, KeyWord hash) const;
  // Calls answer(i, entry) with each key's entry, or 0, as entries_of()
  // tells them.
  template <class Answer>
  void look_up(const KeyText* keys, std::size_t count, Answer answer) const;

  platform::Arena arena_;
  std::uint32_t mask_ = 0;
  // The offsets where the next entry goes, and where the arena ends.
  std::uint32_t next_ = 0;
  std::uint32_t end_ = 0;
  // The keys held, and the most the buckets take: two thirds of them, or
  // all the arena holds where the buckets are at their most.
  std::uint32_t count_ = 0;
  std::uint32_t most_ = 0;
};

#endif
