#include "app/purge_run.h"

#include <cstring>
#include <new>

#include "app/backup_rotation.h"
#include "app/board_names.h"
#include "app/console.h"
#include "app/report.h"
#include "app/sweep_output.h"
#include "datafiles/bank_file.h"
#include "datafiles/line_block.h"
#include "datafiles/line_marks.h"
#include "datafiles/look_up_side.h"
#include "datafiles/user_file.h"
#include "datafiles/user_keys.h"
#include "platform/host.h"

namespace {

using platform::Outcome;
using platform::Status;

// A run's state, from the lock to the exit status.  Its files close as it
// goes, or with it.
struct Run {
  BoardNames names;
  UserFile users;
  DosTextReader backup;
  SweepOutput output;
  // The data has been moved to the backup: from then on a failure leaves
  // the only copy there.
  bool rotated = false;
  // The users' keys, all at once or a part at a time, with the lines found
  // in the parts before; or else the bank lines whose keys one scan of the
  // user file looks up together.
  UserKeys keys;
  LineMarks marks;
  LineBlock block;
  Failure failure;

  // Keeps the failure for the report, and says that the run stops.
  bool fail(FailureCode code, bool with_usage, const char* file, const Status& cause) {
    failure = Failure{code, with_usage, file, cause};
    return false;
  }
};

void print_banner() {
  console_print("\n\n");
  console_print(PROGRAM_NAME);
  console_print(" Version ");
  console_print(PROGRAM_VERSION);
  console_print("\nSweeps the bank data file of the users no longer on the board.\n\n");
}

void print_blanks() {
  char blanks[CLEAR_WIDTH];
  std::memset(blanks, ' ', sizeof blanks);
  console_print(blanks, sizeof blanks);
}

bool open_inputs(Run& run) {
  Status users = run.users.open(run.names.user);
  if (!users.ok()) return run.fail(FailureCode::USER_FILE_UNREADABLE, true, run.names.user, users);
  Status backup = run.backup.open(run.names.backup);
  if (!backup.ok()) return run.fail(FailureCode::BANK_INPUT_UNREADABLE, true, run.names.backup, backup);
  return true;
}

// The new data file, made where nothing stands under its name, with the
// old one's owner and permissions.
bool create_output(Run& run) {
  const Status created = run.output.create(run.names.temporary, run.backup.file(), run.names.backup);
  return created.ok() || run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, true, run.output.failed_file(), created);
}

// Where the output stopped, the run stops.
bool output_failed(Run& run, const Status& cause) {
  return run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, false, run.output.failed_file(), cause);
}

// A failure of an input shows after what the output has shown, unless the
// output's own failure shows first.
bool input_failed(Run& run, FailureCode code, const char* file, const Status& cause) {
  const Status output = run.output.note_input_failure();
  if (!output.ok()) return output_failed(run, output);
  return run.fail(code, false, file, cause);
}

bool backup_unreadable(Run& run) {
  return input_failed(run, FailureCode::BANK_INPUT_UNREADABLE, run.names.backup, run.backup.failure());
}

// After a line's progress: false when the run stops there.  An open answer
// is where a look-up of that line alone would have failed.
bool passed(Run& run, const Status& emitted, LineAnswer answer) {
  if (!emitted.ok()) return output_failed(run, emitted);
  if (answer != LineAnswer::OPEN) return true;
  return input_failed(run, FailureCode::USER_FILE_UNREADABLE, run.names.user, run.users.failure());
}

// The rest of a line whose first piece was answered, read after its
// verdict, written when the line is kept.
bool pass_rest(Run& run, bool keep) {
  BankLine piece;
  for (;;) {
    ReadResult got = run.backup.read_line(&piece);
    if (got == ReadResult::UNREADABLE) return backup_unreadable(run);
    if (got == ReadResult::END) return true;
    if (keep) {
      const Status emitted = run.output.emit_rest(piece);
      if (!emitted.ok()) return output_failed(run, emitted);
    }
    if (piece.ends_line) return true;
  }
}

// How the sweep takes the backup's lines: a chunk at a time, each chunk
// answered by one pass or more.  The side of the look-up is chosen once,
// from the files' sizes; where the host then refuses the memory for it, or
// the user file has grown past its size, the sweep goes on as the next
// side would, from the chunk it could not take.
//   KEYS           every user's key in one table; one chunk of every line,
//                  one pass over it.
//   KEYS_IN_PARTS  a part of the users' keys at a time; chunks of as many
//                  lines as the marks hold, each part making a pass over
//                  the chunk, the passes before the last marking the lines
//                  their part finds.
//   BLOCKS         a block of lines at a time, each block a chunk with one
//                  pass, answered by one scan of the user file.
struct Plan {
  LookUpSide side;
  std::uint64_t records;       // the users the table is sized for, at once
  std::uint64_t backup_bytes;  // the bytes of lines the memory is sized for
};

// A chunk: `lines` of them from `place` in the backup.  The one chunk of the
// keys at once holds every line, however many: a 32-bit count of them could
// end.
constexpr std::size_t EVERY_LINE = ~std::size_t{0};
struct Chunk {
  std::uint64_t place = 0;
  std::size_t lines = EVERY_LINE;
};

// How a pass's reading of its chunk ended.
enum class ChunkEnd { MORE, TEXT_ENDED, READ_FAILED };

// A pass over a chunk: the part of the users it holds, or the block of
// lines it read, and whether it answers the lines or marks them for the
// last pass.
struct Pass {
  std::uint64_t first_record = 0;
  KeysRead read = KeysRead::WHOLE;
  bool last = true;
  // How the block's reading ended, for a pass of blocks.
  ChunkEnd block_end = ChunkEnd::MORE;
};

// The next lines of a pass, with their answers: a batch that lies whole in
// what the reader holds, as it lies, so that the look-ups of its keys wait
// on memory together; or one line's first piece, its rest read after its
// verdict; or the next of a block's lines.  Every pass over a chunk takes
// its lines so, and so numbers them alike, for the marks it leaves the last.
struct Batch {
  PlainLine lines[LOOK_UP_BATCH];  // without the line end where `plain`
  KeyText keys[LOOK_UP_BATCH];
  bool found[LOOK_UP_BATCH];
  // Each line's answer where some may be open, else found[] says it all.
  LineAnswer answers[LOOK_UP_BATCH];
  bool all_known = true;
  std::size_t count = 0;
  // The number of the first line, from the chunk's first.
  std::size_t first = 0;
  bool plain = true;
  // The last line goes on past the batch, in pieces still unread.
  bool rest_unread = false;
  BankLine piece;
};

// The keys and the marks give way to the blocks, from the chunk's start.
void fall_back_to_blocks(Run& run, Plan* plan, Chunk* chunk) {
  run.keys.release();
  run.marks.release();
  run.backup.rewind(chunk->place);
  plan->side = LookUpSide::BLOCKS;
  chunk->lines = EVERY_LINE;
  run.block.reserve(plan->backup_bytes);
}

// Makes the side the plan says ready for the chunk's passes.  A side the
// host has no memory for leaves the next.
void begin_plan(Run& run, Plan* plan, Chunk* chunk) {
  if (plan->side == LookUpSide::KEYS && !run.keys.reserve(plan->records)) plan->side = LookUpSide::KEYS_IN_PARTS;
  if (plan->side == LookUpSide::KEYS_IN_PARTS) {
    if (run.marks.reserve(plan->backup_bytes)) {
      chunk->lines = run.marks.lines();
    } else {
      fall_back_to_blocks(run, plan, chunk);
    }
  } else if (plan->side == LookUpSide::BLOCKS) {
    run.block.reserve(plan->backup_bytes);
  }
}

// Reads pieces into the block while it has room for them.  A failed read
// ends the block too: the lines before it are still answered and passed on,
// as they would have been before that read.
ChunkEnd fill_block(Run& run) {
  LineBlock& block = run.block;
  block.clear();
  BankLine piece;
  while (block.has_room()) {
    ReadResult got = run.backup.read_line(&piece);
    if (got == ReadResult::END) return ChunkEnd::TEXT_ENDED;
    if (got == ReadResult::UNREADABLE) return ChunkEnd::READ_FAILED;
    block.add(piece);
  }
  return ChunkEnd::MORE;
}

// Loads the pass's side: the users of its part into the keys, or the next
// block of lines, looked up in one scan of the user file.  False where the
// keys cannot go on, the plan then gone over to the blocks.
bool load_side(Run& run, Plan* plan, Chunk* chunk, Pass* pass) {
  if (plan->side == LookUpSide::BLOCKS) {
    pass->last = true;
    pass->block_end = fill_block(run);
    if (run.block.lines() > 0) (void)run.users.find_lines(run.block.sink());
    return true;
  }
  const bool in_parts = plan->side == LookUpSide::KEYS_IN_PARTS;
  if (in_parts && !run.keys.reserve(UserKeys::most_records())) {
    fall_back_to_blocks(run, plan, chunk);
    return false;
  }
  pass->read = run.users.read_keys(run.keys.sink(), pass->first_record);
  pass->last = pass->read != KeysRead::TOO_MANY;
  if (pass->last) return true;
  // A user file grown past the table's size since it was sized goes in
  // parts; a part that took no record would be taken again for ever.
  if (!in_parts) {
    plan->side = LookUpSide::KEYS_IN_PARTS;
    begin_plan(run, plan, chunk);
    return false;
  }
  if (run.keys.records_taken() > 0) return true;
  fall_back_to_blocks(run, plan, chunk);
  return false;
}

// Takes the batch after `batch`, answered.  False past the chunk's last
// line, with `*end` telling why.
bool take_batch(Run& run, const Plan& plan, const Chunk& chunk, const Pass& pass, Batch* batch, ChunkEnd* end) {
  batch->first += batch->count;
  batch->count = 0;
  if (plan.side == LookUpSide::BLOCKS) {
    const LineBlock& block = run.block;
    const std::size_t left = block.lines() - batch->first;
    *end = pass.block_end;
    if (left == 0) return false;
    batch->count = left < LOOK_UP_BATCH ? left : LOOK_UP_BATCH;
    batch->plain = false;
    batch->all_known = false;
    for (std::size_t i = 0; i < batch->count; ++i) {
      const std::size_t line = batch->first + i;
      batch->lines[i] = PlainLine{block.text(line), block.length(line)};
      batch->keys[i] = block.key(line);
      batch->answers[i] = block.answer(line);
    }
    batch->rest_unread = batch->count == left && !block.last_line_whole() && pass.block_end == ChunkEnd::MORE;
    return true;
  }
  *end = ChunkEnd::MORE;
  const std::size_t left = chunk.lines == EVERY_LINE ? LOOK_UP_BATCH : chunk.lines - batch->first;
  if (left == 0) return false;
  batch->count = run.backup.take_plain_lines(batch->lines, left < LOOK_UP_BATCH ? left : LOOK_UP_BATCH);
  batch->plain = batch->count > 0;
  for (std::size_t i = 0; i < batch->count; ++i) batch->keys[i] = KeyText{batch->lines[i].text, NAME_KEY_LENGTH};
  if (!batch->plain) {
    const ReadResult got = run.backup.read_line(&batch->piece);
    if (got != ReadResult::LINE) {
      *end = got == ReadResult::END ? ChunkEnd::TEXT_ENDED : ChunkEnd::READ_FAILED;
      return false;
    }
    batch->lines[0] = PlainLine{batch->piece.text, batch->piece.length};
    batch->keys[0] = line_key(batch->piece);
    batch->count = 1;
  }
  batch->rest_unread = !batch->plain && !batch->piece.ends_line;
  run.keys.find(batch->keys, batch->count, batch->found);
  if (pass.last) run.marks.add_marked(batch->first, batch->found, batch->count);
  // After a failed read of the user file, a line whose user was not among
  // those read is where a rescan per line would have failed.
  batch->all_known = pass.read == KeysRead::WHOLE || !pass.last;
  if (!batch->all_known) {
    for (std::size_t i = 0; i < batch->count; ++i)
      batch->answers[i] = batch->found[i] ? LineAnswer::FOUND : LineAnswer::OPEN;
  }
  return true;
}

// A pass before the last marks the batch's lines its part found.  False
// where the pass ends early, at a failed read that every later pass meets.
bool mark_batch(Run& run, Batch& batch) {
  // Never past the chunk, which is as long as the marks.
  (void)run.marks.mark_found(batch.first, batch.found, batch.count);
  // The rest of a line in pieces only goes past.
  while (batch.rest_unread) {
    if (run.backup.read_line(&batch.piece) != ReadResult::LINE) return false;
    batch.rest_unread = !batch.piece.ends_line;
  }
  return true;
}

// The last pass passes the batch's lines on by their answers: all at once
// where every answer is known and the lines lie as they were read, else
// each on its own, for the run may stop at any.
bool emit_batch(Run& run, const Batch& batch) {
  if (batch.plain && batch.all_known) {
    return passed(run, run.output.emit_plain_batch(batch.lines, batch.found, batch.count), LineAnswer::FOUND);
  }
  LineAnswer answer = LineAnswer::NOT_FOUND;
  for (std::size_t i = 0; i < batch.count; ++i) {
    answer = batch.all_known ? (batch.found[i] ? LineAnswer::FOUND : LineAnswer::NOT_FOUND) : batch.answers[i];
    const PlainLine& line = batch.lines[i];
    const Status emitted = batch.plain ? run.output.emit_plain(line, answer)
                                       : run.output.emit(batch.keys[i], line.text, line.length, answer);
    if (!passed(run, emitted, answer)) return false;
  }
  return !batch.rest_unread || pass_rest(run, answer == LineAnswer::FOUND);
}

// The sweep: every chunk of the backup, each pass over it loading its side
// and taking the chunk's lines a batch at a time.
bool sweep_lines(Run& run, Plan plan) {
  Chunk chunk{run.backup.place(), EVERY_LINE};
  begin_plan(run, &plan, &chunk);
  for (Pass pass;;) {
    if (!load_side(run, &plan, &chunk, &pass)) continue;
    Batch batch;
    ChunkEnd end = ChunkEnd::MORE;
    while (take_batch(run, plan, chunk, pass, &batch, &end)) {
      if (pass.last && !emit_batch(run, batch)) return false;
      if (!pass.last && !mark_batch(run, batch)) break;
    }
    if (!pass.last) {
      run.backup.rewind(chunk.place);
      pass.first_record += run.keys.records_taken();
      continue;
    }
    if (end == ChunkEnd::READ_FAILED) return backup_unreadable(run);
    if (end == ChunkEnd::TEXT_ENDED) return true;
    chunk.place = run.backup.place();
    run.marks.clear();
    pass = Pass{};
  }
}

// A size the host cannot tell.
constexpr std::uint64_t SIZE_UNKNOWN = ~std::uint64_t{0};

// The sizes of both files tell which side the look-up holds.  A size the
// host cannot tell leaves the blocks, which serve any board.
Plan plan_by_sizes(Run& run) {
  Plan plan{LookUpSide::BLOCKS, 0, 0};
  std::uint64_t user_bytes = 0;
  if (!platform::file_size(run.backup.file(), &plan.backup_bytes).ok()) plan.backup_bytes = SIZE_UNKNOWN;
  if (!platform::file_size(run.users.file(), &user_bytes).ok() || plan.backup_bytes == SIZE_UNKNOWN) return plan;
  plan.records = user_bytes / USER_RECORD_SIZE;
  plan.side = look_up_side(key_table_for(plan.records), user_bytes, plan.backup_bytes);
  return plan;
}

// Lines a door appended to the backup through a handle it kept, after the
// sweep had read its end, or that a data file made during the run brought
// there: swept as the rest, a block at a time, as they are few.
bool sweep_grown_backup(Run& run) {
  std::uint64_t added = 0;
  if (!run.backup.read_on(&added)) return true;
  run.keys.release();
  run.marks.release();
  return sweep_lines(run, Plan{LookUpSide::BLOCKS, 0, added});
}

// How many data files that appear during the run it takes in before it
// gives up.  Each is a door's write in the moment since the last.
constexpr int APPEARED_MOST = 3;

// The sweep's result takes the data file's name only once it is on the disk
// whole, so that no crash or full disk leaves a part of it under that name,
// and never over a data file another program made in the meantime.
bool finish_output(Run& run) {
  for (int taken = 0;; ++taken) {
    if (!sweep_grown_backup(run)) return false;
    // Where the host cannot tell, the last rename still never replaces.
    if (!platform::file_is_regular(run.names.data).ok() || taken == APPEARED_MOST) break;
    if (!take_appeared_data(run.names, &run.failure)) return false;
  }
  run.users.close();
  run.backup.close();
  // All of the data is on the disk then: what the console holds may go,
  // with the closing text after it.
  const Status finished = run.output.finish();
  if (!finished.ok()) return output_failed(run, finished);
  const Status named = run.output.take_name(run.names.data);
  if (named.outcome == Outcome::EXISTS) {
    run.failure = Failure{FailureCode::BANK_OUTPUT_UNWRITABLE, false, run.names.data, named,
                          "Made again by another program during the run"};
    return false;
  }
  return named.ok() || output_failed(run, named);
}

// Once the new data file exists, any failure gives it up: the backup is then
// the only copy, and whole, and the next run refuses to remove it.
int end_failed(Run& run) {
  run.output.discard();
  // The record needs a file of its own, where a limit may leave none.
  run.users.close();
  run.backup.close();
  if (run.rotated) record_failed_run(run.names);
  return report_failure(run.failure);
}

// The run is large, for its files' buffers, so it lives off the stack, in
// memory the host hands over zeroed: its pages cost nothing until used.
class RunHolder {
 public:
  RunHolder() {
    void* memory = nullptr;
    taken_ = platform::memory_take(sizeof(Run), &memory);
    if (taken_.ok()) run_ = new (memory) Run;
  }
  RunHolder(const RunHolder&) = delete;
  RunHolder& operator=(const RunHolder&) = delete;
  ~RunHolder() {
    if (run_ == nullptr) return;
    run_->~Run();
    platform::memory_give_back(run_, sizeof(Run));
  }

  // The host's cause when it had no memory for the run.
  const Status& taken() const { return taken_; }
  Run& operator*() const { return *run_; }
  Run* operator->() const { return run_; }

 private:
  Status taken_;
  Run* run_ = nullptr;
};

}  // namespace

int count_arguments(int argc, const char* const* argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') ++count;
  }
  return count;
}

int purge_run(int argument_count) {
  platform::process_startup();
  console_open();
  print_banner();
  if (argument_count > 0)
    return report_failure(Failure{FailureCode::USAGE_REQUESTED, true, nullptr, platform::OK_STATUS});
  // Root's cron on a board a user owns must not read through a link that
  // user planted: before any file is looked at, the run takes the owner's
  // rights.  A host without users goes on as it is.
  const Status acting = platform::process_act_as_directory_owner();
  RunHolder run;
  const bool act = acting.counts();
  if (act || !run.taken().ok()) {
    // Nothing has been touched yet.
    return report_failure(Failure{FailureCode::BACKUP_FAILED, true, act ? "." : "memory", act ? acting : run.taken()});
  }
  run->rotated = rotate_backup(&run->names, &run->failure);
  if (!(run->rotated && open_inputs(*run) && create_output(*run))) return end_failed(*run);
  if (!(sweep_lines(*run, plan_by_sizes(*run)) && finish_output(*run))) return end_failed(*run);
  console_print("\r");
  print_blanks();
  console_print("\nComplete.  Thank-you for using ");
  console_print(PROGRAM_NAME);
  console_print(".\n\n");
  console_flush();
  report_console_refusal();
  return 0;
}
