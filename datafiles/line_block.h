// A block of bank lines held while the user file is scanned once for all of
// their keys: the file is then read once per block instead of once per line.
// The block owns its memory: what a board's backup needs, up to the ceiling.
#ifndef VXSWEEP_DATAFILES_LINE_BLOCK_H
#define VXSWEEP_DATAFILES_LINE_BLOCK_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "datafiles/bank_file.h"
#include "datafiles/look_up.h"
#include "datafiles/look_up_memory.h"
#include "datafiles/name_key.h"

// Where a block's tables and text lie in its memory, for at most `lines`
// lines and `text` bytes of text.  Per line: its place, the first line with
// its key, its slot, its answer; and the slots and filter bits it takes.
struct BlockLayout {
  std::size_t lines;
  std::size_t slots;
  std::size_t filter_bits;
  std::size_t tables;  // the bytes before the text
  std::size_t text;

  constexpr std::size_t memory() const { return tables + text; }
};

constexpr BlockLayout block_layout(std::size_t lines, std::size_t text) {
  // A slot always stays empty, for a probe to stop at.
  const std::size_t slots = std::bit_ceil(lines + lines / 2 + 1);
  const std::size_t filter_bits = std::bit_ceil(8 * lines < 64 ? 64 : 8 * lines);
  const std::size_t tables = slots * sizeof(std::uint64_t) + filter_bits / 8 + (lines + 1) * 4 + lines * (4 + 4 + 1);
  return BlockLayout{lines, slots, filter_bits, (tables + 63) / 64 * 64, (text + 63) / 64 * 64};
}

// The largest block, in the whole ceiling: a line per 64 bytes of it, and its
// text in what the tables leave.  A million lines and 34 MiB of text under a
// ceiling of 64 MiB.
inline constexpr std::size_t BLOCK_LINES = LOOK_UP_CEILING / 64 < 8 ? 8 : LOOK_UP_CEILING / 64;
inline constexpr std::size_t BLOCK_TEXT_SIZE = (LOOK_UP_CEILING - block_layout(BLOCK_LINES, 0).tables) / 64 * 64;
// What a block takes per line of at least 32 bytes, beside its text.
inline constexpr std::size_t BLOCK_BYTES_PER_LINE = 4 + 4 + 4 + 1 + 2 * sizeof(std::uint64_t);
// The block every LineBlock holds of its own, so that a sweep goes on, in
// more passes, where the host refuses it more.  A host of small memory may
// hold less of its own, for the memory it has to give is all it has.
#ifndef VXSWEEP_BLOCK_LEAST_MEMORY
#define VXSWEEP_BLOCK_LEAST_MEMORY (64 * 1024)
#endif
inline constexpr std::size_t BLOCK_LEAST_MEMORY =
    LOOK_UP_CEILING < VXSWEEP_BLOCK_LEAST_MEMORY ? LOOK_UP_CEILING : VXSWEEP_BLOCK_LEAST_MEMORY;
inline constexpr std::size_t BLOCK_LEAST_LINES = BLOCK_LEAST_MEMORY / 64 < 8 ? 8 : BLOCK_LEAST_MEMORY / 64;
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
  static constexpr std::uint64_t EMPTY = 0;

  // Lays the tables and the text out in `memory`, which is zeroed.
  void lay_out(char* memory, const BlockLayout& layout);

  void enter_key(std::size_t line);
  void mark_record(const char* record);
  // Empties the slots and filter words the lines held take.
  void empty_tables();

  // Open addressing over the distinct full keys: a tag from the key's hash
  // in the high half, the line holding the key, plus one, in the low half.
  LookUpMemory memory_;
  alignas(64) char least_[BLOCK_LEAST_LAYOUT.memory()];
  BlockLayout layout_ = BLOCK_LEAST_LAYOUT;
  std::uint64_t* slots_ = nullptr;
  // A Bloom filter of one hash over the keys held, from a cheap hash of
  // their start, eight bits a line: most user records name none of the
  // block's keys, and this table, unlike the slots, stays in a near cache.
  std::uint64_t* filter_ = nullptr;
  std::uint32_t* start_ = nullptr;
  // The first line of the block with the same key; its answer is theirs.
  std::uint32_t* first_with_key_ = nullptr;
  // Where a line first with its key holds it, so that clearing touches only
  // the slots and filter words in use.
  std::uint32_t* slot_of_ = nullptr;
  bool* found_ = nullptr;
  char* text_ = nullptr;
  std::size_t lines_ = 0;
  std::size_t used_ = 0;
  bool last_line_whole_ = true;
  // What keeps a scan going: keys not yet found, and lines whose key is too
  // short for any user's, which a rescan per line would still read the
  // whole file for.
  std::size_t keys_open_ = 0;
  std::size_t short_keys_ = 0;
  bool scan_ended_ = false;
};

#endif
