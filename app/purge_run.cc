#include "app/purge_run.h"

#include <cstring>
#include <new>

#include "app/backup_rotation.h"
#include "app/board_names.h"
#include "app/console.h"
#include "app/line_look_up.h"
#include "app/report.h"
#include "app/sweep_output.h"
#include "datafiles/bank_file.h"
#include "datafiles/user_file.h"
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
  // What answers the lines: the users' keys, or blocks of the lines.
  LineLookUp look_up{users, backup};
  Failure failure;

  // Keeps the failure for the report, and says that the run stops.
  bool fail(FailureCode code, bool with_usage, const char* file, const Status& cause) {
    failure = Failure{code, with_usage, file, cause};
    return false;
  }
};

// A build whose run shares its memory with the program, as on a host of one
// 64 KiB segment, keeps the run a room of that size beside the look-up's.
#ifdef VXSWEEP_RUN_ROOM
static_assert(sizeof(Run) + platform::MEMORY_ALIGNMENT <= VXSWEEP_RUN_ROOM, "the run outgrew the room its build keeps");
#endif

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

bool backup_unreadable(Run& run, const Status& cause) {
  return input_failed(run, FailureCode::BANK_INPUT_UNREADABLE, run.names.backup, cause);
}

// After a line's progress: false when the run stops there.  An open answer
// is where a look-up of that line alone would have failed.
bool passed(Run& run, const Status& emitted, LineAnswer answer) {
  if (!emitted.ok()) return output_failed(run, emitted);
  if (answer != LineAnswer::OPEN) return true;
  return input_failed(run, FailureCode::USER_FILE_UNREADABLE, run.names.user, run.look_up.users_read());
}

// The rest of a line whose first piece was answered, read after its
// verdict, written when the line is kept.
bool pass_rest(Run& run, bool keep) {
  BankLine piece;
  for (;;) {
    const Status read = run.backup.read_line(&piece);
    if (!read.ok()) return backup_unreadable(run, read);
    if (piece.length == 0) return true;
    if (keep) {
      const Status emitted = run.output.emit_rest(piece);
      if (!emitted.ok()) return output_failed(run, emitted);
    }
    if (piece.ends_line) return true;
  }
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
bool sweep_lines(Run& run) {
  LineLookUp& look_up = run.look_up;
  Chunk chunk = look_up.begin();
  for (Pass pass;;) {
    if (!look_up.load(&chunk, &pass)) continue;
    Batch batch;
    ChunkEnd end = ChunkEnd::MORE;
    while (look_up.take_batch(chunk, pass, &batch, &end)) {
      if (pass.last && !emit_batch(run, batch)) return false;
      if (!pass.last && !look_up.mark(&batch)) break;
    }
    if (!pass.last) {
      look_up.next_part(chunk, &pass);
      continue;
    }
    if (end == ChunkEnd::READ_FAILED) return backup_unreadable(run, look_up.backup_read());
    if (end == ChunkEnd::TEXT_ENDED) return true;
    chunk = look_up.next_chunk(chunk);
    pass = Pass{};
  }
}

// Lines a door appended to the backup through a handle it kept, after the
// sweep had read its end, or that a data file made during the run brought
// there: swept as the rest, a block at a time, as they are few.
bool sweep_grown_backup(Run& run) {
  std::uint64_t added = 0;
  if (!run.backup.read_on(&added)) return true;
  run.look_up.plan_blocks(added);
  return sweep_lines(run);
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
  run->look_up.plan_by_sizes();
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
