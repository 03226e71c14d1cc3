#include "datafiles/line_block.h"

#include <cstring>

#include "datafiles/user_record.h"

static_assert(BLOCK_LINES < 0xffffffffu && BLOCK_TEXT_SIZE < 0xffffffffu, "places and lines fit 32 bits");
static_assert(block_layout(BLOCK_LINES, BLOCK_TEXT_SIZE).memory() <= LOOK_UP_CEILING &&
                  BLOCK_TEXT_SIZE >= LINE_BUFFER_SIZE,
              "a block holds at least one piece");

constexpr std::size_t PIECE_SIZE = LINE_BUFFER_SIZE - 1;

void LineBlock::reserve(std::uint64_t text_bytes, std::size_t most_lines) {
  // The old tables must be emptied while their memory is still held, for this writes through
  // pointers into it.
  empty_tables();
  memory_.give_back();
  // A block of lines of at least 32 bytes, the most a board's lines take
  // whole, and a piece more than its text, so that one block takes it all.
  const std::uint64_t lines = text_bytes / 32 + 8;
  BlockLayout layout = block_layout(
      lines < most_lines ? static_cast<std::size_t>(lines) : most_lines,
      text_bytes < BLOCK_TEXT_SIZE - PIECE_SIZE ? static_cast<std::size_t>(text_bytes) + PIECE_SIZE : BLOCK_TEXT_SIZE);
  // Each refusal halves both lines and text, the text never below one piece. A layout no larger
  // than the block's own memory is not asked for at all, and the own block serves.
  while (layout.memory() > BLOCK_LEAST_LAYOUT.memory() && !memory_.take(layout.memory()).ok()) {
    layout = block_layout(layout.lines / 2, layout.text / 2 < PIECE_SIZE ? PIECE_SIZE : layout.text / 2);
  }
  if (memory_.bytes() == nullptr) {
    std::memset(least_, 0, sizeof least_);
    layout = block_layout(most_lines < BLOCK_LEAST_LAYOUT.lines ? most_lines : BLOCK_LEAST_LAYOUT.lines,
                          BLOCK_LEAST_LAYOUT.text);
  }
  lay_out(memory_.bytes() != nullptr ? memory_.bytes() : least_, layout);
  clear();
}

void LineBlock::lay_out(char* memory, const BlockLayout& layout) {
  layout_ = layout;
  keys_.lay_out(platform::arena_over(memory), layout.lines);
  start_ = reinterpret_cast<std::uint32_t*>(memory + block_keys_memory(layout.lines));
  entry_ = start_ + layout.lines + 1;
  text_ = memory + layout.tables;
  lines_ = 0;
}

void LineBlock::clear() {
  empty_tables();
  used_ = 0;
  start_[0] = 0;
  last_line_whole_ = true;
  keys_open_ = 0;
  short_keys_ = 0;
  scan_ended_ = false;
}

void LineBlock::empty_tables() {
  if (lines_ == 0) return;
  keys_.clear();
  lines_ = 0;
}

bool LineBlock::has_room() const {
  // The set has room for every line the layout holds.
  if (layout_.text - used_ < PIECE_SIZE) return false;
  return !last_line_whole_ || lines_ < layout_.lines;
}

void LineBlock::add(const BankLine& piece) {
  const bool starts_line = last_line_whole_;
  std::memcpy(text_ + used_, piece.text, piece.length);
  used_ += piece.length;
  last_line_whole_ = piece.ends_line;
  if (starts_line) ++lines_;
  start_[lines_] = static_cast<std::uint32_t>(used_);
  // A key is whole once the line's first piece is held.
  if (starts_line) enter_key(lines_ - 1);
}

KeyText LineBlock::key(std::size_t line) const {
  return KeyText{text(line), length(line) < NAME_KEY_LENGTH ? length(line) : NAME_KEY_LENGTH};
}

void LineBlock::enter_key(std::size_t line) {
  entry_[line] = 0;
  if (length(line) < NAME_KEY_LENGTH) {
    ++short_keys_;
    return;
  }
  const KeyText key = LineBlock::key(line);
  // No user's key holds a NUL: a line whose key does is never found, as a
  // short one.
  if (std::memchr(key.bytes, '\0', NAME_KEY_LENGTH) != nullptr) {
    ++short_keys_;
    return;
  }
  keys_.open();
  std::uint32_t entry = 0;
  keys_.entries_of(&key, 1, &entry);
  if (entry == 0) {
    // Held as a user's name is: a copy of the key, with room past it for
    // the set to read whole words.
    char name[NAME_KEY_LENGTH + 1] = {};
    std::memcpy(name, key.bytes, NAME_KEY_LENGTH);
    (void)keys_.add(name, 1, &entry);
    ++keys_open_;
  }
  entry_[line] = entry;
}

bool LineBlock::take_records(const char* records, std::size_t bytes) {
  keys_.open();
  UserName names[NAME_BATCH];
  KeyText keys[NAME_BATCH];
  std::uint32_t entries[NAME_BATCH];
  for (std::size_t left = bytes / USER_RECORD_SIZE; left > 0;) {
    if (keys_open_ == 0 && short_keys_ == 0) return false;
    const std::size_t count = left < NAME_BATCH ? left : NAME_BATCH;
    make_user_names(records, count, names);
    for (std::size_t k = 0; k < count; ++k) keys[k] = KeyText{names[k].words, NAME_KEY_LENGTH};
    keys_.entries_of(keys, count, entries);
    for (std::size_t k = 0; k < count; ++k) {
      if (entries[k] != 0 && !keys_.marked(entries[k])) {
        keys_.mark(entries[k]);
        --keys_open_;
      }
    }
    records += count * USER_RECORD_SIZE;
    left -= count;
  }
  return keys_open_ != 0 || short_keys_ != 0;
}

LineAnswer LineBlock::answer(std::size_t line) const {
  if (entry_[line] != 0 && keys_.marked(entry_[line])) return LineAnswer::FOUND;
  return scan_ended_ ? LineAnswer::NOT_FOUND : LineAnswer::OPEN;
}
