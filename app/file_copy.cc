/*
 * Appends one file to another and compares two files, both by streaming through a single static
 * block. Since that block is shared, neither function may run while the other, or a second call of
 * itself, is under way. Each closes whatever it opened on every path.
 */
#include "app/file_copy.h"

#include <cstring>

#include "datafiles/failure_points.h"
#include "platform/host.h"

namespace {

using platform::File;
using platform::Status;

// One block, halved to compare: DOS has little room to spare.
char block[STREAM_BUFFER_SIZE];
constexpr std::size_t HALF = sizeof block / 2;

// Fills `buffer` as far as the file allows: less only at its end.
Status read_full(File file, char* buffer, std::size_t size, std::size_t* held) {
  *held = 0;
  // A read may give fewer bytes than asked before the end. Without this loop, equal files read in
  // different portions would give unequal counts in same_contents and pass for different.
  while (*held < size) {
    std::size_t got = 0;
    const Status read = platform::file_read(file, buffer + *held, size - *held, &got);
    if (!read.ok()) return read;
    if (got == 0) break;
    *held += got;
  }
  return platform::OK_STATUS;
}

// The first failure of two, the second only where the first did not fail.
Status first_of(const Status& first, const Status& second) { return first.ok() ? second : first; }

}  // namespace

Status append_file(const char* from, const char* to) {
  File source;
  Status status = platform::file_open_read(from, &source);
  if (!status.ok()) return status;
  File target;
  status = platform::file_open_append(to, &target);
  if (!status.ok()) {
    (void)platform::file_close(source);
    return status;
  }
  for (;;) {
    std::size_t held = 0;
    status = read_full(source, block, sizeof block, &held);
    if (!status.ok() || held == 0) break;
    std::size_t put = 0;
    status = platform::file_write(target, block, held, &put);
    if (!status.ok()) break;
  }
  if (status.ok()) status = platform::file_sync(target);
  // The target is closed even after a failure, and an earlier failure outranks that of the close.
  status = first_of(status, platform::file_close(target));
  (void)platform::file_close(source);
  return status;
}

Status same_contents(const char* a, const char* b, bool* same) {
  *same = false;
  File files[2];
  Status status = platform::file_open_read(a, &files[0]);
  if (!status.ok()) return status;
  status = platform::file_open_read(b, &files[1]);
  if (!status.ok()) {
    (void)platform::file_close(files[0]);
    return status;
  }
  for (;;) {
    std::size_t held[2] = {0, 0};
    status = read_full(files[0], block, HALF, &held[0]);
    if (status.ok()) status = read_full(files[1], block + HALF, HALF, &held[1]);
    // The counts are compared first, so memcmp sees only bytes just read. A difference leaves the
    // status OK and `*same` false.
    if (!status.ok() || held[0] != held[1] || std::memcmp(block, block + HALF, held[0]) != 0) break;
    // Both ended together; two empty files get here in the first round.
    if (held[0] == 0) {
      *same = true;
      break;
    }
  }
  (void)platform::file_close(files[0]);
  (void)platform::file_close(files[1]);
  return status;
}
