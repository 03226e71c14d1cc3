// The keys of a board's users, held in one hash table so that each bank
// line is answered without reading the user file again.
#ifndef VXSWEEP_DATAFILES_USER_KEYS_H
#define VXSWEEP_DATAFILES_USER_KEYS_H

#include <cstddef>
#include <cstdint>

#include "datafiles/key_set.h"
#include "datafiles/look_up.h"
#include "datafiles/look_up_memory.h"
#include "datafiles/look_up_side.h"
#include "datafiles/name_key.h"
#include "platform/arena.h"

// The table owns its memory, and every build's look-up of users is this one.
class UserKeys {
 public:
  // The most memory the keys of `records` users take, however long their
  // names.
  static std::uint64_t memory_for(std::uint64_t records) { return KeySet::memory_for(records); }

  // Whether that fits an arena of `room` bytes.
  static bool fits_in(std::uint64_t records, std::uint64_t room) { return memory_for(records) <= room; }

  // The most users whose keys surely fit an arena of `room` bytes.
  static std::uint64_t most_in(std::uint64_t room) { return KeySet::most_in(room); }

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
  platform::Arena arena_;
  KeySet keys_;
  std::uint64_t taken_ = 0;
};

// What the build's table holds of a board of `records` users.
inline KeyTable key_table_for(std::uint64_t records) {
  const bool fit = UserKeys::fits(records);
  return KeyTable{fit, UserKeys::memory_for(records), fit ? records : UserKeys::most_records()};
}

#endif
