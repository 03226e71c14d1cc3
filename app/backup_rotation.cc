#include "app/backup_rotation.h"

#include <cstring>
#include <initializer_list>

#include "app/console.h"
#include "app/file_copy.h"
#include "platform/host.h"

namespace {

using platform::Outcome;
using platform::Status;

// Keeps the failure for the report, and says that the run stops.
bool fail(Failure* failure, FailureCode code, bool with_usage, const char* file, const Status& cause) {
  *failure = Failure{code, with_usage, file, cause};
  return false;
}

// The same for a board the run refuses of its own accord.
bool refuse(Failure* failure, const char* file, const char* refusal) {
  *failure = Failure{FailureCode::BACKUP_FAILED, true, file, platform::OK_STATUS, refusal};
  return false;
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
bool output_apart(const BoardNames& names, Failure* failure, const KnownFile& data, const KnownFile& old_backup) {
  KnownFile output;
  output.known = platform::file_identity(platform::standard_output(), &output.identity).ok();
  if (!output.known) return true;
  // The temporary file too: the run removes it, and the report would go
  // into a file nobody can find.
  const struct {
    const char* name;
    KnownFile file;
  } board[] = {{names.data, data},
               {names.old_backup, old_backup},
               {names.user, known_file(names.user)},
               {names.temporary, known_file(names.temporary)}};
  for (const auto& file : board) {
    if (!same_known_file(output, file.file)) continue;
    console_silence();
    return refuse(failure, file.name, "Standard output is this file");
  }
  return true;
}

// Puts the texts one after another into the run's refusal.
// A process makes one run, so one place holds its words until they are
// reported.
const char* refusal_of(std::initializer_list<const char*> parts) {
  static char words[80];
  std::size_t length = 0;
  for (const char* part : parts) {
    std::size_t size = std::strlen(part);
    if (size > sizeof words - 1 - length) size = sizeof words - 1 - length;
    std::memcpy(words + length, part, size);
    length += size;
  }
  words[length] = '\0';
  return words;
}

// After a run failed once the data had been moved aside, the backup holds
// the only copy of the data, and the record it left says so: whatever
// stands as the data file then, a door's new file perhaps, the backup is
// not the run's to remove.  The record has done its work once the sysop
// has moved the backup back, or copied it back.
bool failed_run_cleared(const BoardNames& names, Failure* failure) {
  if (!names.failed_run_found) return true;
  if (names.old_backup_found) {
    bool same = false;
    const Status compared = same_contents(names.data, names.old_backup, &same);
    if (!compared.ok() && compared.outcome != Outcome::NOT_FOUND) {
      return fail(failure, FailureCode::BACKUP_FAILED, true, names.data, compared);
    }
    if (!same) {
      return refuse(failure, names.failed_run, refusal_of({names.old_backup, " holds the only copy of the data"}));
    }
  }
  const Status removed = platform::file_remove(names.failed_run);
  if (!removed.ok()) return fail(failure, FailureCode::BACKUP_FAILED, true, names.failed_run, removed);
  return true;
}

}  // namespace

void record_failed_run(const BoardNames& names) {
  static const char TEXT[] =
      "VAULTIX.BAK holds the only copy of the bank data: a run of VXSWEEP\r\n"
      "failed.  Move or copy it back to VAULTIX.DAT; VXSWEEP then removes this.\r\n";
  const char* name = names.failed_run;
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

bool rotate_backup(BoardNames* board, Failure* failure) {
  // Two runs at once would each take the other's backup for stale.  A host
  // that cannot lock at all is left to run as it always did.
  Status lock = platform::directory_lock();
  // Nothing is changed before the lock's answer counts, but standard output
  // is compared with the board's files first, so that a run refused for the
  // lock prints nothing into them either.
  const Status listed = resolve_board_names(board);
  const BoardNames& names = *board;
  const KnownFile data_file = known_file(names.data);
  const KnownFile old_backup = known_file(names.old_backup);
  if (!output_apart(names, failure, data_file, old_backup)) return false;
  if (!lock.ok() && lock.outcome != Outcome::UNSUPPORTED) {
    return fail(failure, FailureCode::BACKUP_FAILED, true, ".", lock);
  }
  // Without the listing no name can be told from another spelling of it.
  if (!listed.ok()) return fail(failure, FailureCode::BACKUP_FAILED, true, ".", listed);
  // Which of two spellings the board's software uses cannot be told, and
  // the wrong one would cost the data or every user.
  if (names.twins[0][0] != '\0')
    return refuse(failure, names.twins[0], refusal_of({"Also stands as ", names.twins[1]}));
  if (!failed_run_cleared(names, failure)) return false;
  Status data = platform::file_is_regular(names.data);
  if (!data.ok()) return fail(failure, FailureCode::BACKUP_FAILED, true, names.data, data);
  // The data file under the backup's name too, through a link either way or
  // a second name of the same file, would go with the backup.
  if (same_known_file(data_file, old_backup)) return refuse(failure, names.old_backup, "Is the data file itself");
  // A program that holds the data file open would write on into the
  // backup once it is moved.  A host that cannot tell lets the run go on.
  if (platform::file_check_unheld(names.data).outcome == Outcome::BUSY) {
    return refuse(failure, names.data, "Open in another program");
  }
  // A backup that is not there is no failure, and one that cannot be removed
  // shows when the rename, which replaces nothing, fails for it.
  const Status removed = platform::file_remove(names.old_backup);
  Status renamed = platform::file_rename(names.data, names.backup);
  if (renamed.outcome == Outcome::EXISTS && names.old_backup_found && !removed.ok()) {
    return fail(failure, FailureCode::BACKUP_FAILED, true, names.old_backup, removed);
  }
  if (!renamed.ok()) return fail(failure, FailureCode::BACKUP_FAILED, true, names.data, renamed);
  return true;
}

bool take_appeared_data(const BoardNames& names, Failure* failure) {
  Status status = platform::file_rename(names.data, names.appeared);
  if (!status.ok()) return fail(failure, FailureCode::BANK_OUTPUT_UNWRITABLE, false, names.data, status);
  status = append_file(names.appeared, names.backup);
  if (!status.ok()) return fail(failure, FailureCode::BANK_OUTPUT_UNWRITABLE, false, names.backup, status);
  status = platform::file_remove(names.appeared);
  if (!status.ok()) return fail(failure, FailureCode::BANK_OUTPUT_UNWRITABLE, false, names.appeared, status);
  return true;
}
