// The keys of a board's users, held in one hash table so that each bank
// line is answered without reading the user file again.
#ifndef VXSWEEP_DATAFILES_USER_KEYS_H
#define VXSWEEP_DATAFILES_USER_KEYS_H

#include <cstddef>
#include <cstdint>

#include "datafiles/look_up.h"
#include "datafiles/look_up_memory.h"
#include "datafiles/look_up_side.h"
#include "datafiles/name_key.h"
#include "platform/arena.h"

// Keys looked up together: their slots are fetched from memory at once,
// so that the look-ups do not wait on memory one after another.  In
// look_up_bench's BM_find_in_keys (medians of 3, variants taking turns on a
// shared machine) batches of 16 and 32 took 25 to 28 ns a key at 10,000
// and at 1,000,000 users, and 64 took 30: 32 is kept, as it spreads the
// sweep's own work per batch over more lines.
inline constexpr std::size_t LOOK_UP_BATCH = 32;

// Users taken in at once, their buckets fetched from memory together, at
// most LOOK_UP_BATCH; a group of more than 8 also has keys looked up fetch
// their entries ahead.  A host with no cache to fetch into takes them one
// at a time, in less code.
#ifndef VXSWEEP_KEY_FETCH_GROUP
#define VXSWEEP_KEY_FETCH_GROUP LOOK_UP_BATCH
#endif
inline constexpr std::size_t KEY_FETCH_GROUP = VXSWEEP_KEY_FETCH_GROUP;
static_assert(KEY_FETCH_GROUP >= 1 && KEY_FETCH_GROUP <= LOOK_UP_BATCH, "a group is part of a batch");

// The table in an arena (platform/arena.h) named by 32-bit offsets: 32-bit
// buckets first, each the offset of the last entry made with its hash or 0,
// then the users' entries one after another.  An entry: the offset of the
// entry before it in its bucket (0 for none), the length of the folded name
// without the blanks that end it, a tag of the key's hash, and the name.
inline constexpr std::uint32_t KEY_ENTRY_HEAD = 6;
// The most bytes of the buckets, as the build gives them: no more than the
// host's arena lets an index take.  Past it, a bucket holds more users.
#ifndef VXSWEEP_KEY_INDEX_MOST
#define VXSWEEP_KEY_INDEX_MOST 0x40000000
#endif
inline constexpr std::uint32_t KEY_INDEX_MOST = VXSWEEP_KEY_INDEX_MOST;
// What a user is counted to take: the entry of a name of full length, in
// whole 32-bit words, so that users counted to fit always do.  Shorter
// names leave room for more, which a part of a board of more users takes.
inline constexpr std::uint32_t KEY_USER_BYTES = KEY_ENTRY_HEAD + (NAME_KEY_LENGTH + 3) / 4 * 4;

// The table owns its memory, and every build's look-up of users is this one.
class UserKeys {
 public:
  // The most memory the keys of `records` users take, however long their
  // names.
  static std::uint64_t memory_for(std::uint64_t records);

  // Whether that fits an arena of `room` bytes.
  static bool fits_in(std::uint64_t records, std::uint64_t room) { return memory_for(records) <= room; }

  // The most users whose keys surely fit an arena of `room` bytes.
  static std::uint64_t most_in(std::uint64_t room);

  // Whether they fit the arena the host can give, up to the ceiling.
  static bool fits(std::uint64_t records);

  // The most users whose keys fit it: a board of more takes them a part at
  // a time.
  static std::uint64_t most_records();

  UserKeys() = default;
  UserKeys(const UserKeys&) = delete;
  UserKeys& operator=(const UserKeys&) = delete;
  ~UserKeys();

  // Empties the table and sizes it for `records` users, with memory from
  // the host.  False, holding nothing, when they do not surely fit or the
  // host refuses the memory.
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
  static std::uint32_t buckets_for(std::uint64_t records);
  // Whether a full key hashed as `hash` is held.
  bool contains(const char* key, KeyWord hash) const;

  platform::Arena arena_;
  std::uint32_t mask_ = 0;
  // The offsets where the next entry goes, and where the arena ends.
  std::uint32_t next_ = 0;
  std::uint32_t end_ = 0;
  // The most entries the buckets take, two thirds of them, or all the
  // arena holds where the buckets are at their most.
  std::uint32_t most_ = 0;
  std::uint64_t taken_ = 0;
};

// What the build's table holds of a board of `records` users.
inline KeyTable key_table_for(std::uint64_t records) {
  const bool fit = UserKeys::fits(records);
  return KeyTable{fit, UserKeys::memory_for(records), fit ? records : UserKeys::most_records()};
}

#endif
