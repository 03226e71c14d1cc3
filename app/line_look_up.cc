#include "app/line_look_up.h"

#include "datafiles/user_record.h"
#include "platform/host.h"

namespace {

// A size the host cannot tell.
constexpr std::uint64_t SIZE_UNKNOWN = ~std::uint64_t{0};

}  // namespace

void LineLookUp::plan_by_sizes() {
  plan_ = Plan{};
  std::uint64_t user_bytes = 0;
  if (!platform::file_size(backup_.file(), &plan_.backup_bytes).ok()) plan_.backup_bytes = SIZE_UNKNOWN;
  if (!platform::file_size(users_.file(), &user_bytes).ok() || plan_.backup_bytes == SIZE_UNKNOWN) return;
  plan_.records = user_bytes / USER_RECORD_SIZE;
  plan_.side = look_up_side(key_table_for(plan_.records), user_bytes, plan_.backup_bytes);
}

void LineLookUp::plan_blocks(std::uint64_t bytes) {
  keys_.release();
  marks_.release();
  plan_ = Plan{LookUpSide::BLOCKS, 0, bytes};
}

Chunk LineLookUp::begin() {
  Chunk chunk{backup_.place(), EVERY_LINE};
  ready_side(&chunk);
  return chunk;
}

void LineLookUp::fall_back_to_blocks(Chunk* chunk) {
  keys_.release();
  marks_.release();
  backup_.rewind(chunk->place);
  plan_.side = LookUpSide::BLOCKS;
  chunk->lines = EVERY_LINE;
  block_.reserve(plan_.backup_bytes);
}

void LineLookUp::ready_side(Chunk* chunk) {
  if (plan_.side == LookUpSide::KEYS && !keys_.reserve(plan_.records)) plan_.side = LookUpSide::KEYS_IN_PARTS;
  if (plan_.side == LookUpSide::KEYS_IN_PARTS) {
    if (marks_.reserve(plan_.backup_bytes)) {
      chunk->lines = marks_.lines();
    } else {
      fall_back_to_blocks(chunk);
    }
  } else if (plan_.side == LookUpSide::BLOCKS) {
    block_.reserve(plan_.backup_bytes);
  }
}

// Reads pieces into the block while it has room for them.  A failed read
// ends the block too: the lines before it are still answered and passed on,
// as they would have been before that read.
ChunkEnd LineLookUp::fill_block() {
  block_.clear();
  BankLine piece;
  while (block_.has_room()) {
    backup_read_ = backup_.read_line(&piece);
    if (!backup_read_.ok()) return ChunkEnd::READ_FAILED;
    if (piece.length == 0) return ChunkEnd::TEXT_ENDED;
    block_.add(piece);
  }
  return ChunkEnd::MORE;
}

bool LineLookUp::load(Chunk* chunk, Pass* pass) {
  if (plan_.side == LookUpSide::BLOCKS) {
    pass->last = true;
    pass->block_end = fill_block();
    if (block_.lines() > 0) users_read_ = users_.find_lines(block_.sink());
    return true;
  }
  const bool in_parts = plan_.side == LookUpSide::KEYS_IN_PARTS;
  if (in_parts && !keys_.reserve(UserKeys::most_records())) {
    fall_back_to_blocks(chunk);
    return false;
  }
  users_read_ = users_.read_keys(keys_.sink(), pass->first_record, &pass->read);
  pass->last = pass->read != KeysRead::TOO_MANY;
  if (pass->last) return true;
  // A user file grown past the table's size since it was sized goes in
  // parts; a part that took no record would be taken again for ever.
  if (!in_parts) {
    plan_.side = LookUpSide::KEYS_IN_PARTS;
    ready_side(chunk);
    return false;
  }
  if (keys_.records_taken() > 0) return true;
  fall_back_to_blocks(chunk);
  return false;
}

bool LineLookUp::take_block_batch(const Pass& pass, Batch* batch, ChunkEnd* end) {
  const std::size_t left = block_.lines() - batch->first;
  *end = pass.block_end;
  if (left == 0) return false;
  batch->count = left < LOOK_UP_BATCH ? left : LOOK_UP_BATCH;
  batch->plain = false;
  batch->all_known = false;
  for (std::size_t i = 0; i < batch->count; ++i) {
    const std::size_t line = batch->first + i;
    batch->lines[i] = PlainLine{block_.text(line), block_.length(line)};
    batch->keys[i] = block_.key(line);
    batch->answers[i] = block_.answer(line);
  }
  batch->rest_unread = batch->count == left && !block_.last_line_whole() && pass.block_end == ChunkEnd::MORE;
  return true;
}

bool LineLookUp::take_batch(const Chunk& chunk, const Pass& pass, Batch* batch, ChunkEnd* end) {
  batch->first += batch->count;
  batch->count = 0;
  if (plan_.side == LookUpSide::BLOCKS) return take_block_batch(pass, batch, end);
  *end = ChunkEnd::MORE;
  const std::size_t left = chunk.lines == EVERY_LINE ? LOOK_UP_BATCH : chunk.lines - batch->first;
  if (left == 0) return false;
  batch->count = backup_.take_plain_lines(batch->lines, left < LOOK_UP_BATCH ? left : LOOK_UP_BATCH);
  batch->plain = batch->count > 0;
  for (std::size_t i = 0; i < batch->count; ++i) batch->keys[i] = KeyText{batch->lines[i].text, NAME_KEY_LENGTH};
  if (!batch->plain) {
    backup_read_ = backup_.read_line(&batch->piece);
    if (!backup_read_.ok() || batch->piece.length == 0) {
      *end = backup_read_.ok() ? ChunkEnd::TEXT_ENDED : ChunkEnd::READ_FAILED;
      return false;
    }
    batch->lines[0] = PlainLine{batch->piece.text, batch->piece.length};
    batch->keys[0] = line_key(batch->piece);
    batch->count = 1;
  }
  batch->rest_unread = !batch->plain && !batch->piece.ends_line;
  keys_.find(batch->keys, batch->count, batch->found);
  if (pass.last) marks_.add_marked(batch->first, batch->found, batch->count);
  // After a failed read of the user file, a line whose user was not among
  // those read is where a rescan per line would have failed.
  batch->all_known = pass.read == KeysRead::WHOLE || !pass.last;
  if (!batch->all_known) {
    for (std::size_t i = 0; i < batch->count; ++i)
      batch->answers[i] = batch->found[i] ? LineAnswer::FOUND : LineAnswer::OPEN;
  }
  return true;
}

bool LineLookUp::mark(Batch* batch) {
  // Never past the chunk, which is as long as the marks.
  (void)marks_.mark_found(batch->first, batch->found, batch->count);
  // The rest of a line in pieces only goes past.
  while (batch->rest_unread) {
    backup_read_ = backup_.read_line(&batch->piece);
    if (!backup_read_.ok() || batch->piece.length == 0) return false;
    batch->rest_unread = !batch->piece.ends_line;
  }
  return true;
}

void LineLookUp::next_part(const Chunk& chunk, Pass* pass) {
  backup_.rewind(chunk.place);
  pass->first_record += keys_.records_taken();
}

Chunk LineLookUp::next_chunk(const Chunk& chunk) {
  marks_.clear();
  return Chunk{backup_.place(), chunk.lines};
}
