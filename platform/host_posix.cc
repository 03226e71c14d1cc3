// The host's calls on POSIX: files, the directory's lock and listing, and
// the process's own standard streams.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/host.h"

namespace platform {

namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }

Status last_error() { return errno_status(errno); }

Status success_or_errno(int result) { return result == 0 ? OK_STATUS : last_error(); }

void posix_process_startup() {
  // A reader that goes away (vxsweep | head) must not kill the run between
  // moving the data aside and writing it back.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit (ulimit -f) would kill it the same way, leaving no
  // data file and no word why: ignored, the write fails with EFBIG instead.
  std::signal(SIGXFSZ, SIG_IGN);
}

// The most supplementary groups taken for the board's owner; past them
// the owner's own group alone.
constexpr int GROUPS_MOST = 256;

// The system's own lists of users and groups, read as files: the C
// library's lookups load its name services, which a static program cannot,
// and there they fail or crash.  Each line is handed to `take` as its
// fields, colon-separated; a line longer than the buffer is passed over.
constexpr std::size_t ACCOUNT_LINE_MOST = 4096;
constexpr int ACCOUNT_FIELDS = 7;

template <class Take>
void each_account_line(const char* path, Take take) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char line[ACCOUNT_LINE_MOST];
  std::size_t held = 0;
  bool skipping = false;
  for (;;) {
    const ssize_t got = ::read(fd, line + held, sizeof line - held);
    if (got < 0 && errno == EINTR) continue;
    const std::size_t end = held + (got > 0 ? static_cast<std::size_t>(got) : 0);
    std::size_t start = 0;
    for (std::size_t at = held; at < end; ++at) {
      if (line[at] != '\n') continue;
      line[at] = '\0';
      if (!skipping) {
        char* fields[ACCOUNT_FIELDS] = {};
        int count = 0;
        for (char* field = line + start; count < ACCOUNT_FIELDS;) {
          fields[count++] = field;
          char* colon = std::strchr(field, ':');
          if (colon == nullptr) break;
          *colon = '\0';
          field = colon + 1;
        }
        take(fields, count);
      }
      skipping = false;
      start = at + 1;
    }
    if (got <= 0) break;
    held = end - start;
    std::memmove(line, line + start, held);
    if (held == sizeof line) {
      held = 0;
      skipping = true;
    }
  }
  (void)::close(fd);
}

// As logrotate's su does: the group and the groups first, while the process
// may still change them, then the user, every one of its IDs alike, so that
// none can be taken back.  An owner unknown to the system's files gets the
// directory's group alone.
Status posix_process_act_as_directory_owner() {
  if (::geteuid() != 0) return OK_STATUS;
  struct stat board;
  if (::stat(".", &board) != 0) return last_error();
  if (board.st_uid == 0) return (board.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? errno_status(EPERM) : OK_STATUS;
  gid_t group = board.st_gid;
  static char name[256];
  name[0] = '\0';
  each_account_line("/etc/passwd", [&](char** fields, int count) {
    if (count < 4 || name[0] != '\0' || std::strtoul(fields[2], nullptr, 10) != board.st_uid) return;
    std::snprintf(name, sizeof name, "%s", fields[0]);
    group = static_cast<gid_t>(std::strtoul(fields[3], nullptr, 10));
  });
  static gid_t groups[GROUPS_MOST];
  int count = 0;
  groups[count++] = group;
  if (name[0] != '\0') {
    each_account_line("/etc/group", [&](char** fields, int fields_count) {
      if (fields_count < 4 || count == GROUPS_MOST) return;
      for (char* member = fields[3]; *member != '\0';) {
        char* comma = std::strchr(member, ',');
        const std::size_t length = comma == nullptr ? std::strlen(member) : static_cast<std::size_t>(comma - member);
        if (length == std::strlen(name) && std::strncmp(member, name, length) == 0) {
          groups[count++] = static_cast<gid_t>(std::strtoul(fields[2], nullptr, 10));
          return;
        }
        if (comma == nullptr) break;
        member = comma + 1;
      }
    });
  }
  if (::setresgid(group, group, group) != 0) return last_error();
  if (::setgroups(static_cast<std::size_t>(count), groups) != 0) return last_error();
  if (::setresuid(board.st_uid, board.st_uid, board.st_uid) != 0) return last_error();
  return OK_STATUS;
}

File posix_standard_output() { return File{STDOUT_FILENO}; }

File posix_standard_error() { return File{STDERR_FILENO}; }

bool posix_file_is_character_device(File file) {
  struct stat info;
  return ::fstat(descriptor(file), &info) == 0 && S_ISCHR(info.st_mode);
}

// The locale's character set as a C program would take it: LC_ALL, else
// LC_CTYPE, else LANG, an empty one counting as none.  Only UTF-8 makes
// 0x80 to 0x9F parts of characters rather than controls of their own.
bool posix_console_c1_is_control() {
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(name);
    if (locale != nullptr && *locale != '\0') break;
    locale = nullptr;
  }
  if (locale == nullptr) return true;
  for (const char* at = locale; *at != '\0'; ++at) {
    const bool utf = (at[0] | 0x20) == 'u' && (at[1] | 0x20) == 't' && (at[2] | 0x20) == 'f';
    if (!utf) continue;
    const char* digit = at[3] == '-' ? at + 4 : at + 3;
    if (digit[0] == '8') return false;
  }
  return true;
}

// The null device is the device /dev/null stands for, under whatever name
// it was opened.
bool posix_file_is_null_device(File file) {
  struct stat info;
  struct stat null_device;
  if (::fstat(descriptor(file), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  return ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) && info.st_rdev == null_device.st_rdev;
}

// No file has inode 0: a file system that gives it tells no files apart.
Status take_identity(const struct stat& info, FileIdentity* identity) {
  if (info.st_ino == 0) return errno_status(ENOTSUP);
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->file = static_cast<std::uint64_t>(info.st_ino);
  return OK_STATUS;
}

Status posix_file_identity(File file, FileIdentity* identity) {
  struct stat info;
  if (::fstat(descriptor(file), &info) != 0) return last_error();
  return take_identity(info, identity);
}

Status posix_file_name_identity(const char* name, FileIdentity* identity) {
  struct stat info;
  if (::stat(name, &info) != 0) return last_error();
  return take_identity(info, identity);
}

// The directory itself is locked, so that nothing is left behind, and the
// descriptor stays open to the end of the process: the kernel lets go of
// the lock when the process ends, however it ends.
Status posix_directory_lock() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return OK_STATUS;
    if (errno == EINTR) continue;
    Status status = last_error();
    // Some network file systems answer so.
    if (errno == ENOLCK || errno == EOPNOTSUPP) status.outcome = Outcome::UNSUPPORTED;
    if (errno == EWOULDBLOCK) status.outcome = Outcome::BUSY;
    (void)::close(fd);
    return status;
  }
}

Status posix_directory_sync() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  Status synced = success_or_errno(::fsync(fd));
  Status closed = success_or_errno(::close(fd));
  return synced.ok() ? closed : synced;
}

Status posix_directory_free_space(std::uint64_t* bytes) {
  struct statvfs info;
  if (::statvfs(".", &info) != 0) return last_error();
  *bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return OK_STATUS;
}

Status posix_directory_each_name(NameVisitor visit, void* context) {
  DIR* directory = ::opendir(".");
  if (directory == nullptr) return last_error();
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    visit(name, context);
  }
  Status listed = errno_status(errno);
  Status closed = success_or_errno(::closedir(directory));
  return listed.ok() ? closed : listed;
}

Status kind_of(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return OK_STATUS;
  Status status;
  status.outcome = Outcome::NOT_REGULAR;
  if (S_ISDIR(info.st_mode)) status.error = EISDIR;
  return status;
}

Status posix_file_is_regular(const char* name) {
  struct stat info;
  if (::stat(name, &info) != 0) return last_error();
  return kind_of(info);
}

Status posix_file_remove(const char* name) { return success_or_errno(::unlink(name)); }

// Where the kernel or the file system has no rename that refuses to
// replace, a second link does the same, for it is never made over a name
// that stands.  A file system without links (FAT through FUSE) is asked
// whether the name stands first: there is nothing better to ask it.
Status posix_file_rename(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return OK_STATUS;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
#endif
  if (::link(from, to) == 0) return success_or_errno(::unlink(from));
  if (errno == EEXIST) return last_error();
  struct stat info;
  if (::lstat(to, &info) == 0) return errno_status(EEXIST);
  return success_or_errno(::rename(from, to));
}

// A write lease is refused while any other descriptor of the file is open,
// anywhere on the machine; it is let go of at once.  Only the file's owner,
// or root, may take one, and not every file system grants them: those the
// run cannot ask.
Status posix_file_check_unheld(const char* name) {
#ifdef F_SETLEASE
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return last_error();
  Status status;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  } else {
    status = last_error();
    status.outcome = errno == EAGAIN ? Outcome::BUSY : Outcome::UNSUPPORTED;
  }
  (void)::close(fd);
  return status;
#else
  (void)name;
  Status status;
  status.outcome = Outcome::UNSUPPORTED;
  return status;
#endif
}

// Opening a pipe with nobody at its other end, or some devices, would wait
// for ever: the open does not wait, and only a regular file is kept.
Status open_regular(const char* name, int flags, File* file) {
  *file = File{};
  int fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return last_error();
  struct stat info;
  Status status = ::fstat(fd, &info) == 0 ? kind_of(info) : last_error();
  if (status.ok()) {
    int flags_now = ::fcntl(fd, F_GETFL);
    if (flags_now < 0 || ::fcntl(fd, F_SETFL, flags_now & ~O_NONBLOCK) != 0) status = last_error();
  }
  if (!status.ok()) {
    (void)::close(fd);
    return status;
  }
  *file = File{fd};
  return OK_STATUS;
}

Status posix_file_open_read(const char* name, File* file) { return open_regular(name, O_RDONLY, file); }

// Made for its owner alone: until the caller has given it the access it
// must have, nobody else may open it and keep reading what comes after.
Status posix_file_create_new(const char* name, File* file) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  *file = File{fd};
  return fd < 0 ? last_error() : OK_STATUS;
}

Status posix_file_open_append(const char* name, File* file) { return open_regular(name, O_WRONLY | O_APPEND, file); }

Status posix_file_read(File file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  for (;;) {
    ssize_t read = ::read(descriptor(file), buffer, size);
    if (read >= 0) {
      *got = static_cast<std::size_t>(read);
      return OK_STATUS;
    }
    if (errno != EINTR) return last_error();
  }
}

Status posix_file_seek(File file, std::uint64_t offset) {
  const off_t to = static_cast<off_t>(offset);
  if (to < 0 || static_cast<std::uint64_t>(to) != offset) return errno_status(EOVERFLOW);
  return ::lseek(descriptor(file), to, SEEK_SET) == to ? OK_STATUS : last_error();
}

// A descriptor that does not wait, such as a pipe its reader made so, says
// "not now" while it is full: the write waits until it takes more.
bool wait_until_writable(int fd) {
  struct pollfd wanted = {fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&wanted, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

Status posix_file_write(File file, const void* bytes, std::size_t size, std::size_t* put) {
  const char* next = static_cast<const char*>(bytes);
  *put = 0;
  while (*put < size) {
    ssize_t written = ::write(descriptor(file), next + *put, size - *put);
    if (written < 0 && errno == EINTR) continue;
    // What is wrong with the descriptor itself the write after the wait tells.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_until_writable(descriptor(file))) return last_error();
      continue;
    }
    if (written < 0) return last_error();
    // A write that takes nothing would be retried for ever.
    if (written == 0) return errno_status(ENOSPC);
    *put += static_cast<std::size_t>(written);
  }
  return OK_STATUS;
}

Status posix_file_sync(File file) { return success_or_errno(::fsync(descriptor(file))); }

Status posix_file_close(File file) { return success_or_errno(::close(descriptor(file))); }

#ifdef __linux__

// An access list as Linux keeps it, in an extended attribute: a version
// word, then entries of a 16-bit tag, 16-bit permissions and a 32-bit id,
// all little-endian.
const char ACCESS_LIST_NAME[] = "system.posix_acl_access";
// The most an extended attribute holds.
constexpr std::size_t ACCESS_LIST_LARGEST = 65536;
constexpr std::size_t ACCESS_LIST_HEADER = 4;
constexpr std::size_t ACCESS_LIST_ENTRY = 8;
constexpr unsigned ENTRY_OWNING_GROUP = 0x04;
constexpr unsigned ENTRY_MASK = 0x10;

struct AccessList {
  unsigned char bytes[ACCESS_LIST_LARGEST];
  std::size_t size = 0;
};

// One for every call that reads a list, as they come one at a time: too
// large for the stack of a small machine.
AccessList access_list;

// OK with the list; NOT_FOUND where the file has none beyond its mode,
// UNSUPPORTED where the file system keeps none.
Status read_access_list(int fd, AccessList* list) {
  ssize_t got = ::fgetxattr(fd, ACCESS_LIST_NAME, list->bytes, sizeof list->bytes);
  if (got >= 0) {
    list->size = static_cast<std::size_t>(got);
    return OK_STATUS;
  }
  Status status = last_error();
  if (errno == ENODATA) status.outcome = Outcome::NOT_FOUND;
  return status;
}

// With a list the mode's group bits are its mask, the most any entry but
// the owner's may give: the owning group itself has its own entry, and
// only what the mask leaves of it.
unsigned owning_group_access(const AccessList& list) {
  unsigned group = 0;
  unsigned mask = 07;
  for (std::size_t at = ACCESS_LIST_HEADER; at + ACCESS_LIST_ENTRY <= list.size; at += ACCESS_LIST_ENTRY) {
    const unsigned tag = list.bytes[at] | static_cast<unsigned>(list.bytes[at + 1]) << 8;
    const unsigned permissions = list.bytes[at + 2] & 07u;
    if (tag == ENTRY_OWNING_GROUP) group = permissions;
    if (tag == ENTRY_MASK) mask = permissions;
  }
  return group & mask;
}

// A list the directory handed down stands on a new file too.
Status drop_access_list(int fd) {
  if (::fremovexattr(fd, ACCESS_LIST_NAME) == 0 || errno == ENODATA) return OK_STATUS;
  return last_error();
}

#endif

Status posix_file_attributes(File file, FileAttributes* attributes) {
  struct stat info;
  if (::fstat(descriptor(file), &info) != 0) return last_error();
  attributes->mode = static_cast<unsigned>(info.st_mode & 07777);
#ifdef __linux__
  Status listed = read_access_list(descriptor(file), &access_list);
  if (listed.ok()) attributes->mode = (attributes->mode & ~070u) | owning_group_access(access_list) << 3;
  if (!listed.ok() && listed.outcome != Outcome::NOT_FOUND && listed.outcome != Outcome::UNSUPPORTED) return listed;
#endif
  attributes->owner = static_cast<long>(info.st_uid);
  attributes->group = static_cast<long>(info.st_gid);
  return OK_STATUS;
}

Status posix_file_size(File file, std::uint64_t* size) {
  struct stat info;
  if (::fstat(descriptor(file), &info) != 0) return last_error();
  *size = static_cast<std::uint64_t>(info.st_size);
  return OK_STATUS;
}

// Large pages keep a big table's look-ups from waiting on the page tables.
// The span a large page covers where the host has them.
constexpr std::size_t LARGE_PAGE = 2 * 1024 * 1024;

Status posix_memory_take(std::size_t size, void** memory) {
  *memory = nullptr;
  // A mapping that could hold large pages is made a large page longer, and
  // trimmed to start where one does.
  const std::size_t slack = size >= LARGE_PAGE ? LARGE_PAGE : 0;
  void* mapped = ::mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return last_error();
  char* start = static_cast<char*>(mapped);
  if (slack != 0) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(mapped);
    char* aligned = start + ((at + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE - at);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    char* end = aligned + (size + page - 1) / page * page;
    if (aligned != start) (void)::munmap(start, static_cast<std::size_t>(aligned - start));
    if (start + size + slack != end) (void)::munmap(end, static_cast<std::size_t>(start + size + slack - end));
    start = aligned;
  }
  *memory = start;
  return OK_STATUS;
}

void posix_memory_give_back(void* memory, std::size_t size) {
  if (memory != nullptr) (void)::munmap(memory, size);
}

// All of a process's memory is addressed directly.
Status posix_memory_take_far(FarMemory*) {
  Status status;
  status.outcome = Outcome::UNSUPPORTED;
  return status;
}

Status posix_memory_use_large_pages(void* start, std::size_t size) {
#ifdef MADV_HUGEPAGE
  return success_or_errno(::madvise(start, size, MADV_HUGEPAGE));
#else
  (void)start;
  (void)size;
  Status status;
  status.outcome = Outcome::UNSUPPORTED;
  return status;
#endif
}

Status posix_file_set_mode(File file, const FileAttributes& attributes) {
  return success_or_errno(::fchmod(descriptor(file), static_cast<mode_t>(attributes.mode)));
}

// OWNER_UNCHANGED is fchown's own "leave it" once made a uid_t or gid_t.
// A runner in the file's group may give it that group, but not the owner.
Status posix_file_set_owner(File file, const FileAttributes& attributes) {
  const gid_t group = static_cast<gid_t>(attributes.group);
  if (::fchown(descriptor(file), static_cast<uid_t>(attributes.owner), group) == 0) return OK_STATUS;
  if (errno != EPERM) return last_error();
  return success_or_errno(::fchown(descriptor(file), static_cast<uid_t>(OWNER_UNCHANGED), group));
}

Status posix_file_copy_access(File to, File from) {
#ifdef __linux__
  AccessList& list = access_list;
  const int target = descriptor(to);
  Status listed = read_access_list(descriptor(from), &list);
  if (listed.outcome == Outcome::UNSUPPORTED) return listed;
  if (listed.outcome == Outcome::NOT_FOUND) return drop_access_list(target);
  if (listed.ok() && ::fsetxattr(target, ACCESS_LIST_NAME, list.bytes, list.size, 0) == 0) return OK_STATUS;
  Status failed = listed.ok() ? last_error() : listed;
  // The mode, set before, then gives no one more than the old file did.
  (void)drop_access_list(target);
  return failed;
#else
  (void)from;
  (void)to;
  Status status;
  status.outcome = Outcome::UNSUPPORTED;
  return status;
#endif
}

#define VXSWEEP_POSIX_ENTRY(result, name, parameters, arguments) .name = posix_##name,
const Host POSIX_HOST = {VXSWEEP_HOST_CALLS(VXSWEEP_POSIX_ENTRY)};
#undef VXSWEEP_POSIX_ENTRY

}  // namespace

Status errno_status(int error) {
  Status status;
  if (error == 0) return status;
  status.error = error;
  switch (error) {
    case ENOENT: status.outcome = Outcome::NOT_FOUND; break;
    case EEXIST: status.outcome = Outcome::EXISTS; break;
    // What a file system answers for what it cannot do at all.
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      status.outcome = Outcome::UNSUPPORTED;
      break;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: status.outcome = Outcome::NO_SPACE; break;
    default: status.outcome = Outcome::HOST_ERROR; break;
  }
  return status;
}

Status disk_full_status() { return errno_status(ENOSPC); }

void describe_status(const Status& status, char* text, std::size_t size) {
  const char* words = "";
  if (status.error != 0) {
    words = std::strerror(status.error);
  } else if (status.outcome == Outcome::NOT_REGULAR) {
    words = "Not a regular file";
  } else if (status.outcome != Outcome::OK) {
    words = "Failed";
  }
  std::snprintf(text, size, "%s", words);
}

const Host& native_host() { return POSIX_HOST; }

}  // namespace platform
