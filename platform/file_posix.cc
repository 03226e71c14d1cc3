/*
 * Carries out the platform layer's file, directory and process services with POSIX calls and
 * gathers them in one constant table, which native_host hands out. A File holds a plain
 * descriptor, so the -1 of a failed open becomes a File that is not open, with no test in between.
 * Failures go back to the caller as return values. Apart from the lock's descriptor, left open on
 * success, the functions keep nothing between calls.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/host.h"

namespace platform {

namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }

File from_descriptor(int fd) { return File{fd}; }

void posix_startup() {
  // A reader that goes away (vxsweep | head) must not kill the run between
  // moving the data aside and writing it back.
  std::signal(SIGPIPE, SIG_IGN);
}

File posix_standard_output() { return from_descriptor(STDOUT_FILENO); }

bool posix_is_character_device(File file) {
  struct stat info;
  return ::fstat(descriptor(file), &info) == 0 && S_ISCHR(info.st_mode);
}

// Ends at once, without flushing stdio buffers or running exit handlers.
void posix_exit(int status) { ::_exit(status); }

// The directory itself is locked, so that nothing is left behind, and the
// descriptor stays open to the end of the process: the kernel lets go of
// the lock when the process ends, however it ends.
LockResult posix_lock() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LockResult::FAILED;
  for (;;) {
    // LOCK_NB makes a lock held elsewhere fail with EWOULDBLOCK instead of waiting for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::TAKEN;
    if (errno == EINTR) continue;
    // Saved first, as close may overwrite errno.
    int error = errno;
    (void)::close(fd);
    if (error == EWOULDBLOCK) return LockResult::BUSY;
    // Some network file systems answer so.
    if (error == ENOLCK || error == EOPNOTSUPP) return LockResult::UNSUPPORTED;
    return LockResult::FAILED;
  }
}

bool posix_sync_directory() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  // The close stands on the left so that it runs even after a failed sync.
  return ::close(fd) == 0 && synced;
}

bool posix_each_name(NameVisitor visit, void* context) {
  DIR* directory = ::opendir(".");
  if (directory == nullptr) return false;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on every turn because `visit` may have left a value in it.
    errno = 0;
    const struct dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    // Only the two exact names are skipped: ".a" and "..." are still visited.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    visit(name, context);
  }
  // Read before closedir, which may set errno itself.
  bool listed = errno == 0;
  return ::closedir(directory) == 0 && listed;
}

bool posix_is_regular(const char* name) {
  struct stat info;
  // stat follows links, so a link to a regular file counts as one.
  return ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

bool posix_remove(const char* name) { return ::unlink(name) == 0; }

bool posix_rename(const char* from, const char* to) { return ::rename(from, to) == 0; }

File posix_open_read(const char* name) { return from_descriptor(::open(name, O_RDONLY | O_CLOEXEC)); }

File posix_create_new(const char* name) {
  return from_descriptor(::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

long posix_read(File file, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(descriptor(file), buffer, size);
    // May be fewer bytes than asked for.
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

bool posix_rewind(File file) { return ::lseek(descriptor(file), 0, SEEK_SET) == 0; }

bool posix_write(File file, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t put = ::write(descriptor(file), next, size);
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing would be retried for ever.
    if (put <= 0) return false;
    // A short write goes on where it stopped: if 600 of 1000 bytes are taken, the next turn offers
    // the last 400.
    next += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool posix_sync(File file) { return ::fsync(descriptor(file)) == 0; }

// Not retried on EINTR: on Linux the descriptor is already released, and its number may belong to
// another file.
bool posix_close(File file) { return ::close(descriptor(file)) == 0; }

bool posix_attributes(File file, FileAttributes* attributes) {
  struct stat info;
  if (::fstat(descriptor(file), &info) != 0) return false;
  // Drops the file type and keeps the permission, set-ID and sticky bits: 0100644 becomes 0644.
  attributes->mode = static_cast<unsigned>(info.st_mode & 07777);
  attributes->owner = static_cast<long>(info.st_uid);
  attributes->group = static_cast<long>(info.st_gid);
  return true;
}

bool posix_set_mode(File file, const FileAttributes& attributes) {
  return ::fchmod(descriptor(file), static_cast<mode_t>(attributes.mode)) == 0;
}

bool posix_set_owner(File file, const FileAttributes& attributes) {
  // An id of -1, the default in FileAttributes, leaves that id unchanged. A change of owner can
  // clear set-ID bits set before it.
  return ::fchown(descriptor(file), static_cast<uid_t>(attributes.owner), static_cast<gid_t>(attributes.group)) == 0;
}

const Host POSIX_HOST = {
    .process_startup = posix_startup,
    .standard_output = posix_standard_output,
    .file_is_character_device = posix_is_character_device,
    .process_exit = posix_exit,
    .directory_lock = posix_lock,
    .directory_each_name = posix_each_name,
    .directory_sync = posix_sync_directory,
    .file_is_regular = posix_is_regular,
    .file_remove = posix_remove,
    .file_rename = posix_rename,
    .file_open_read = posix_open_read,
    .file_create_new = posix_create_new,
    .file_read = posix_read,
    .file_rewind = posix_rewind,
    .file_write = posix_write,
    .file_sync = posix_sync,
    .file_close = posix_close,
    .file_attributes = posix_attributes,
    .file_set_mode = posix_set_mode,
    .file_set_owner = posix_set_owner,
};

}  // namespace

const Host& native_host() { return POSIX_HOST; }

}  // namespace platform
