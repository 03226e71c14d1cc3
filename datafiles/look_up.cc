#include "datafiles/look_up.h"

#include "datafiles/line_block.h"
#include "datafiles/user_keys.h"
#include "datafiles/user_record.h"

bool keys_take_less(std::uint64_t user_file_bytes, std::uint64_t backup_bytes) {
  const std::uint64_t records = user_file_bytes / USER_RECORD_SIZE;
  return table_takes_less(UserKeys::fits(records), UserKeys::memory_for(records), backup_bytes);
}

bool table_takes_less(bool keys_fit, std::uint64_t key_memory, std::uint64_t backup_bytes) {
  if (!keys_fit) return false;
  // A block takes the text and, per line of at least 32 bytes, its place,
  // its answer and two slots.
  const std::uint64_t lines = backup_bytes / 32;
  const bool one_block = backup_bytes <= BLOCK_TEXT_SIZE && lines < BLOCK_LINES;
  return !one_block || key_memory <= backup_bytes + lines * BLOCK_BYTES_PER_LINE;
}
