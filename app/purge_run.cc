#include "app/purge_run.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "app/board_names.h"
#include "app/console.h"
#include "app/file_copy.h"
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
  // The words of a refusal that names a second file.
  char refusal_words[80];
  // The users' keys, all at once or a part at a time, with the lines found
  // in the parts before; or else the bank lines whose keys one scan of the
  // user file looks up together.
  UserKeys keys;
  LineMarks marks;
  LineBlock block;
  // How the last look-up's reading of the user file ended: the cause of
  // the lines it left open.
  Status users_read;
  Failure failure;

  // Keeps the failure for the report, and says that the run stops.
  bool fail(FailureCode code, bool with_usage, const char* file, const Status& cause) {
    failure = Failure{code, with_usage, file, cause};
    return false;
  }

  // The same for a board the run refuses of its own accord.
  bool refuse(const char* file, const char* refusal) {
    failure = Failure{FailureCode::BACKUP_FAILED, true, file, platform::OK_STATUS, refusal};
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

// Which file a name stands for, where the host can tell.
struct KnownFile {
  platform::FileIdentity identity;
  bool known = false;
};

KnownFile known_file(const char* name) {
  KnownFile file;
  file.known = platform::file_name_identity(name, &file.identity).ok();
  return file;
}

bool same_known_file(const KnownFile& a, const KnownFile& b) {
  return a.known && b.known && platform::same_file(a.identity, b.identity);
}

// Standard output that is one of the board's files would take the report
// into the board's data, or, appended to the backup as it is read, feed it
// for ever: the run refuses, and every byte it printed is dropped.  A host
// that cannot tell files apart lets the run go on.
bool output_apart(Run& run, const KnownFile& data, const KnownFile& old_backup) {
  KnownFile output;
  output.known = platform::file_identity(platform::standard_output(), &output.identity).ok();
  if (!output.known) return true;
  // The temporary file too: the run removes it, and the report would go
  // into a file nobody can find.
  const struct {
    const char* name;
    KnownFile file;
  } board[] = {{run.names.data, data},
               {run.names.old_backup, old_backup},
               {run.names.user, known_file(run.names.user)},
               {run.names.temporary, known_file(run.names.temporary)}};
  for (const auto& file : board) {
    if (!same_known_file(output, file.file)) continue;
    console_silence();
    return run.refuse(file.name, "Standard output is this file");
  }
  return true;
}

// Puts the texts one after another into the run's refusal.
const char* refusal_of(Run& run, std::initializer_list<const char*> parts) {
  std::size_t length = 0;
  for (const char* part : parts) {
    std::size_t size = std::strlen(part);
    if (size > sizeof run.refusal_words - 1 - length) size = sizeof run.refusal_words - 1 - length;
    std::memcpy(run.refusal_words + length, part, size);
    length += size;
  }
  run.refusal_words[length] = '\0';
  return run.refusal_words;
}

// After a run failed once the data had been moved aside, the backup holds
// the only copy of the data, and the record it left says so: whatever
// stands as the data file then, a door's new file perhaps, the backup is
// not the run's to remove.  The record has done its work once the sysop
// has moved the backup back, or copied it back.
bool failed_run_cleared(Run& run) {
  const BoardNames& names = run.names;
  if (!names.failed_run_found) return true;
  if (names.old_backup_found) {
    bool same = false;
    const Status compared = same_contents(names.data, names.old_backup, &same);
    if (!compared.ok() && compared.outcome != Outcome::NOT_FOUND) {
      return run.fail(FailureCode::BACKUP_FAILED, true, names.data, compared);
    }
    if (!same) {
      return run.refuse(names.failed_run, refusal_of(run, {names.old_backup, " holds the only copy of the data"}));
    }
  }
  const Status removed = platform::file_remove(names.failed_run);
  if (!removed.ok()) return run.fail(FailureCode::BACKUP_FAILED, true, names.failed_run, removed);
  return true;
}

// What a failed run leaves beside the backup, to be read by the sysop and
// by the next run.  Made durable, for it guards the only copy of the data.
void record_failed_run(Run& run) {
  static const char TEXT[] =
      "VAULTIX.BAK holds the only copy of the bank data: a run of VXSWEEP\r\n"
      "failed.  Move or copy it back to VAULTIX.DAT; VXSWEEP then removes this.\r\n";
  const char* name = run.names.failed_run;
  (void)platform::file_remove(name);
  platform::File file;
  if (!platform::file_create_new(name, &file).ok()) return;
  // It holds nothing of the data: every sysop of the board may read it.
  platform::FileAttributes readable;
  readable.mode = 0644;
  (void)platform::file_set_mode(file, readable);
  std::size_t put = 0;
  Status written = platform::file_write(file, TEXT, sizeof TEXT - 1, &put);
  if (written.ok()) written = platform::file_sync(file);
  const Status closed = platform::file_close(file);
  // A record cut short still stops the next run; the directory must hold it.
  (void)written;
  if (closed.ok()) (void)platform::directory_sync();
}

bool rotate_backup(Run& run) {
  // Two runs at once would each take the other's backup for stale.  A host
  // that cannot lock at all is left to run as it always did.
  Status lock = platform::directory_lock();
  // Nothing is changed before the lock's answer counts, but standard output
  // is compared with the board's files first, so that a run refused for the
  // lock prints nothing into them either.
  const Status listed = resolve_board_names(&run.names);
  const BoardNames& names = run.names;
  const KnownFile data_file = known_file(names.data);
  const KnownFile old_backup = known_file(names.old_backup);
  if (!output_apart(run, data_file, old_backup)) return false;
  if (!lock.ok() && lock.outcome != Outcome::UNSUPPORTED) {
    return run.fail(FailureCode::BACKUP_FAILED, true, ".", lock);
  }
  // Without the listing no name can be told from another spelling of it.
  if (!listed.ok()) return run.fail(FailureCode::BACKUP_FAILED, true, ".", listed);
  // Which of two spellings the board's software uses cannot be told, and
  // the wrong one would cost the data or every user.
  if (names.twins[0][0] != '\0')
    return run.refuse(names.twins[0], refusal_of(run, {"Also stands as ", names.twins[1]}));
  if (!failed_run_cleared(run)) return false;
  Status data = platform::file_is_regular(run.names.data);
  if (!data.ok()) return run.fail(FailureCode::BACKUP_FAILED, true, run.names.data, data);
  // The data file under the backup's name too, through a link either way or
  // a second name of the same file, would go with the backup.
  if (same_known_file(data_file, old_backup)) return run.refuse(run.names.old_backup, "Is the data file itself");
  // A program that holds the data file open would write on into the
  // backup once it is moved.  A host that cannot tell lets the run go on.
  if (platform::file_check_unheld(names.data).outcome == Outcome::BUSY) {
    return run.refuse(names.data, "Open in another program");
  }
  // A backup that is not there is no failure, and one that cannot be removed
  // shows when the rename, which replaces nothing, fails for it.
  const Status removed = platform::file_remove(names.old_backup);
  Status renamed = platform::file_rename(names.data, names.backup);
  if (renamed.outcome == Outcome::EXISTS && names.old_backup_found && !removed.ok()) {
    return run.fail(FailureCode::BACKUP_FAILED, true, names.old_backup, removed);
  }
  if (!renamed.ok()) return run.fail(FailureCode::BACKUP_FAILED, true, names.data, renamed);
  run.rotated = true;
  return true;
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
  return input_failed(run, FailureCode::USER_FILE_UNREADABLE, run.names.user, run.users_read);
}

bool pass_line(Run& run, const KeyText& key, const char* text, std::size_t length, LineAnswer answer) {
  return passed(run, run.output.emit(key, text, length, answer), answer);
}

LineAnswer answer_of(bool found, KeysRead read) {
  return found ? LineAnswer::FOUND : read == KeysRead::PART ? LineAnswer::OPEN : LineAnswer::NOT_FOUND;
}

// A batch of lines taken where they lay: all at once where every answer is
// known, else each on its own, for the run may stop at any.
bool pass_plain_lines(Run& run, const PlainLine* lines, const bool* found, std::size_t count, KeysRead read) {
  if (read == KeysRead::WHOLE) return passed(run, run.output.emit_plain_batch(lines, found, count), LineAnswer::FOUND);
  for (std::size_t i = 0; i < count; ++i) {
    const LineAnswer answer = answer_of(found[i], read);
    if (!passed(run, run.output.emit_plain(lines[i], answer), answer)) return false;
  }
  return true;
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

// The lines a pass over the backup takes: `lines` of them from `place` in
// the file.  Where the keys go in parts, a chunk holds as many lines as the
// marks do, and each part makes a pass over it; where they fit at once, the
// one chunk holds every line, however many: a 32-bit count of them could
// end.
constexpr std::size_t EVERY_LINE = ~std::size_t{0};
struct Chunk {
  std::uint64_t place = 0;
  std::size_t lines = EVERY_LINE;
};

// How a pass over a chunk ended.
enum class Swept { STOPPED, TEXT_ENDED, CHUNK_ENDED };

// The next lines of a pass over the backup with the users' keys, looked up
// together: a batch of lines that lie whole in what the reader holds, as
// they lie, so that their look-ups wait on memory together, or else one
// line's first piece.  Every pass takes its lines so, and so numbers them
// alike, for the marks one pass leaves another.
struct NextLines {
  PlainLine lines[LOOK_UP_BATCH];
  KeyText keys[LOOK_UP_BATCH];
  bool found[LOOK_UP_BATCH];
  std::size_t count = 0;
  // The number of the first of them, from the chunk's first line: for the
  // marks, which only a chunk of parts has.
  std::size_t first = 0;
  // Set for a line in pieces, the first in `piece`.
  bool in_pieces = false;
  BankLine piece;
};

// Takes the lines after those `next` holds, up to the chunk's last.  False
// at the end of the text or at a failed read, with the reader's answer in
// `*got`, and past the chunk, with LINE there.
bool take_next_lines(Run& run, NextLines* next, std::size_t chunk_lines, ReadResult* got) {
  next->first += next->count;
  next->count = 0;
  *got = ReadResult::LINE;
  const std::size_t left = chunk_lines == EVERY_LINE ? LOOK_UP_BATCH : chunk_lines - next->first;
  if (left == 0) return false;
  next->count = run.backup.take_plain_lines(next->lines, left < LOOK_UP_BATCH ? left : LOOK_UP_BATCH);
  next->in_pieces = next->count == 0;
  for (std::size_t i = 0; i < next->count; ++i) next->keys[i] = KeyText{next->lines[i].text, NAME_KEY_LENGTH};
  if (next->in_pieces) {
    *got = run.backup.read_line(&next->piece);
    if (*got != ReadResult::LINE) return false;
    next->keys[0] = line_key(next->piece);
    next->count = 1;
  }
  run.keys.find(next->keys, next->count, next->found);
  return true;
}

// Every line of the chunk answered from the users' keys, read before its
// first line, and from the marks of the parts before them; at its end,
// `*chunk` becomes the next.  A line in pieces goes alone.  After a failed
// read of the user file, a line whose user was not among those read is
// where a rescan per line would have failed.
Swept sweep_with_keys(Run& run, KeysRead read, Chunk* chunk) {
  NextLines next;
  ReadResult got = ReadResult::LINE;
  while (take_next_lines(run, &next, chunk->lines, &got)) {
    run.marks.add_marked(next.first, next.found, next.count);
    if (!next.in_pieces) {
      if (!pass_plain_lines(run, next.lines, next.found, next.count, read)) return Swept::STOPPED;
      continue;
    }
    const BankLine& piece = next.piece;
    if (!pass_line(run, next.keys[0], piece.text, piece.length, answer_of(next.found[0], read))) return Swept::STOPPED;
    if (!piece.ends_line && !pass_rest(run, next.found[0])) return Swept::STOPPED;
  }
  if (got == ReadResult::END) return Swept::TEXT_ENDED;
  if (got == ReadResult::UNREADABLE) {
    (void)backup_unreadable(run);
    return Swept::STOPPED;
  }
  chunk->place = run.backup.place();
  return Swept::CHUNK_ENDED;
}

// One pass over the chunk that marks the lines whose users the keys hold.
// A failed read ends the pass where every later pass ends too.
void mark_found_lines(Run& run, const Chunk& chunk) {
  NextLines next;
  ReadResult got = ReadResult::LINE;
  while (take_next_lines(run, &next, chunk.lines, &got)) {
    // Never past the chunk, which is as long as the marks.
    (void)run.marks.mark_found(next.first, next.found, next.count);
    // The rest of a line in pieces only goes past.
    while (next.in_pieces && !next.piece.ends_line) {
      if (run.backup.read_line(&next.piece) != ReadResult::LINE) return;
    }
  }
}

// Takes the users' keys a part at a time, each part but the last marking
// the lines of the chunk it finds, and leaves the last in the keys with
// `*read` telling how its reading ended, the backup at the chunk's start.
// False, the chunk to be read again, when the parts cannot go on: the host
// refuses the memory.
bool take_keys_in_parts(Run& run, const Chunk& chunk, KeysRead* read) {
  const std::uint64_t part = UserKeys::most_records();
  for (std::uint64_t first = 0;;) {
    if (!run.keys.reserve(part)) return false;
    run.users_read = run.users.read_keys(run.keys.sink(), first, read);
    if (*read != KeysRead::TOO_MANY) return true;
    // A part that took no record would be taken again for ever.
    const std::uint64_t taken = run.keys.records_taken();
    if (taken == 0) return false;
    mark_found_lines(run, chunk);
    run.backup.rewind(chunk.place);
    first += taken;
  }
}

// How the reading of a block ended.
enum class BlockEnd { MORE, TEXT_END, READ_FAILED };

// Reads pieces into the block while it has room for them.  A failed read
// ends the block too: the lines before it are still answered and passed on,
// as they would have been before that read.
BlockEnd fill_block(Run& run) {
  LineBlock& block = run.block;
  block.clear();
  BankLine piece;
  while (block.has_room()) {
    ReadResult got = run.backup.read_line(&piece);
    if (got == ReadResult::END) return BlockEnd::TEXT_END;
    if (got == ReadResult::UNREADABLE) return BlockEnd::READ_FAILED;
    block.add(piece);
  }
  return BlockEnd::MORE;
}

// The lines a block at a time, each block answered by one scan of the user
// file; an answer a failed scan left open is reported where it is shown.
bool sweep_in_blocks(Run& run) {
  const LineBlock& block = run.block;
  for (;;) {
    BlockEnd end = fill_block(run);
    if (block.lines() > 0) run.users_read = run.users.find_lines(run.block.sink());
    for (std::size_t i = 0; i < block.lines(); ++i) {
      const LineAnswer answer = block.answer(i);
      if (!pass_line(run, block.key(i), block.text(i), block.length(i), answer)) return false;
      const bool rest_unread = i + 1 == block.lines() && !block.last_line_whole() && end == BlockEnd::MORE;
      if (rest_unread && !pass_rest(run, answer == LineAnswer::FOUND)) return false;
    }
    if (end == BlockEnd::READ_FAILED) return backup_unreadable(run);
    if (end == BlockEnd::TEXT_END) return true;
  }
}

// A size the host cannot tell.
constexpr std::uint64_t SIZE_UNKNOWN = ~std::uint64_t{0};

// The sizes of both files tell which side the look-up holds.  A size the
// host cannot tell leaves the blocks, which serve any board.
LookUpSide side_by_sizes(Run& run, std::uint64_t* records, std::uint64_t* backup_bytes) {
  std::uint64_t user_bytes = 0;
  if (!platform::file_size(run.backup.file(), backup_bytes).ok()) *backup_bytes = SIZE_UNKNOWN;
  if (!platform::file_size(run.users.file(), &user_bytes).ok() || *backup_bytes == SIZE_UNKNOWN) {
    return LookUpSide::BLOCKS;
  }
  *records = user_bytes / USER_RECORD_SIZE;
  return look_up_side(key_table_for(*records), user_bytes, *backup_bytes);
}

bool sweep_lines(Run& run) {
  std::uint64_t records = 0;
  std::uint64_t backup_bytes = 0;
  const LookUpSide side = side_by_sizes(run, &records, &backup_bytes);
  KeysRead read = KeysRead::TOO_MANY;
  Chunk chunk;
  if (side == LookUpSide::KEYS && run.keys.reserve(records)) {
    run.users_read = run.users.read_keys(run.keys.sink(), 0, &read);
    if (read != KeysRead::TOO_MANY) return sweep_with_keys(run, read, &chunk) == Swept::TEXT_ENDED;
  }
  // Keys the host has no memory for at once, or a user file grown past its
  // size since, go in parts, the lines a chunk at a time; parts that cannot
  // go on leave the blocks, from the chunk they could not take.
  if (side != LookUpSide::BLOCKS) {
    if (run.marks.reserve(backup_bytes)) {
      chunk.lines = run.marks.lines();
      while (take_keys_in_parts(run, chunk, &read)) {
        const Swept swept = sweep_with_keys(run, read, &chunk);
        if (swept != Swept::CHUNK_ENDED) return swept == Swept::TEXT_ENDED;
        run.marks.clear();
      }
    }
    run.keys.release();
    run.marks.release();
    run.backup.rewind(chunk.place);
  }
  run.block.reserve(backup_bytes);
  return sweep_in_blocks(run);
}

// Lines a door appended to the backup through a handle it kept, after the
// sweep had read its end, or that a data file made during the run brought
// there: swept as the rest, a block at a time, as they are few.
bool sweep_grown_backup(Run& run) {
  std::uint64_t added = 0;
  if (!run.backup.read_on(&added)) return true;
  run.keys.release();
  run.marks.release();
  run.block.reserve(added);
  return sweep_in_blocks(run);
}

// A door made a new data file while the run went on.  It is moved aside
// first, so that a door writing at that moment makes a new one instead of
// writing into a file being read; its bytes go after the backup's, where
// the sweep takes them as the backup's growth, and it goes.  Until it has
// gone whole into the backup, it stands under its own name.
bool take_appeared_data(Run& run) {
  const BoardNames& names = run.names;
  Status status = platform::file_rename(names.data, names.appeared);
  if (!status.ok()) return run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, false, names.data, status);
  status = append_file(names.appeared, names.backup);
  if (!status.ok()) return run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, false, names.backup, status);
  status = platform::file_remove(names.appeared);
  if (!status.ok()) return run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, false, names.appeared, status);
  return true;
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
    if (!take_appeared_data(run)) return false;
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
  if (run.rotated) record_failed_run(run);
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
  if (!(rotate_backup(*run) && open_inputs(*run) && create_output(*run))) return end_failed(*run);
  if (!(sweep_lines(*run) && finish_output(*run))) return end_failed(*run);
  console_print("\r");
  print_blanks();
  console_print("\nComplete.  Thank-you for using ");
  console_print(PROGRAM_NAME);
  console_print(".\n\n");
  console_flush();
  report_console_refusal();
  return 0;
}
