#include "app/purge_run.h"

#include <cstring>

#include "app/board_names.h"
#include "app/console.h"
#include "app/report.h"
#include "datafiles/bank_file.h"
#include "datafiles/line_block.h"
#include "datafiles/user_file.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {

// One less than the screen is wide, so that wiping a line never wraps it.
constexpr std::size_t CLEAR_WIDTH = 79;

// Held outside the stack: the look-up buffer is large.
struct Run {
  BoardNames names;
  UserFile users;
  DosTextReader backup;
  DosTextWriter output;
};
Run run;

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

// Once the new data file exists, any failure gives it up: the backup is then
// the only copy, and whole, and the next run refuses to remove it.
[[noreturn]] void fail_with_output(FailureCode code, bool with_usage) {
  run.output.discard();
  (void)platform::file_remove(run.names.temporary);
  report_failure(code, with_usage);
}

void rotate_backup() {
  // Two runs at once would each take the other's backup for stale.  A host
  // that cannot lock at all is left to run as it always did.
  platform::LockResult lock = platform::directory_lock();
  if (lock == platform::LockResult::BUSY || lock == platform::LockResult::FAILED) report_failure(BACKUP_FAILED, true);
  resolve_board_names(&run.names);
  if (!platform::file_is_regular(run.names.data)) report_failure(BACKUP_FAILED, true);
  // A backup that is not there is no failure, and one that cannot be removed
  // shows when the rename fails.
  (void)platform::file_remove(run.names.old_backup);
  if (!platform::file_rename(run.names.data, run.names.backup)) report_failure(BACKUP_FAILED, true);
  // The backup's name must be on the disk before the new data file can take
  // the data file's: a host that kept only the later rename would lose the
  // purged lines.  One that cannot sync a directory keeps them in its own time.
  (void)platform::directory_sync();
}

// The new data file takes the place of the old one, so it takes its owner
// and permissions too: a sweep run as root must not lock the board out.
// Whatever stands under the temporary name goes first, and the file is made
// new, so that no link planted there is written through.
void create_output() {
  platform::FileAttributes attributes;
  (void)platform::file_remove(run.names.temporary);
  if (!run.output.create(run.names.temporary)) fail_with_output(BANK_OUTPUT_UNWRITABLE, true);
  if (!platform::file_attributes(run.backup.file(), &attributes)) fail_with_output(BANK_OUTPUT_UNWRITABLE, true);
  // Only a privileged run can give a file away; any other keeps its own.
  (void)platform::file_set_owner(run.output.file(), attributes);
  if (!platform::file_set_mode(run.output.file(), attributes)) fail_with_output(BANK_OUTPUT_UNWRITABLE, true);
}

// The bank lines whose keys one scan of the user file looks up together.
// Held outside the stack, like the run's files: it is large.
LineBlock block;

// How the reading of a block ended.
enum class BlockEnd { MORE, TEXT_END, READ_FAILED };

// Reads pieces into the block while it has room for them.  A failed read
// ends the block too: the lines before it are still answered and passed on,
// as they would have been before that read.
BlockEnd fill_block(std::size_t line_limit) {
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

// Writes held text in the pieces it was read in, so that a write that fails
// is reported at the very piece it would have been.
void write_held(const char* text, std::size_t length) {
  const std::size_t piece = sizeof BankLine{}.text;
  for (std::size_t at = 0; at < length; at += piece) {
    const std::size_t size = length - at < piece ? length - at : piece;
    if (!run.output.write(text + at, size)) fail_with_output(BANK_OUTPUT_UNWRITABLE, false);
  }
}

// The rest of a line the block ends inside, read after its verdict,
// written when the line is kept.
void pass_line(bool keep) {
  BankLine piece;
  for (;;) {
    ReadResult got = run.backup.read_line(&piece);
    if (got == ReadResult::FAILED) fail_with_output(BANK_INPUT_UNREADABLE, false);
    if (got == ReadResult::END) return;
    if (keep && !run.output.write_line(piece)) fail_with_output(BANK_OUTPUT_UNWRITABLE, false);
    if (piece.ends_line) return;
  }
}

// Shows and passes on the block's lines in their order.  A line the scan
// left open is where a look-up of that line alone would have failed.
void settle_block(bool rest_unread) {
  for (std::size_t i = 0; i < block.lines(); ++i) {
    NameKey key = block.key(i);
    console_print("\rChecking:  ");
    print_key(key);
    LineAnswer answer = block.answer(i);
    if (answer == LineAnswer::OPEN) fail_with_output(USER_FILE_UNREADABLE, false);
    bool keep = answer == LineAnswer::FOUND;
    if (!keep) {
      console_print("\r");
      print_blanks();
      console_print("\rPurged:  ");
      print_key(key);
      console_print("\n");
    } else {
      write_held(block.text(i), block.length(i));
    }
    if (i + 1 == block.lines() && !block.last_line_whole() && rest_unread) pass_line(keep);
  }
}

void sweep_lines() {
  // The first block is the first line alone, so that the user file is read
  // before the backup is read any further, as it always was: a user file
  // that cannot be read shows at once.
  for (std::size_t line_limit = 1;; line_limit = BLOCK_LINES) {
    BlockEnd end = fill_block(line_limit);
    // An answer a failed scan left open is reported where it is shown.
    if (block.lines() > 0) (void)run.users.find_lines(&block);
    settle_block(end == BlockEnd::MORE);
    if (end == BlockEnd::READ_FAILED) fail_with_output(BANK_INPUT_UNREADABLE, false);
    if (end == BlockEnd::TEXT_END) return;
  }
}

// The sweep's result takes the data file's name only once it is on the disk
// whole, so that no crash or full disk leaves a part of it under that name.
void finish_output() {
  if (!run.output.close()) fail_with_output(BANK_OUTPUT_UNWRITABLE, false);
  if (!platform::file_rename(run.names.temporary, run.names.data)) fail_with_output(BANK_OUTPUT_UNWRITABLE, false);
  // The result stands under its name either way; a host that cannot sync
  // the directory makes it durable in its own time.
  (void)platform::directory_sync();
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
  if (argument_count > 0) report_failure(USAGE_REQUESTED, true);
  rotate_backup();
  if (!run.users.open(run.names.user)) report_failure(USER_FILE_UNREADABLE, true);
  if (!run.backup.open(run.names.backup)) report_failure(BANK_INPUT_UNREADABLE, true);
  create_output();
  sweep_lines();
  run.users.close();
  run.backup.close();
  finish_output();
  console_print("\r");
  print_blanks();
  console_print("\nComplete.  Thank-you for using ");
  console_print(PROGRAM_NAME);
  console_print(".\n\n");
  console_flush();
  return 0;
}
