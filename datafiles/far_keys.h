// The users' keys in memory beyond the program's own, for a host whose
// program addresses one 64 KiB segment directly and the rest of its memory
// through segment registers only (DOS): the same table as user_keys.h
// gives, in the shape that memory takes.  The build for such a host
// chooses it with VXSWEEP_FAR_KEYS; its rule of size stands here for every
// build, so that a test can tell which way that build answers a board.
#ifndef VXSWEEP_DATAFILES_FAR_KEYS_H
#define VXSWEEP_DATAFILES_FAR_KEYS_H

#include <cstddef>
#include <cstdint>

#include "datafiles/look_up.h"
#include "datafiles/name_key.h"

// The table in memory of paragraphs of 16 bytes: 32-bit buckets that fill
// one 64 KiB window, then the users' entries one after another, which a
// bucket or the entry before it names by its offset from the table's start.
inline constexpr std::uint32_t FAR_BUCKETS = 16384;
inline constexpr std::uint32_t FAR_BUCKET_PARAGRAPHS = FAR_BUCKETS * 4 / 16;
// An entry: the offset of the next in its bucket (0 for none), the length of
// the folded name without the blanks that end it, a tag of the key's hash,
// and the name.
inline constexpr std::uint32_t FAR_ENTRY_HEAD = 6;
// What a user is counted to take when the table is sized: the entry of a
// name of full length, as it is written, in whole words, so that users
// counted to fit always do.  Shorter names leave room for more, which a
// part of a board of more users takes.
inline constexpr std::uint32_t FAR_USER_BYTES = FAR_ENTRY_HEAD + (NAME_KEY_LENGTH + 3) / 4 * 4;

// The most users counted to fit a table of `paragraphs`.
constexpr std::uint64_t far_keys_most(std::uint64_t paragraphs) {
  return paragraphs < FAR_BUCKET_PARAGRAPHS ? 0 : (paragraphs - FAR_BUCKET_PARAGRAPHS) * 16 / FAR_USER_BYTES;
}

// Whether the keys of `records` users fit a table of `paragraphs`.
constexpr bool far_keys_fit(std::uint64_t records, std::uint64_t paragraphs) {
  return paragraphs >= FAR_BUCKET_PARAGRAPHS && records <= far_keys_most(paragraphs);
}

// The memory those keys are counted to take.
constexpr std::uint64_t far_keys_memory(std::uint64_t records) {
  return 16 * FAR_BUCKET_PARAGRAPHS + records * FAR_USER_BYTES;
}

#ifdef VXSWEEP_FAR_KEYS

// The table in the host's far memory, which it holds until the process
// ends; reserve and release only empty it.
class FarKeys {
 public:
  static std::uint64_t memory_for(std::uint64_t records) { return far_keys_memory(records); }

  // Whether they fit the far memory the host has: none where it has none.
  static bool fits(std::uint64_t records);

  // The most users counted to fit it: a board of more takes them a part at
  // a time.
  static std::uint64_t most_records();

  // Empties the table for `records` users.  False, holding nothing, when
  // they do not fit.
  bool reserve(std::uint64_t records);

  void release() { segment_ = 0; }

  // Adds the keys of the whole records held at `records`.  Returns false
  // iff the table is full.
  bool take_records(const char* records, std::size_t bytes);

  // The records taken since the table was reserved: where the next part of
  // the user file begins.
  std::uint64_t records_taken() const { return taken_; }

  UserRecordSink sink() {
    return UserRecordSink{[](void* keys, const char* records, std::size_t bytes) {
                            return static_cast<FarKeys*>(keys)->take_records(records, bytes);
                          },
                          [](void*) {}, this};
  }

  // Sets found[i] for each of `count` keys: whether some user's key
  // matches it.
  void find(const KeyText* keys, std::size_t count, bool* found) const;

 private:
  bool contains(const char* key) const;

  std::uint16_t segment_ = 0;
  // The offsets from the table's start where the next entry goes, and where
  // the memory ends.
  std::uint32_t next_ = 0;
  std::uint32_t end_ = 0;
  std::uint32_t taken_ = 0;
};

#endif

#endif
