#include "datafiles/far_keys.h"

#ifdef VXSWEEP_FAR_KEYS

#include <cstring>

#include "datafiles/user_record.h"
#include "platform/host.h"

namespace {

// The buckets through GS, an entry at a time through FS: clang addresses
// these address spaces with those segment registers, which the compiled
// code itself never loads.
typedef std::uint16_t __attribute__((address_space(256))) BucketWord;
typedef unsigned char __attribute__((address_space(257))) EntryByte;
typedef std::uint16_t __attribute__((address_space(257))) EntryWord;

// An entry: the paragraph of the next in its bucket (0 for none), the
// length of the folded name without the blanks that end it, a tag of the
// key's hash, and the name.
constexpr std::size_t ENTRY_NEXT = 0;
constexpr std::size_t ENTRY_LENGTH = 2;
constexpr std::size_t ENTRY_TAG = 3;
constexpr std::size_t ENTRY_NAME = 4;

void load_gs(std::uint16_t segment) { asm volatile("movw %0, %%gs" : : "r"(segment) : "memory"); }

void load_fs(std::uint16_t segment) { asm volatile("movw %0, %%fs" : : "r"(segment) : "memory"); }

// The compiled code takes ES for DS: it is named only for a string
// instruction, and put back at once.
void copy_to_segment(std::uint16_t segment, const char* from, std::size_t size) {
  std::uint32_t to = 0;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
               : "+D"(to), "+S"(from), "+c"(size)
               : "r"(segment)
               : "memory");
}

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

// A key's hash in the 386's own 32-bit words, with every byte's 0x20
// dropped, so that a line's key is hashed without being folded first.
std::uint32_t far_hash(const char* key) {
  std::uint32_t hash = 0;
  for (std::size_t i = 0; i < 32; i += 4) {
    hash = (hash ^ (load_word(key + i) & 0xdfdfdfdfu)) * 0x9e3779b1u;
    hash ^= hash >> 15;
  }
  hash = (hash ^ ((load_word(key + NAME_KEY_LENGTH - 4) & 0xdfdfdfdfu) >> 8)) * 0x85ebca6bu;
  return hash ^ hash >> 13;
}

std::uint32_t fold_word32(std::uint32_t word) {
  const std::uint32_t low_seven = word & 0x7f7f7f7fu;
  const std::uint32_t from_a = low_seven + 0x1f1f1f1fu;
  const std::uint32_t past_z = low_seven + 0x05050505u;
  const std::uint32_t letters = from_a & ~past_z & ~word & 0x80808080u;
  return word - (letters >> 2);
}

// The key's 35 bytes folded into `to`, which holds 36; returns their length
// without the blanks that end them.
std::size_t fold_key(const char* key, char* to) {
  for (std::size_t i = 0; i < 32; i += 4) {
    const std::uint32_t word = fold_word32(load_word(key + i));
    std::memcpy(to + i, &word, sizeof word);
  }
  const std::uint32_t last = fold_word32(load_word(key + NAME_KEY_LENGTH - 4) >> 8);
  std::memcpy(to + 32, &last, sizeof last);
  std::size_t length = NAME_KEY_LENGTH;
  while (length > 0 && to[length - 1] == ' ') --length;
  return length;
}

std::uint16_t bucket_of(std::uint32_t hash) { return static_cast<std::uint16_t>(hash & (FAR_BUCKETS - 1)); }

unsigned char tag_of(std::uint32_t hash) { return static_cast<unsigned char>(hash >> 24); }

}  // namespace

bool FarKeys::fits(std::uint64_t records) {
  platform::FarMemory far;
  return platform::memory_take_far(&far).ok() && far_keys_fit(records, far.paragraphs);
}

bool FarKeys::reserve(std::uint64_t records) {
  release();
  platform::FarMemory far;
  if (!platform::memory_take_far(&far).ok() || !far_keys_fit(records, far.paragraphs)) return false;
  segment_ = static_cast<std::uint16_t>(far.segment);
  next_ = FAR_BUCKET_PARAGRAPHS;
  end_ = static_cast<std::uint16_t>(far.paragraphs < FAR_MOST_PARAGRAPHS ? far.paragraphs : FAR_MOST_PARAGRAPHS);
  zero_segment(segment_);
  return true;
}

bool FarKeys::take_records(const char* records, std::size_t bytes) {
  load_gs(segment_);
  BucketWord* buckets = reinterpret_cast<BucketWord*>(std::uintptr_t{0});
  // An entry made here as it goes there.
  char entry[ENTRY_NAME + NAME_KEY_LENGTH + 1];
  char* key = entry + ENTRY_NAME;
  for (std::size_t left = bytes / USER_RECORD_SIZE; left > 0; --left, records += USER_RECORD_SIZE) {
    // The name before its NUL, blanks from there, as user_key() makes it.
    std::memcpy(key, records, NAME_KEY_LENGTH);
    const void* nul = std::memchr(key, '\0', NAME_KEY_LENGTH);
    const std::size_t name = nul == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(nul) - key);
    std::memset(key + name, ' ', NAME_KEY_LENGTH - name);
    const std::uint32_t hash = far_hash(key);
    const std::size_t length = fold_key(key, key);
    const std::uint16_t paragraphs = static_cast<std::uint16_t>((ENTRY_NAME + length + 15) / 16);
    if (end_ - next_ < paragraphs) return false;
    const std::uint16_t bucket = bucket_of(hash);
    const std::uint16_t next = buckets[bucket];
    std::memcpy(entry + ENTRY_NEXT, &next, sizeof next);
    entry[ENTRY_LENGTH] = static_cast<char>(length);
    entry[ENTRY_TAG] = static_cast<char>(tag_of(hash));
    copy_to_segment(static_cast<std::uint16_t>(segment_ + next_), entry, ENTRY_NAME + length);
    buckets[bucket] = next_;
    next_ = static_cast<std::uint16_t>(next_ + paragraphs);
  }
  return true;
}

bool FarKeys::contains(const char* key) const {
  const BucketWord* buckets = reinterpret_cast<const BucketWord*>(std::uintptr_t{0});
  const EntryByte* entry = reinterpret_cast<const EntryByte*>(std::uintptr_t{0});
  const std::uint32_t hash = far_hash(key);
  const unsigned char tag = tag_of(hash);
  char folded[NAME_KEY_LENGTH + 1];
  std::size_t length = 0;
  bool folded_yet = false;
  for (std::uint16_t at = buckets[bucket_of(hash)]; at != 0;) {
    load_fs(static_cast<std::uint16_t>(segment_ + at));
    if (entry[ENTRY_TAG] == tag) {
      // Most keys looked up match the first they are compared with, and
      // most not held are compared with none.
      if (!folded_yet) length = fold_key(key, folded);
      folded_yet = true;
      if (entry[ENTRY_LENGTH] == length) {
        std::size_t same = 0;
        while (same < length && entry[ENTRY_NAME + same] == static_cast<unsigned char>(folded[same])) ++same;
        if (same == length) return true;
      }
    }
    at = *reinterpret_cast<const EntryWord*>(entry + ENTRY_NEXT);
  }
  return false;
}

void FarKeys::find(const KeyText* keys, std::size_t count, bool* found) const {
  load_gs(segment_);
  for (std::size_t i = 0; i < count; ++i) {
    // A user's key always has NAME_KEY_LENGTH bytes.
    found[i] = keys[i].length == NAME_KEY_LENGTH && contains(keys[i].bytes);
  }
}

#endif
