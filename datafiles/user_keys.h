// The keys of a board's users, held in one hash table so that each bank
// line is answered without reading the user file again.
#ifndef VXSWEEP_DATAFILES_USER_KEYS_H
#define VXSWEEP_DATAFILES_USER_KEYS_H

#include <cstddef>
#include <cstdint>

#include "datafiles/far_keys.h"
#include "datafiles/look_up.h"
#include "datafiles/look_up_memory.h"
#include "datafiles/look_up_side.h"
#include "datafiles/name_key.h"

// Keys looked up together: their slots are fetched from memory at once,
// so that the look-ups do not wait on memory one after another.  In
// look_up_bench's BM_find_in_keys (medians of 3, variants taking turns on a
// shared machine) batches of 16 and 32 took 25 to 28 ns a key at 10,000
// and at 1,000,000 users, and 64 took 30: 32 is kept, as it spreads the
// sweep's own work per batch over more lines.
inline constexpr std::size_t LOOK_UP_BATCH = 32;

#ifdef VXSWEEP_FAR_KEYS
using UserKeys = FarKeys;
#else

// The table owns its memory: exactly what the users it is sized for need.
class UserKeys {
 public:
  // The most memory the keys of `records` users take, however long their
  // names.
  static std::uint64_t memory_for(std::uint64_t records);

  // Whether that fits the ceiling.
  static bool fits(std::uint64_t records);

  // The most users whose keys fit the ceiling: a board of more takes them a
  // part at a time.
  static std::uint64_t most_records();

  // Empties the table and sizes it for `records` users, with memory from
  // the host.  False, holding nothing, when they do not surely fit the
  // ceiling or the host refuses the memory.
  bool reserve(std::uint64_t records);

  // Gives the memory back: the table holds nothing until reserved again.
  void release();

  // Adds the keys of the whole records held at `records`.  Returns false
  // iff the table is full: more users than it was sized for.
  bool take_records(const char* records, std::size_t bytes);

  // The records taken since the table was reserved, those naming a user it
  // held already among them: where the next part of the user file begins.
  std::uint64_t records_taken() const { return taken_; }

  // The table as a scan of the user file hands it records.
  UserRecordSink sink() {
    return UserRecordSink{[](void* keys, const char* records, std::size_t bytes) {
                            return static_cast<UserKeys*>(keys)->take_records(records, bytes);
                          },
                          [](void*) {}, this};
  }

  // Sets found[i] for each of `count` keys, at most LOOK_UP_BATCH: whether
  // some user's key matches it.
  void find(const KeyText* keys, std::size_t count, bool* found) const;

 private:
  // A user's key made ready to be held: folded, its hash, and its length
  // without the blanks that end it.
  struct Entry {
    KeyWords folded;
    std::uint64_t hash;
    std::size_t length;
  };

  static std::size_t slots_for(std::uint64_t records);
  // Makes the entry of the user whose record starts at `record` in place:
  // one made apart and copied would be read back before its stores were
  // done, and wait on them.
  static void make_entry(const char* record, Entry* entry);
  void prefetch_slot(std::uint64_t hash) const;
  // The held key the first slot of `hash` points at, if any.
  void prefetch_held(std::uint64_t hash) const;
  // Whether the held key at `place` in the arena is the full key `folded`.
  bool holds(std::size_t place, const KeyWords& folded) const;
  // Whether a key hashed as `hash`, not yet folded, is held.
  bool contains(const KeyWords& key, std::uint64_t hash) const;
  bool insert(const Entry& entry);

  // Each slot is empty (0) or holds the hash's high half and, below it, the
  // key's place in the arena plus one.  The arena holds each distinct key
  // once, folded, as its length and bytes without the blanks that end it;
  // it ends ARENA_SLACK bytes short of the ceiling, so that a key's five
  // words can be read and written whole at its place.
  LookUpMemory memory_;
  std::uint64_t* slots_ = nullptr;
  std::size_t mask_ = 0;
  char* arena_ = nullptr;
  std::size_t arena_size_ = 0;
  std::size_t arena_used_ = 0;
  std::size_t count_ = 0;
  std::uint64_t taken_ = 0;
};

#endif

// What the build's table holds of a board of `records` users.
inline KeyTable key_table_for(std::uint64_t records) {
  const bool fit = UserKeys::fits(records);
  return KeyTable{fit, UserKeys::memory_for(records), fit ? records : UserKeys::most_records()};
}

#endif
