#include "datafiles/look_up_side.h"

#include "datafiles/line_block.h"
#include "datafiles/user_record.h"

namespace {

std::uint64_t passes(std::uint64_t bytes, std::uint64_t each) { return bytes == 0 ? 1 : (bytes + each - 1) / each; }

}  // namespace

LookUpSide look_up_side(const KeyTable& table, std::uint64_t user_file_bytes, std::uint64_t backup_bytes) {
  // A block takes the text and, per line of at least 32 bytes, its place,
  // its key's entry in the set and its buckets.
  const std::uint64_t lines = backup_bytes / 32;
  const bool one_block = backup_bytes <= BLOCK_TEXT_SIZE && lines < BLOCK_LINES;
  if (table.keys_fit) {
    const bool block_less = one_block && table.key_memory > backup_bytes + lines * BLOCK_BYTES_PER_LINE;
    return block_less ? LookUpSide::BLOCKS : LookUpSide::KEYS;
  }
  if (table.most_records == 0) return LookUpSide::BLOCKS;
  const std::uint64_t parts = passes(user_file_bytes / USER_RECORD_SIZE, table.most_records);
  const std::uint64_t blocks = passes(backup_bytes, BLOCK_TEXT_SIZE);
  const bool parts_read_less = user_file_bytes + parts * backup_bytes < backup_bytes + blocks * user_file_bytes;
  return parts_read_less ? LookUpSide::KEYS_IN_PARTS : LookUpSide::BLOCKS;
}
