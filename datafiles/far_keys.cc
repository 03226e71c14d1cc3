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

void load_gs(std::uint16_t segment) { asm volatile("movw %0, %%gs" : : "r"(segment) : "memory"); }

void load_fs(std::uint16_t segment) { asm volatile("movw %0, %%fs" : : "r"(segment) : "memory"); }

// The compiled code takes ES for DS: it is named only for a string
// instruction, and put back at once.
void copy_to_segment(std::uint16_t segment, std::uint32_t to, const char* from, std::size_t size) {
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

// The hash of a key's first 16 bytes, which tell most names apart in four
// of the 386's own words, with every byte's 0x20 dropped, so that a line's
// key is hashed without being folded first, and a blank counts as a NUL: a
// user's name, held with NULs after it, hashes as its key does.  Inline, as
// the look-up's hot loop and the table's filling call it.
[[gnu::always_inline]] inline std::uint32_t head_hash(const char* key) {
  const std::uint32_t a = load_word(key) & 0xdfdfdfdfu;
  const std::uint32_t b = load_word(key + 4) & 0xdfdfdfdfu;
  const std::uint32_t c = load_word(key + 8) & 0xdfdfdfdfu;
  const std::uint32_t d = load_word(key + 12) & 0xdfdfdfdfu;
  std::uint32_t hash = (a ^ (b << 7 | b >> 25)) * 0x9e3779b1u;
  hash = (hash ^ c ^ (d << 13 | d >> 19)) * 0x85ebca6bu;
  return hash ^ hash >> 15;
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

unsigned char tag_of(std::uint32_t hash) { return static_cast<unsigned char>(hash >> 24); }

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
  // An entry made here as it goes there, its name folded a word at a time,
  // NULs after it, so that the whole words hashed and folded are its own.
  char entry[ENTRY_NAME + NAME_KEY_LENGTH + 1];
  char* const name_at = entry + ENTRY_NAME;
  for (std::size_t left = bytes / USER_RECORD_SIZE; left > 0; --left, records += USER_RECORD_SIZE) {
    // The name before its NUL, blanks from there, as user_key() makes it:
    // held without the blanks that end it.
    const void* nul = std::memchr(records, '\0', NAME_KEY_LENGTH);
    std::size_t length =
        nul == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(nul) - records);
    while (length > 0 && records[length - 1] == ' ') --length;
    const std::uint32_t size = static_cast<std::uint32_t>(ENTRY_NAME + length);
    if (end_ - next_ < size) return false;
    std::memset(name_at, 0, NAME_KEY_LENGTH + 1);
    std::memcpy(name_at, records, length);
    const std::uint32_t hash = head_hash(name_at);
    // Whole words: what lies past the name in the last is never compared.
    for (std::size_t i = 0; i < length; i += 4) {
      const std::uint32_t word = fold_word32(load_word(name_at + i));
      std::memcpy(name_at + i, &word, sizeof word);
    }
    const std::uint16_t bucket = bucket_of(hash);
    const std::uint32_t next = buckets[bucket];
    std::memcpy(entry + ENTRY_NEXT, &next, sizeof next);
    entry[ENTRY_LENGTH] = static_cast<char>(length);
    entry[ENTRY_TAG] = static_cast<char>(tag_of(hash));
    copy_to_segment(segment_at(segment_, next_), next_ & 15, entry, size);
    buckets[bucket] = next_;
    next_ += size;
    ++taken_;
  }
  return true;
}

bool FarKeys::contains(const char* key) const {
  const BucketLong* buckets = reinterpret_cast<const BucketLong*>(std::uintptr_t{0});
  const std::uint32_t hash = head_hash(key);
  const unsigned char tag = tag_of(hash);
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
