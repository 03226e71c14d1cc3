#include "datafiles/far_keys.h"

#ifdef VXSWEEP_FAR_KEYS

#include <cstring>

#include "datafiles/user_record.h"
#include "platform/host.h"

namespace {

// The buckets through GS, an entry at a time through FS: clang addresses
// these address spaces with those segment registers, which the compiled
// code itself never loads.
typedef std::uint32_t __attribute__((address_space(256))) BucketLong;
typedef unsigned char __attribute__((address_space(257))) EntryByte;
typedef std::uint32_t __attribute__((address_space(257))) EntryLong;

// Where an entry's parts lie in it.
constexpr std::size_t ENTRY_NEXT = 0;
constexpr std::size_t ENTRY_LENGTH = 4;
constexpr std::size_t ENTRY_TAG = 5;
constexpr std::size_t ENTRY_NAME = FAR_ENTRY_HEAD;
// A name's words, the last of them holding up to three bytes past it.
constexpr std::size_t ENTRY_WORDS = (NAME_KEY_LENGTH + 3) / 4;
static_assert(ENTRY_WORDS == 9 && NAME_KEY_LENGTH % 4 == 3, "the hash takes eight words and three bytes");

void load_gs(std::uint16_t segment) { asm volatile("movw %0, %%gs" : : "r"(segment) : "memory"); }

void load_fs(std::uint16_t segment) { asm volatile("movw %0, %%fs" : : "r"(segment) : "memory"); }

// The compiled code takes ES for DS: it is named only for the string
// instruction that zeroes the buckets, and put back at once.
void zero_segment(std::uint16_t segment) {
  std::uint32_t to = 0;
  std::uint32_t words = 0x10000 / 4;
  asm volatile("pushw %%es\n\tmovw %w2, %%es\n\trep stosl\n\tpopw %%es"
               : "+D"(to), "+c"(words)
               : "r"(segment), "a"(0)
               : "memory");
}

std::uint32_t load_word(const char* bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

[[gnu::always_inline]] inline std::uint32_t rotate(std::uint32_t word, int bits) {
  return word << bits | word >> (32 - bits);
}

// The hash of a whole key of NAME_KEY_LENGTH bytes, read in the 386's own
// words, the last holding its three last bytes and not the byte past it,
// with every byte's 0x20 dropped, so that a line's key is hashed without
// being folded first, and a blank counts as a NUL: a user's name, its words
// NULs past its end, hashes as its key does.  Every word counts, for
// callers choose their own names, and a board's may share all but their
// last few characters.  Words are paired, each pair offset and multiplied,
// and the products turned apart and mixed down, as the native table's hash
// does with 64-bit words.  One copy serves the look-up and the table's
// filling: the segment has no room for two.
[[gnu::noinline]] std::uint32_t key_hash(const char* key) {
  constexpr std::uint32_t NO_CASE = 0xdfdfdfdfu;
  auto word = [key](std::size_t i) { return load_word(key + 4 * i) & NO_CASE; };
  const std::uint32_t a = (word(0) + 0x9e3779b1u) * (word(1) + 0x85ebca77u);
  const std::uint32_t b = (word(2) + 0xc2b2ae3du) * (word(3) + 0x27d4eb2fu);
  const std::uint32_t c = (word(4) + 0x165667b1u) * (word(5) + 0xd3a2646cu);
  const std::uint32_t d = (word(6) + 0xfd7046c5u) * (word(7) + 0xb55a4f09u);
  const std::uint32_t e = ((load_word(key + NAME_KEY_LENGTH - 4) >> 8 & NO_CASE) + 0x7f4a7c15u) * 0x2545f491u;
  std::uint32_t hash = a ^ rotate(b, 7) ^ rotate(c, 14) ^ rotate(d, 21) ^ rotate(e, 28);
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  return hash ^ hash >> 13;
}

// Inline for the same loops.
[[gnu::always_inline]] inline std::uint32_t fold_word32(std::uint32_t word) {
  const std::uint32_t low_seven = word & 0x7f7f7f7fu;
  const std::uint32_t from_a = low_seven + 0x1f1f1f1fu;
  const std::uint32_t past_z = low_seven + 0x05050505u;
  const std::uint32_t letters = from_a & ~past_z & ~word & 0x80808080u;
  return word - (letters >> 2);
}

// Whether all `size` bytes at `bytes` are blanks.
bool all_blanks(const char* bytes, std::size_t size) {
  if (size == 0) return true;
  bool same = false;
  asm volatile("repe scasb" : "+D"(bytes), "+c"(size), "=@ccz"(same) : "a"(' ') : "memory");
  return same;
}

// Whether the name at `name_at` in FS's segment holds the first `length`
// bytes of `key` folded, compared a word at a time: the bytes past it in
// its last word are not looked at.
bool holds_name(const char* key, std::size_t length, std::uintptr_t name_at) {
  const EntryLong* name = reinterpret_cast<const EntryLong*>(name_at);
  std::size_t at = 0;
  for (; at + 4 <= length; at += 4) {
    if (fold_word32(load_word(key + at)) != name[at / 4]) return false;
  }
  if (at == length) return true;
  // The key's last bytes are read without the byte past its end.
  const std::uint32_t last = at + 4 > NAME_KEY_LENGTH ? load_word(key + NAME_KEY_LENGTH - 4) >> 8 : load_word(key + at);
  return ((fold_word32(last) ^ name[at / 4]) & (0xffffffffu >> (8 * (at + 4 - length)))) == 0;
}

// The segment that an offset from the table's start lies in, and where in
// it: within its first paragraph, so that a whole entry lies below 64 KiB.
std::uint16_t segment_at(std::uint16_t table, std::uint32_t offset) {
  return static_cast<std::uint16_t>(table + (offset >> 4));
}

std::uint16_t bucket_of(std::uint32_t hash) { return static_cast<std::uint16_t>(hash & (FAR_BUCKETS - 1)); }

unsigned char entry_tag(std::uint32_t hash) { return static_cast<unsigned char>(hash >> 24); }

}  // namespace

bool FarKeys::fits(std::uint64_t records) {
  platform::FarMemory block;
  return platform::memory_take_far(&block).ok() && far_keys_fit(records, block.paragraphs);
}

std::uint64_t FarKeys::most_records() {
  platform::FarMemory block;
  return platform::memory_take_far(&block).ok() ? far_keys_most(block.paragraphs) : 0;
}

bool FarKeys::reserve(std::uint64_t records) {
  release();
  platform::FarMemory block;
  if (!platform::memory_take_far(&block).ok() || !far_keys_fit(records, block.paragraphs)) return false;
  segment_ = static_cast<std::uint16_t>(block.segment);
  next_ = 16 * FAR_BUCKET_PARAGRAPHS;
  taken_ = 0;
  end_ = 16 * std::uint32_t{block.paragraphs};
  zero_segment(segment_);
  return true;
}

bool FarKeys::take_records(const char* records, std::size_t bytes) {
  // Unreserved, the segments would name DOS's own memory at 0000h.
  if (segment_ == 0) return false;
  load_gs(segment_);
  BucketLong* buckets = reinterpret_cast<BucketLong*>(std::uintptr_t{0});
  for (std::size_t left = bytes / USER_RECORD_SIZE; left > 0; --left, records += USER_RECORD_SIZE) {
    // The name before its NUL, blanks from there, as user_key() makes it:
    // held without the blanks that end it.
    const void* nul = std::memchr(records, '\0', NAME_KEY_LENGTH);
    std::size_t length =
        nul == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(nul) - records);
    while (length > 0 && records[length - 1] == ' ') --length;
    // The name in whole words, each read from the record, which runs on
    // past them: those past the name NULs, and in its last word the bytes
    // past it, so that they hash as a key's blanks do.
    const std::size_t words = (length + 3) / 4;
    std::uint32_t name[ENTRY_WORDS] = {};
    for (std::size_t i = 0; i < words; ++i) name[i] = load_word(records + 4 * i);
    if (length % 4 != 0) name[words - 1] &= 0xffffffffu >> (8 * (4 - length % 4));
    if (end_ - next_ < ENTRY_NAME + 4 * words) return false;
    const std::uint32_t hash = key_hash(reinterpret_cast<const char*>(name));
    const std::uint16_t bucket = bucket_of(hash);
    // Made where it goes, within the first paragraph of its own segment.
    load_fs(segment_at(segment_, next_));
    const std::uintptr_t at = next_ & 15;
    *reinterpret_cast<EntryLong*>(at + ENTRY_NEXT) = buckets[bucket];
    *reinterpret_cast<EntryByte*>(at + ENTRY_LENGTH) = static_cast<unsigned char>(length);
    *reinterpret_cast<EntryByte*>(at + ENTRY_TAG) = entry_tag(hash);
    EntryLong* const held = reinterpret_cast<EntryLong*>(at + ENTRY_NAME);
    for (std::size_t i = 0; i < words; ++i) held[i] = fold_word32(name[i]);
    buckets[bucket] = next_;
    next_ += static_cast<std::uint32_t>(ENTRY_NAME + length);
    ++taken_;
  }
  return true;
}

// Inline in find(), its only caller: one call a line fewer, in less code.
[[gnu::always_inline]] inline bool FarKeys::contains(const char* key) const {
  const BucketLong* buckets = reinterpret_cast<const BucketLong*>(std::uintptr_t{0});
  const std::uint32_t hash = key_hash(key);
  const unsigned char tag = entry_tag(hash);
  for (std::uint32_t at = buckets[bucket_of(hash)]; at != 0;) {
    load_fs(segment_at(segment_, at));
    const EntryByte* entry = reinterpret_cast<const EntryByte*>(std::uintptr_t{at & 15});
    if (entry[ENTRY_TAG] == tag) {
      // The held name, folded, then blanks to the key's end.
      const std::size_t length = entry[ENTRY_LENGTH];
      if (holds_name(key, length, (at & 15) + ENTRY_NAME) && all_blanks(key + length, NAME_KEY_LENGTH - length)) {
        return true;
      }
    }
    at = *reinterpret_cast<const EntryLong*>(entry + ENTRY_NEXT);
  }
  return false;
}

void FarKeys::find(const KeyText* keys, std::size_t count, bool* found) const {
  load_gs(segment_);
  for (std::size_t i = 0; i < count; ++i) {
    // A user's key always has NAME_KEY_LENGTH bytes.
    found[i] = keys[i].length == NAME_KEY_LENGTH && segment_ != 0 && contains(keys[i].bytes);
  }
}

#endif
