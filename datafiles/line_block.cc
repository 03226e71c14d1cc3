#include "datafiles/line_block.h"

#include <cstring>

#include "datafiles/user_record.h"

static_assert(BLOCK_LINES < 0xffffffffu && BLOCK_TEXT_SIZE < 0xffffffffu, "places and lines fit 32 bits");
static_assert(block_layout(BLOCK_LINES, BLOCK_TEXT_SIZE).memory() <= LOOK_UP_CEILING &&
                  BLOCK_TEXT_SIZE >= LINE_BUFFER_SIZE,
              "a block holds at least one piece");

namespace {

constexpr std::size_t PIECE_SIZE = LINE_BUFFER_SIZE - 1;

// The filter's bit, from the first two words of a full key alone, which
// tell most names apart at the cost of one multiplication; every byte's
// 0x20 dropped, as the key's hash drops it, so that keys equal once folded
// are taken alike without being folded.
// Out of line: the program's segment has room for one copy, and each record
// is read from memory at far more cost than the call.
[[gnu::noinline]] std::size_t filter_bit(const char* bytes, std::size_t bits) {
  constexpr KeyWord NO_CASE = static_cast<KeyWord>(0xdfdfdfdfdfdfdfdfu);
  const KeyWord hash =
      static_cast<KeyWord>((load_key_word(bytes) & NO_CASE) * static_cast<KeyWord>(0x9e3779b97f4a7c15u)) ^
      (load_key_word(bytes + KEY_WORD_BYTES) & NO_CASE);
  // `bits` is a power of two, at most 2^24.
  return static_cast<std::size_t>(static_cast<KeyWord>(hash * static_cast<KeyWord>(0xff51afd7ed558ccdu)) >>
                                  (8 * KEY_WORD_BYTES - 24)) &
         (bits - 1);
}

// The part of a key's hash that a slot keeps beside the line, so that most
// keys that are not the one looked for are told apart without their bytes:
// its high half, or a narrow hash whole.
std::uint64_t slot_tag(KeyWord hash) { return WIDE_WORDS ? hash_tag(hash) : std::uint64_t{hash} << 32; }

}  // namespace

void LineBlock::reserve(std::uint64_t text_bytes, std::size_t most_lines) {
  empty_tables();
  memory_.give_back();
  // A block of lines of at least 32 bytes, the most a board's lines take
  // whole, and a piece more than its text, so that one block takes it all.
  const std::uint64_t lines = text_bytes / 32 + 8;
  BlockLayout layout = block_layout(
      lines < most_lines ? static_cast<std::size_t>(lines) : most_lines,
      text_bytes < BLOCK_TEXT_SIZE - PIECE_SIZE ? static_cast<std::size_t>(text_bytes) + PIECE_SIZE : BLOCK_TEXT_SIZE);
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
  slots_ = reinterpret_cast<std::uint64_t*>(memory);
  filter_ = slots_ + layout.slots;
  start_ = reinterpret_cast<std::uint32_t*>(filter_ + layout.filter_bits / 64);
  first_with_key_ = start_ + layout.lines + 1;
  slot_of_ = first_with_key_ + layout.lines;
  found_ = reinterpret_cast<bool*>(slot_of_ + layout.lines);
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
  // Only the slots and filter words the block's lines took.
  for (std::size_t line = 0; line < lines_; ++line) {
    if (first_with_key_[line] != line || length(line) < NAME_KEY_LENGTH) continue;
    slots_[slot_of_[line]] = EMPTY;
    filter_[filter_bit(text(line), layout_.filter_bits) / 64] = 0;
  }
  lines_ = 0;
}

bool LineBlock::has_room() const {
  if (layout_.text - used_ < PIECE_SIZE) return false;
  return !last_line_whole_ || lines_ < layout_.lines;
}

void LineBlock::add(const BankLine& piece) {
  const bool starts_line = last_line_whole_;
  std::memcpy(text_ + used_, piece.text, piece.length);
  used_ += piece.length;
  last_line_whole_ = piece.ends_line;
  if (starts_line) {
    found_[lines_] = false;
    ++lines_;
  }
  start_[lines_] = static_cast<std::uint32_t>(used_);
  // A key is whole once the line's first piece is held.
  if (starts_line) enter_key(lines_ - 1);
}

KeyText LineBlock::key(std::size_t line) const {
  return KeyText{text(line), length(line) < NAME_KEY_LENGTH ? length(line) : NAME_KEY_LENGTH};
}

void LineBlock::enter_key(std::size_t line) {
  first_with_key_[line] = static_cast<std::uint32_t>(line);
  if (length(line) < NAME_KEY_LENGTH) {
    ++short_keys_;
    return;
  }
  const KeyWord hash = full_key_hash(text(line));
  const std::uint64_t tag = slot_tag(hash);
  const std::size_t bit = filter_bit(text(line), layout_.filter_bits);
  filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  for (std::size_t slot = static_cast<std::size_t>(hash) & (layout_.slots - 1);;
       slot = (slot + 1) & (layout_.slots - 1)) {
    const std::uint64_t entry = slots_[slot];
    if (entry == EMPTY) {
      slots_[slot] = tag | (line + 1);
      slot_of_[line] = static_cast<std::uint32_t>(slot);
      ++keys_open_;
      return;
    }
    const std::size_t other = static_cast<std::size_t>(entry & 0xffffffffu) - 1;
    if ((entry & 0xffffffff00000000u) == tag && same_full_key(text(other), text(line))) {
      first_with_key_[line] = static_cast<std::uint32_t>(other);
      return;
    }
  }
}

void LineBlock::mark_record(const char* record) {
  UserName user;
  make_user_name(record, &user);
  const std::size_t bit = filter_bit(user.words, layout_.filter_bits);
  if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return;
  const KeyWord hash = full_key_hash(user.words);
  const std::uint64_t tag = slot_tag(hash);
  for (std::size_t slot = static_cast<std::size_t>(hash) & (layout_.slots - 1); slots_[slot] != EMPTY;
       slot = (slot + 1) & (layout_.slots - 1)) {
    const std::uint64_t entry = slots_[slot];
    const std::size_t line = static_cast<std::size_t>(entry & 0xffffffffu) - 1;
    if ((entry & 0xffffffff00000000u) != tag || !same_full_key(user.words, text(line))) continue;
    if (!found_[line]) {
      found_[line] = true;
      --keys_open_;
    }
    return;
  }
}

bool LineBlock::take_records(const char* records, std::size_t bytes) {
  for (std::size_t left = bytes / USER_RECORD_SIZE; left > 0; --left, records += USER_RECORD_SIZE) {
    if (keys_open_ == 0 && short_keys_ == 0) return false;
    mark_record(records);
  }
  return keys_open_ != 0 || short_keys_ != 0;
}

LineAnswer LineBlock::answer(std::size_t line) const {
  if (found_[first_with_key_[line]]) return LineAnswer::FOUND;
  return scan_ended_ ? LineAnswer::NOT_FOUND : LineAnswer::OPEN;
}
