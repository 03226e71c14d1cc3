#include "sweep_model.h"

#include <algorithm>

#include "board.h"
#include "datafiles/bank_file.h"
#include "datafiles/failure_points.h"
#include "datafiles/user_file.h"
#include "line_by_line.h"

namespace {

// The user file rescanned from its first record for a key, as far as the
// whole records among `users` go.
bool named_in(const std::string& users, const NameKey& key) {
  for (std::size_t at = 0; at + USER_RECORD_SIZE <= users.size(); at += USER_RECORD_SIZE) {
    if (record_names(users.data() + at, key)) return true;
  }
  return false;
}

}  // namespace

LineByLineRun sweep_line_by_line(const std::string& all_users, const std::string& backup,
                                 const LineByLineLimits& limits) {
  constexpr std::size_t NONE = LineByLineLimits::NONE;
  // A failing read leaves the buffers read before it: a rescan finds none
  // of the users past them, and fails where it would have read on.
  const bool users_fail = limits.user_buffers != NONE;
  const std::string users = all_users.substr(0, users_fail ? limits.user_buffers * USER_SCAN_BUFFER_SIZE : NONE);
  const bool backup_fails = limits.backup_reads != NONE && backup.size() > limits.backup_reads * READ_BUFFER_SIZE;
  std::string text = as_read(backup.substr(0, backup_fails ? limits.backup_reads * READ_BUFFER_SIZE : NONE));
  // Of a line the failed read would have ended, only its whole pieces are
  // delivered.
  if (backup_fails) {
    const std::size_t line_start = text.rfind('\n') + 1;
    const std::size_t piece = sizeof BankLine{}.text;
    text.resize(line_start + (text.size() - line_start) / piece * piece);
  }

  LineByLineRun run;
  run.console = banner();
  const std::size_t block_after =
      limits.disk == NONE ? NONE : (limits.disk / STREAM_BUFFER_SIZE + 1) * STREAM_BUFFER_SIZE;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    NameKey key;
    key.length = std::min(line.size(), NAME_KEY_LENGTH);
    line.copy(key.bytes, key.length);
    const std::string shown = with_crlf(line.substr(0, std::min(key.length, line.find('\0'))));
    run.console += checking(shown);
    const bool found = named_in(users, key);
    if (!found && users_fail) return {3, run.console + failure(USER_FILE_TEXT, false), ""};
    if (!found) {
      run.console += purged(shown);
      continue;
    }
    const std::string written = with_crlf(line);
    // The small block that cannot go whole goes as the byte after it is written.
    const bool overflows = run.data.size() <= block_after && block_after < run.data.size() + written.size();
    if (overflows) return {5, run.console + failure(BANK_OUTPUT_TEXT, false), ""};
    run.data += written;
  }
  if (backup_fails) return {4, run.console + failure(BANK_INPUT_TEXT, false), ""};
  if (run.data.size() > limits.disk) return {5, run.console + failure(BANK_OUTPUT_TEXT, false), ""};
  run.console += closing();
  return run;
}
