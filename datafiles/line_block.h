// A block of bank lines held while the user file is scanned once for all of
// their keys: the file is then read once per block instead of once per line.
// Their keys go in the look-ups' one set (key_set.h), each user's looked up
// there.
// The block owns its memory: what a board's backup needs, up to the ceiling.
#ifndef VXSWEEP_DATAFILES_LINE_BLOCK_H
#define VXSWEEP_DATAFILES_LINE_BLOCK_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "datafiles/bank_file.h"
#include "datafiles/key_set.h"
#include "datafiles/look_up.h"
#include "datafiles/look_up_memory.h"
#include "datafiles/name_key.h"

// Where a block's tables and text lie in its memory, for at most `lines`
// lines and `text` bytes of text: first the set of the lines' keys, then
// per line its place and its key's entry.
struct BlockLayout {
  std::size_t lines;
  std::size_t tables;  // the bytes before the text
  std::size_t text;

  constexpr std::size_t memory() const { return tables + text; }
};

// The bytes of the set of `lines` lines' keys, where the layout starts.
constexpr std::size_t block_keys_memory(std::size_t lines) {
  return static_cast<std::size_t>((key_set_memory(lines) + 63) / 64 * 64);
}

constexpr BlockLayout block_layout(std::size_t lines, std::size_t text) {
  const std::size_t tables = block_keys_memory(lines) + (lines + 1) * 4 + lines * 4;
  return BlockLayout{lines, (tables + 63) / 64 * 64, (text + 63) / 64 * 64};
}

// The largest block, in the whole ceiling: a line per 128 bytes of it, and
// its text in what the tables leave.  Half a million lines and 34 MiB of
// text under a ceiling of 64 MiB.
inline constexpr std::size_t BLOCK_LINES = LOOK_UP_CEILING / 128 < 8 ? 8 : LOOK_UP_CEILING / 128;
inline constexpr std::size_t BLOCK_TEXT_SIZE = (LOOK_UP_CEILING - block_layout(BLOCK_LINES, 0).tables) / 64 * 64;
// What a block takes per line of at least 32 bytes, beside its text: its
// place, its key's entry, the entry itself and at most three buckets.
inline constexpr std::size_t BLOCK_BYTES_PER_LINE = 4 + 4 + KEY_ENTRY_BYTES + 3 * 4;
// The block every LineBlock holds of its own, so that a sweep goes on, in
// more passes, where the host refuses it more.  A host of small memory may
// hold less of its own, for the memory it has to give is all it has.
#ifndef VXSWEEP_BLOCK_LEAST_MEMORY
#define VXSWEEP_BLOCK_LEAST_MEMORY (64 * 1024)
#endif
inline constexpr std::size_t BLOCK_LEAST_MEMORY =
    LOOK_UP_CEILING < VXSWEEP_BLOCK_LEAST_MEMORY ? LOOK_UP_CEILING : VXSWEEP_BLOCK_LEAST_MEMORY;
inline constexpr std::size_t BLOCK_LEAST_LINES = BLOCK_LEAST_MEMORY / 128 < 8 ? 8 : BLOCK_LEAST_MEMORY / 128;
inline constexpr BlockLayout BLOCK_LEAST_LAYOUT =
    block_layout(BLOCK_LEAST_LINES, (BLOCK_LEAST_MEMORY - block_layout(BLOCK_LEAST_LINES, 0).tables) / 64 * 64);

class LineBlock {
 public:
  LineBlock() = default;
  LineBlock(const LineBlock&) = delete;
  LineBlock& operator=(const LineBlock&) = delete;
  // Leaves the memory as it found it, empty, for the next block or table.
  ~LineBlock() { empty_tables(); }

  // Sizes the blocks for `text_bytes` of bank lines, at most `most_lines`
  // lines a block, taking what they need from the host up to the ceiling.
  // Where the host refuses, they take less, down to the block the LineBlock
  // holds of its own, and the lines go in more blocks.  Empties the block.
  void reserve(std::uint64_t text_bytes, std::size_t most_lines = BLOCK_LINES);

  // Empties the block for the next lines.  Only once reserved.
  void clear();

  // Whether a further piece can be held: a piece of the last line while it
  // has not ended, or else the start of a new line.
  bool has_room() const;

  // Holds the next piece read, as the start of a new line when the last
  // line has ended.  Only when has_room() said so.
  void add(const BankLine& piece);

  std::size_t lines() const { return lines_; }

  // The held text of a line: its pieces one after another.
  const char* text(std::size_t line) const { return text_ + start_[line]; }
  std::size_t length(std::size_t line) const { return start_[line + 1] - start_[line]; }

  // False when the block ends inside its last line: the rest is still unread.
  bool last_line_whole() const { return last_line_whole_; }

  // The key of a line, as line_key() finds it in the line's first piece.
  KeyText key(std::size_t line) const;

  LineAnswer answer(std::size_t line) const;

  // One scan of the user file from its first record, in pieces: marks every
  // line whose key matches a record in these whole records.  Returns false
  // once no further record can change an answer.
  bool take_records(const char* records, std::size_t bytes);

  // The scan has seen the last record: the lines not found are not found.
  void records_ended() { scan_ended_ = true; }

  // The block as a scan of the user file hands it records.
  UserRecordSink sink() {
    return UserRecordSink{[](void* block, const char* records, std::size_t bytes) {
                            return static_cast<LineBlock*>(block)->take_records(records, bytes);
                          },
                          [](void* block) { static_cast<LineBlock*>(block)->records_ended(); }, this};
  }

 private:
  // Lays the tables and the text out in `memory`, which is zeroed.
  void lay_out(char* memory, const BlockLayout& layout);

  void enter_key(std::size_t line);
  // Empties the set, once it held any key.
  void empty_tables();

  LookUpMemory memory_;
  alignas(64) char least_[BLOCK_LEAST_LAYOUT.memory()];
  BlockLayout layout_ = BLOCK_LEAST_LAYOUT;
  // The distinct full keys of the lines, each entry marked once a user's
  // key matches it: the answer of every line with that key.  Every user's
  // is looked up there, a batch at a time, with no filter in front: in
  // look_up_bench's BM_scan_for_block (medians of 5, taking turns on a
  // shared machine) a Bloom filter of 8 bits a line, from a cheap hash of a
  // key's first two words, took 47.6, 51.5, 68.1 and 179 ms at 1,000 to
  // 1,000,000 users, and none 39.7, 40.4, 59.2 and 163.
  KeySet keys_;
  std::uint32_t* start_ = nullptr;
  // The entry of each line's key, 0 for a key no user's can match.
  std::uint32_t* entry_ = nullptr;
  char* text_ = nullptr;
  std::size_t lines_ = 0;
  std::size_t used_ = 0;
  bool last_line_whole_ = true;
  // What keeps a scan going: keys not yet found, and lines whose key no
  // user's can match, too short or holding a NUL, which a rescan per line
  // would still read the whole file for.
  std::size_t keys_open_ = 0;
  std::size_t short_keys_ = 0;
  bool scan_ended_ = false;
};

#endif
