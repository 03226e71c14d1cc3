// The memory a look-up keeps its entries in, named by 32-bit offsets from
// its start, and the few ways code above platform/ reaches it.  On a host
// whose program addresses all its memory directly the arena is memory from
// memory_take and an offset is a pointer's distance from its start.  On a
// host whose program addresses one 64 KiB segment directly (DOS) it is the
// memory past that segment from memory_take_far, reached through the
// segment registers FS and GS, which the compiled code itself never loads:
// the arena's first 64 KiB through GS, its index, and any entry through FS,
// a window onto the paragraph it starts in.
#ifndef VXSWEEP_PLATFORM_ARENA_H
#define VXSWEEP_PLATFORM_ARENA_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/host.h"

namespace platform {

// The most bytes the index, the arena's first part, may take: one window
// of 64 KiB where the arena lies past the program's segment; a quarter of
// the offsets where memory is addressed directly.
#ifdef VXSWEEP_FAR_ARENA
inline constexpr std::uint32_t ARENA_INDEX_MOST = 0x10000;
#else
inline constexpr std::uint32_t ARENA_INDEX_MOST = 0x40000000u;
#endif

#ifdef VXSWEEP_FAR_ARENA

// Where the arena starts, as a DOS segment; 0 for none, which would name
// DOS's own memory.
struct Arena {
  std::uint16_t segment = 0;
};

// An entry's first byte as FS reaches it once the window is open.
struct ArenaWindow {
  std::uintptr_t at;
};

namespace arena_detail {

typedef std::uint32_t __attribute__((address_space(256))) IndexLong;
typedef unsigned char __attribute__((address_space(257))) WindowByte;
typedef std::uint32_t __attribute__((address_space(257))) WindowLong;

inline void load_gs(std::uint16_t segment) { asm volatile("movw %0, %%gs" : : "r"(segment) : "memory"); }

inline void load_fs(std::uint16_t segment) { asm volatile("movw %0, %%fs" : : "r"(segment) : "memory"); }

// The compiled code takes ES for DS: it is named only for the string
// instruction that zeroes the index, and put back at once.
inline void zero_segment(std::uint16_t segment, std::uint32_t bytes) {
  std::uint32_t to = 0;
  std::uint32_t words = bytes / 4;
  asm volatile("pushw %%es\n\tmovw %w2, %%es\n\trep stosl\n\tpopw %%es"
               : "+D"(to), "+c"(words)
               : "r"(segment), "a"(0)
               : "memory");
}

}  // namespace arena_detail

// The most bytes an arena can take: all the memory the host has past the
// program's segment, none where it has none; `ceiling` is the directly
// addressed memory's, which the arena does not take.  Where memory is
// addressed directly, the ceiling, up to the 4 GiB that offsets name.
inline std::uint32_t arena_room(std::uint64_t /*ceiling*/) {
  FarMemory block;
  return memory_take_far(&block).ok() ? 16 * block.paragraphs : 0;
}

// Takes an arena of `size` bytes, no more than arena_room() gave, its first
// `zeroed` bytes zero, at most ARENA_INDEX_MOST of them.  False, holding
// nothing, where the host refuses the memory.
inline bool arena_take(std::uint32_t /*size*/, std::uint32_t zeroed, Arena* arena) {
  FarMemory block;
  if (!memory_take_far(&block).ok()) return false;
  arena->segment = static_cast<std::uint16_t>(block.segment);
  arena_detail::zero_segment(arena->segment, zeroed);
  return true;
}

// An arena over `memory`, which the program addresses directly: its
// offset in the segment a multiple of 16.
inline Arena arena_over(char* memory) {
  std::uint16_t segment = 0;
  asm("movw %%ds, %0" : "=r"(segment));
  return Arena{static_cast<std::uint16_t>(segment + (reinterpret_cast<std::uintptr_t>(memory) >> 4))};
}

// Zeroes the first `bytes` of the arena, at most ARENA_INDEX_MOST.
inline void arena_zero(const Arena& arena, std::uint32_t bytes) { arena_detail::zero_segment(arena.segment, bytes); }

// The far memory stays the program's until it ends: only the arena goes.
inline void arena_give_back(Arena* arena) { arena->segment = 0; }

inline bool arena_held(const Arena& arena) { return arena.segment != 0; }

// Opens the index for the reads and writes after it; another arena's index,
// opened later, closes it.
inline void arena_open_index(const Arena& arena) { arena_detail::load_gs(arena.segment); }

// The 32-bit word `i` of the open index.
inline std::uint32_t index_load(const Arena&, std::uint32_t i) {
  return reinterpret_cast<const arena_detail::IndexLong*>(std::uintptr_t{0})[i];
}

inline void index_store(const Arena&, std::uint32_t i, std::uint32_t word) {
  reinterpret_cast<arena_detail::IndexLong*>(std::uintptr_t{0})[i] = word;
}

// Opens the window at `offset`: within the paragraph it lies in, so that
// the 64 KiB from there lie in the window.  Until the next window opens.
inline ArenaWindow arena_window(const Arena& arena, std::uint32_t offset) {
  arena_detail::load_fs(static_cast<std::uint16_t>(arena.segment + (offset >> 4)));
  return ArenaWindow{offset & 15};
}

inline unsigned char window_byte(ArenaWindow window, std::size_t at) {
  return reinterpret_cast<const arena_detail::WindowByte*>(window.at)[at];
}

// The four bytes at `at`, the first lowest.
inline std::uint32_t window_word32(ArenaWindow window, std::size_t at) {
  return *reinterpret_cast<const arena_detail::WindowLong*>(window.at + at);
}

inline std::uint64_t window_word64(ArenaWindow window, std::size_t at) {
  return std::uint64_t{window_word32(window, at + 4)} << 32 | window_word32(window, at);
}

inline void window_set_byte(ArenaWindow window, std::size_t at, unsigned char byte) {
  reinterpret_cast<arena_detail::WindowByte*>(window.at)[at] = byte;
}

inline void window_set_word32(ArenaWindow window, std::size_t at, std::uint32_t word) {
  *reinterpret_cast<arena_detail::WindowLong*>(window.at + at) = word;
}

inline void window_set_word64(ArenaWindow window, std::size_t at, std::uint64_t word) {
  window_set_word32(window, at, static_cast<std::uint32_t>(word));
  window_set_word32(window, at + 4, static_cast<std::uint32_t>(word >> 32));
}

// Whether all `size` bytes at `bytes` are blanks: a string instruction,
// the shortest code for it.
inline bool all_blanks(const char* bytes, std::size_t size) {
  if (size == 0) return true;
  bool same = false;
  asm volatile("repe scasb" : "+D"(bytes), "+c"(size), "=@ccz"(same) : "a"(' ') : "memory");
  return same;
}

// Nothing to fetch ahead: the host has no cache to fetch into.
inline void arena_prefetch_index(const Arena&, std::uint32_t) {}
inline void arena_prefetch(const Arena&, std::uint32_t) {}

#else

struct Arena {
  char* bytes = nullptr;
  std::size_t size = 0;
};

struct ArenaWindow {
  char* at;
};

// Offsets of 32 bits name no more than 4 GiB.
inline std::uint32_t arena_room(std::uint64_t ceiling) {
  return ceiling < 0xffffffffu ? static_cast<std::uint32_t>(ceiling) : 0xffffffffu;
}

inline bool arena_take(std::uint32_t size, std::uint32_t /*zeroed*/, Arena* arena) {
  void* memory = nullptr;
  // Taken anew, the memory comes zeroed.
  if (!memory_take(size, &memory).ok()) return false;
  arena->bytes = static_cast<char*>(memory);
  arena->size = static_cast<std::size_t>(size);
  // An arena of many entries is looked up all over: in small pages, its
  // look-ups would wait on the page tables as much as on the memory.  In
  // look_up_bench at a million users, taking turns, the set took 93 ms to
  // make and 750 ns a batch of 32 to look up in large pages, against 135
  // and 960 in small ones; at 100,000, 8.6 ms against 11.2.  One smaller
  // than a large page stays in small ones.  Without them it only runs
  // slower.
  (void)memory_use_large_pages(arena->bytes, arena->size);
  return true;
}

inline void arena_give_back(Arena* arena) {
  if (arena->bytes != nullptr) memory_give_back(arena->bytes, arena->size);
  arena->bytes = nullptr;
  arena->size = 0;
}

inline bool arena_held(const Arena& arena) { return arena.bytes != nullptr; }

inline Arena arena_over(char* memory) { return Arena{memory, 0}; }

inline void arena_zero(const Arena& arena, std::uint32_t bytes) { std::memset(arena.bytes, 0, bytes); }

inline void arena_open_index(const Arena&) {}

inline std::uint32_t index_load(const Arena& arena, std::uint32_t i) {
  std::uint32_t word;
  std::memcpy(&word, arena.bytes + 4 * std::size_t{i}, sizeof word);
  return word;
}

inline void index_store(const Arena& arena, std::uint32_t i, std::uint32_t word) {
  std::memcpy(arena.bytes + 4 * std::size_t{i}, &word, sizeof word);
}

inline ArenaWindow arena_window(const Arena& arena, std::uint32_t offset) { return ArenaWindow{arena.bytes + offset}; }

inline unsigned char window_byte(ArenaWindow window, std::size_t at) {
  return static_cast<unsigned char>(window.at[at]);
}

namespace arena_detail {

// The bytes at `bytes` as a word, the first lowest on any host, as a key's
// words are made: a name's last word is cut by its bytes' places.
template <class Word>
Word load_low_first(const char* bytes) {
  Word word = 0;
  if (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (std::size_t i = sizeof word; i > 0; --i)
      word = static_cast<Word>(word << 8 | static_cast<unsigned char>(bytes[i - 1]));
  }
  return word;
}

template <class Word>
void store_low_first(char* bytes, Word word) {
  if (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &word, sizeof word);
  } else {
    for (std::size_t i = 0; i < sizeof word; ++i) bytes[i] = static_cast<char>(word >> (8 * i));
  }
}

}  // namespace arena_detail

// The four bytes at `at`, the first lowest.
inline std::uint32_t window_word32(ArenaWindow window, std::size_t at) {
  return arena_detail::load_low_first<std::uint32_t>(window.at + at);
}

// The eight bytes at `at`, the first lowest.
inline std::uint64_t window_word64(ArenaWindow window, std::size_t at) {
  return arena_detail::load_low_first<std::uint64_t>(window.at + at);
}

inline void window_set_byte(ArenaWindow window, std::size_t at, unsigned char byte) {
  window.at[at] = static_cast<char>(byte);
}

inline void window_set_word32(ArenaWindow window, std::size_t at, std::uint32_t word) {
  arena_detail::store_low_first(window.at + at, word);
}

inline void window_set_word64(ArenaWindow window, std::size_t at, std::uint64_t word) {
  arena_detail::store_low_first(window.at + at, word);
}

// Whether all `size` bytes at `bytes` are blanks, eight at a time.
inline bool all_blanks(const char* bytes, std::size_t size) {
  constexpr std::uint64_t BLANKS = 0x2020202020202020u;
  std::uint64_t differ = 0;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) differ |= arena_detail::load_low_first<std::uint64_t>(bytes + at) ^ BLANKS;
  for (; at < size; ++at) differ |= static_cast<unsigned char>(bytes[at]) ^ 0x20u;
  return differ == 0;
}

// Asks for the index's word `i`, or the bytes at `offset`, to be fetched
// into the cache ahead of their use, so that look-ups made together wait
// on memory at once rather than one after another.
inline void arena_prefetch_index(const Arena& arena, std::uint32_t i) {
#if defined(__GNUC__)
  __builtin_prefetch(arena.bytes + 4 * std::size_t{i});
#else
  (void)arena;
  (void)i;
#endif
}

inline void arena_prefetch(const Arena& arena, std::uint32_t offset) {
#if defined(__GNUC__)
  __builtin_prefetch(arena.bytes + offset);
#else
  (void)arena;
  (void)offset;
#endif
}

#endif

}  // namespace platform

#endif
