// A block of bank lines held while the user file is scanned once for all of
// their keys: the file is then read once per block instead of once per line.
#ifndef VXSWEEP_DATAFILES_LINE_BLOCK_H
#define VXSWEEP_DATAFILES_LINE_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "datafiles/dos_text.h"
#include "datafiles/name_key.h"

// Lines and bytes of text a block holds at most.  Together with the user
// file's scan buffer they keep the whole process under 4 MiB.
inline constexpr std::size_t BLOCK_LINES = 24576;
inline constexpr std::size_t BLOCK_TEXT_SIZE = 1536 * 1024;

// What a scan of the user file told of a line: OPEN when the scan failed
// before it could tell.
enum class LineAnswer { FOUND, NOT_FOUND, OPEN };

class LineBlock {
 public:
  // Empties the block, to hold at most `line_capacity` lines from now on.
  void clear(std::size_t line_capacity = BLOCK_LINES);

  // Whether a further piece can be held: a piece of the last line while it
  // has not ended, or else the start of a new line.
  bool has_room() const;

  // Holds the next piece read, as the start of a new line when the last
  // line has ended.  Only when has_room() said so.
  void add(const LinePiece& piece);

  std::size_t lines() const { return lines_; }

  // The held text of a line: its pieces one after another.
  const char* text(std::size_t line) const { return text_ + start_[line]; }
  std::size_t length(std::size_t line) const { return start_[line + 1] - start_[line]; }

  // False when the block ends inside its last line: the rest is still unread.
  bool last_line_whole() const { return last_line_whole_; }

  // The key of a line, as line_key() builds it from the line's first piece.
  NameKey key(std::size_t line) const;

  LineAnswer answer(std::size_t line) const;

  // One scan of the user file from its first record, in pieces: marks every
  // line whose key matches a record in these whole records.  True once no
  // further record can change an answer.
  bool mark_records(const char* records, std::size_t bytes);

  // The scan has seen the last record: the lines not found are not found.
  void end_scan() { scan_ended_ = true; }

 private:
  static constexpr std::size_t SLOTS = 65536;
  // A bit for every key held, from a cheap hash of its start: most user
  // records name none of the block's keys, and this small table, unlike
  // the slots, stays in the nearest cache.
  static constexpr std::size_t FILTER_BITS = std::size_t{1} << 18;
  static constexpr std::uint32_t EMPTY = 0;

  void enter_key(std::size_t line);
  void mark_record(const char* record);

  char text_[BLOCK_TEXT_SIZE];
  std::uint32_t start_[BLOCK_LINES + 1];
  // Open addressing over the distinct full keys: a tag from the key's hash
  // in the high half, the line holding the key, plus one, in the low half.
  std::uint32_t slots_[SLOTS];
  std::uint64_t filter_[FILTER_BITS / 64];
  // The first line of the block with the same key; its answer is theirs.
  std::uint16_t first_with_key_[BLOCK_LINES];
  // Where a line first with its key holds it, so that clearing touches only
  // the slots in use.
  std::uint16_t slot_of_[BLOCK_LINES];
  bool found_[BLOCK_LINES];
  std::size_t lines_ = 0;
  std::size_t line_capacity_ = BLOCK_LINES;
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
