/*
 * Builds a table of user keys inside one arena: reserve must succeed before take_records can fill
 * it or find can match anything, and release undoes that.
 */
#include "datafiles/user_keys.h"

#include "datafiles/user_record.h"

bool UserKeys::fits(std::uint64_t records) { return fits_in(records, platform::arena_room(LOOK_UP_CEILING)); }

std::uint64_t UserKeys::most_records() { return most_in(platform::arena_room(LOOK_UP_CEILING)); }

bool UserKeys::reserve(std::uint64_t records) {
  // Given back first, so a refused reserve leaves an empty table.
  release();
  if (!fits(records)) return false;
  if (!platform::arena_take(static_cast<std::uint32_t>(memory_for(records)), 4 * KeySet::buckets_for(records),
                            &arena_)) {
    return false;
  }
  keys_.lay_out(arena_, records);
  taken_ = 0;
  return true;
}

UserKeys::~UserKeys() { release(); }

void UserKeys::release() {
  platform::arena_give_back(&arena_);
  taken_ = 0;
}

bool UserKeys::take_records(const char* records, std::size_t bytes) {
  // Unreserved, there is nowhere to put them.
  if (!platform::arena_held(arena_)) return false;
  keys_.open();
  // Rounds down, dropping a trailing piece shorter than a record.
  const std::size_t count = bytes / USER_RECORD_SIZE;
  const std::size_t added = keys_.add(records, count);
  // Counted even when the table fills mid-buffer, so a part begun at record 14 that took 7 resumes
  // at 21.
  taken_ += added;
  return added == count;
}

void UserKeys::find(const KeyText* keys, std::size_t count, bool* found) const {
  // Unreserved, the arena would name memory of no table's.
  if (!platform::arena_held(arena_)) {
    for (std::size_t i = 0; i < count; ++i) found[i] = false;
    return;
  }
  keys_.open();
  keys_.find(keys, count, found);
}
