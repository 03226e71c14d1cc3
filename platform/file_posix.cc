#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/process.h"

namespace platform {

namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }

File from_descriptor(int fd) { return File{fd}; }

}  // namespace

bool file_is_regular(const char* name) {
  struct stat info;
  return ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

bool file_remove(const char* name) { return ::unlink(name) == 0; }

bool file_rename(const char* from, const char* to) { return ::rename(from, to) == 0; }

File file_open_read(const char* name) {
  return from_descriptor(::open(name, O_RDONLY | O_CLOEXEC));
}

File file_create(const char* name) {
  return from_descriptor(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

long file_read(File file, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(descriptor(file), buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

bool file_rewind(File file) { return ::lseek(descriptor(file), 0, SEEK_SET) == 0; }

bool file_write(File file, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t put = ::write(descriptor(file), next, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    next += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool file_sync(File file) { return ::fsync(descriptor(file)) == 0; }

bool file_close(File file) { return ::close(descriptor(file)) == 0; }

bool file_attributes(const char* name, FileAttributes* attributes) {
  struct stat info;
  if (::stat(name, &info) != 0) return false;
  attributes->mode = static_cast<unsigned>(info.st_mode & 07777);
  attributes->owner = static_cast<long>(info.st_uid);
  attributes->group = static_cast<long>(info.st_gid);
  return true;
}

bool file_set_mode(File file, const FileAttributes& attributes) {
  return ::fchmod(descriptor(file), static_cast<mode_t>(attributes.mode)) == 0;
}

bool file_set_owner(File file, const FileAttributes& attributes) {
  return ::fchown(descriptor(file), static_cast<uid_t>(attributes.owner),
                  static_cast<gid_t>(attributes.group)) == 0;
}

bool directory_sync() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

bool directory_each_name(NameVisitor visit, void* context) {
  DIR* directory = ::opendir(".");
  if (directory == nullptr) return false;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    visit(name, context);
  }
  bool listed = errno == 0;
  return ::closedir(directory) == 0 && listed;
}

void process_startup() {
  // A reader that goes away (vxsweep | head) must not kill the run between
  // moving the data aside and writing it back.
  std::signal(SIGPIPE, SIG_IGN);
}

File standard_output() { return from_descriptor(STDOUT_FILENO); }

bool file_is_character_device(File file) {
  struct stat info;
  return ::fstat(descriptor(file), &info) == 0 && S_ISCHR(info.st_mode);
}

void process_exit(int status) { ::_exit(status); }

}  // namespace platform
