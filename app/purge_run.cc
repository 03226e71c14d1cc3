#include "app/purge_run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "app/board_names.h"
#include "app/console.h"
#include "app/report.h"
#include "datafiles/bank_file.h"
#include "datafiles/line_block.h"
#include "datafiles/user_file.h"
#include "platform/host.h"

namespace {

// One less than the screen is wide, so that wiping a line never wraps it.
constexpr std::size_t CLEAR_WIDTH = 79;

using platform::Outcome;
using platform::Status;

// A run's state, from the lock to the exit status.  Its files close as it
// goes, or with it.
struct Run {
  BoardNames names;
  UserFile users;
  DosTextReader backup;
  DosTextWriter output;
  bool output_created = false;
  // The bank lines whose keys one scan of the user file looks up together.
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

// A key is shown as text, so as far as its first NUL.  Its bytes come from
// callers, so the console keeps them from steering a terminal.
void print_key(const NameKey& key) {
  const void* nul = std::memchr(key.bytes, '\0', key.length);
  console_print_name(key.bytes,
                     nul == nullptr ? key.length : static_cast<std::size_t>(static_cast<const char*>(nul) - key.bytes));
}

bool rotate_backup(Run& run) {
  // Two runs at once would each take the other's backup for stale.  A host
  // that cannot lock at all is left to run as it always did.
  Status lock = platform::directory_lock();
  if (!lock.ok() && lock.outcome != Outcome::UNSUPPORTED) {
    return run.fail(FailureCode::BACKUP_FAILED, true, ".", lock);
  }
  resolve_board_names(&run.names);
  Status data = platform::file_is_regular(run.names.data);
  if (!data.ok()) return run.fail(FailureCode::BACKUP_FAILED, true, run.names.data, data);
  // A backup that is not there is no failure, and one that cannot be removed
  // shows when the rename fails.
  (void)platform::file_remove(run.names.old_backup);
  Status renamed = platform::file_rename(run.names.data, run.names.backup);
  if (!renamed.ok()) return run.fail(FailureCode::BACKUP_FAILED, true, run.names.data, renamed);
  // The backup's name must be on the disk before the new data file can take
  // the data file's: a host that kept only the later rename would lose the
  // purged lines.  One that cannot sync a directory keeps them in its own time.
  (void)platform::directory_sync();
  return true;
}

bool open_inputs(Run& run) {
  Status users = run.users.open(run.names.user);
  if (!users.ok()) return run.fail(FailureCode::USER_FILE_UNREADABLE, true, run.names.user, users);
  Status backup = run.backup.open(run.names.backup);
  if (!backup.ok()) return run.fail(FailureCode::BANK_INPUT_UNREADABLE, true, run.names.backup, backup);
  return true;
}

// The new data file takes the place of the old one, so it takes its owner
// and permissions too: a sweep run as root must not lock the board out.
// Whatever stands under the temporary name goes first, and the file is made
// new, so that no link planted there is written through.
bool create_output(Run& run) {
  const char* name = run.names.temporary;
  (void)platform::file_remove(name);
  Status created = run.output.create(name);
  if (!created.ok()) return run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, true, name, created);
  run.output_created = true;
  platform::FileAttributes attributes;
  Status read = platform::file_attributes(run.backup.file(), &attributes);
  if (!read.ok()) return run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, true, run.names.backup, read);
  // Only a privileged run can give a file away; any other keeps its own.
  (void)platform::file_set_owner(run.output.file(), attributes);
  // A file system that keeps no modes (FAT through FUSE) gives the file its
  // own, as it does every file.
  Status mode = platform::file_set_mode(run.output.file(), attributes);
  if (!mode.ok() && mode.outcome != Outcome::UNSUPPORTED) {
    return run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, true, name, mode);
  }
  return true;
}

bool output_failed(Run& run, bool with_usage) {
  return run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, with_usage, run.names.temporary, run.output.failure());
}

// How the reading of a block ended.
enum class BlockEnd { MORE, TEXT_END, READ_FAILED };

// Reads pieces into the block while it has room for them.  A failed read
// ends the block too: the lines before it are still answered and passed on,
// as they would have been before that read.
BlockEnd fill_block(Run& run, std::size_t line_limit) {
  LineBlock& block = run.block;
  block.clear();
  BankLine piece;
  while (block.has_room(line_limit)) {
    ReadResult got = run.backup.read_line(&piece);
    if (got == ReadResult::END) return BlockEnd::TEXT_END;
    if (got == ReadResult::FAILED) return BlockEnd::READ_FAILED;
    block.add(piece);
  }
  return BlockEnd::MORE;
}

bool backup_unreadable(Run& run) {
  return run.fail(FailureCode::BANK_INPUT_UNREADABLE, false, run.names.backup, run.backup.failure());
}

// Writes held text in the pieces it was read in, so that a write that fails
// is reported at the very piece it would have been.
bool write_held(Run& run, const char* text, std::size_t length) {
  const std::size_t piece = sizeof BankLine{}.text;
  for (std::size_t at = 0; at < length; at += piece) {
    const std::size_t size = length - at < piece ? length - at : piece;
    if (!run.output.write(text + at, size)) return output_failed(run, false);
  }
  return true;
}

// The rest of a line the block ends inside, read after its verdict,
// written when the line is kept.
bool pass_line(Run& run, bool keep) {
  BankLine piece;
  for (;;) {
    ReadResult got = run.backup.read_line(&piece);
    if (got == ReadResult::FAILED) return backup_unreadable(run);
    if (got == ReadResult::END) return true;
    if (keep && !run.output.write_line(piece)) return output_failed(run, false);
    if (piece.ends_line) return true;
  }
}

// Shows and passes on the block's lines in their order.  A line the scan
// left open is where a look-up of that line alone would have failed.
bool settle_block(Run& run, bool rest_unread, const Status& scan) {
  const LineBlock& block = run.block;
  for (std::size_t i = 0; i < block.lines(); ++i) {
    NameKey key = block.key(i);
    console_print("\rChecking:  ");
    print_key(key);
    LineAnswer answer = block.answer(i);
    if (answer == LineAnswer::OPEN) return run.fail(FailureCode::USER_FILE_UNREADABLE, false, run.names.user, scan);
    bool keep = answer == LineAnswer::FOUND;
    if (!keep) {
      console_print("\r");
      print_blanks();
      console_print("\rPurged:  ");
      print_key(key);
      console_print("\n");
    } else if (!write_held(run, block.text(i), block.length(i))) {
      return false;
    }
    if (i + 1 == block.lines() && !block.last_line_whole() && rest_unread && !pass_line(run, keep)) return false;
  }
  return true;
}

bool sweep_lines(Run& run) {
  // The first block is the first line alone, so that the user file is read
  // before the backup is read any further, as it always was: a user file
  // that cannot be read shows at once.
  for (std::size_t line_limit = 1;; line_limit = BLOCK_LINES) {
    BlockEnd end = fill_block(run, line_limit);
    // An answer a failed scan left open is reported where it is shown.
    Status scan = run.block.lines() > 0 ? run.users.find_lines(&run.block) : platform::OK_STATUS;
    if (!settle_block(run, end == BlockEnd::MORE, scan)) return false;
    if (end == BlockEnd::READ_FAILED) return backup_unreadable(run);
    if (end == BlockEnd::TEXT_END) return true;
  }
}

// The sweep's result takes the data file's name only once it is on the disk
// whole, so that no crash or full disk leaves a part of it under that name.
bool finish_output(Run& run) {
  run.users.close();
  run.backup.close();
  if (!run.output.close()) return output_failed(run, false);
  Status renamed = platform::file_rename(run.names.temporary, run.names.data);
  if (!renamed.ok()) return run.fail(FailureCode::BANK_OUTPUT_UNWRITABLE, false, run.names.temporary, renamed);
  // The result stands under its name either way; a host that cannot sync
  // the directory makes it durable in its own time.
  (void)platform::directory_sync();
  return true;
}

// Once the new data file exists, any failure gives it up: the backup is then
// the only copy, and whole, and the next run refuses to remove it.
int end_failed(Run& run) {
  if (run.output_created) {
    run.output.discard();
    (void)platform::file_remove(run.names.temporary);
  }
  return report_failure(run.failure);
}

// The run is large, for the block of bank lines, so it lives off the stack,
// in memory the host hands over zeroed: its pages cost nothing until used,
// and the block's hash slots start empty.
struct RunDeleter {
  void operator()(Run* run) const {
    run->~Run();
    std::free(run);
  }
};
using RunHolder = std::unique_ptr<Run, RunDeleter>;

RunHolder new_run() {
  void* memory = std::calloc(1, sizeof(Run));
  return RunHolder(memory == nullptr ? nullptr : new (memory) Run);
}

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
  if (argument_count > 0) return report_failure(Failure{FailureCode::USAGE_REQUESTED, true, nullptr, platform::OK_STATUS});
  RunHolder run = new_run();
  if (run == nullptr) {
    // Nothing has been touched yet.
    return report_failure(Failure{FailureCode::BACKUP_FAILED, true, ".", platform::errno_status(ENOMEM)});
  }
  if (!(rotate_backup(*run) && open_inputs(*run) && create_output(*run) && sweep_lines(*run) &&
        finish_output(*run))) {
    return end_failed(*run);
  }
  console_print("\r");
  print_blanks();
  console_print("\nComplete.  Thank-you for using ");
  console_print(PROGRAM_NAME);
  console_print(".\n\n");
  console_flush();
  return 0;
}
