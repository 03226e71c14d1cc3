// The platform layer on Windows, over the C runtime's descriptors.  File
// names there ignore case, as on DOS, and files have no owner or mode that
// the tool could copy.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"

namespace platform {

namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }

File from_descriptor(int fd) { return File{fd}; }

// The C runtime counts bytes in unsigned int.
constexpr std::size_t LARGEST_TRANSFER = 1u << 30;

void windows_startup() {
  // The tool writes CR LF itself: the runtime must not add another CR.
  _setmode(_fileno(stdout), _O_BINARY);
}

File windows_standard_output() { return from_descriptor(_fileno(stdout)); }

bool windows_is_character_device(File file) { return _isatty(descriptor(file)) != 0; }

void windows_exit(int status) { _exit(status); }

// A directory cannot be locked without keeping the tool's own renames out
// of it, so the lock is a mutex named after the directory's full path, in
// capitals as the file system ignores case.  Windows lets go of it when the
// process ends, however it ends.
LockResult windows_lock() {
  char path[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(".", sizeof path, path, nullptr);
  if (length == 0 || length >= sizeof path) return LockResult::FAILED;
  std::uint64_t hash = 14695981039346656037ull;
  for (DWORD i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - ('a' - 'A'));
    hash = (hash ^ c) * 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "Global\\vxsweep-%016llx", static_cast<unsigned long long>(hash));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return LockResult::FAILED;
  DWORD waited = WaitForSingleObject(mutex, 0);
  // An abandoned mutex is one whose holder died: it is this process's now.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return LockResult::TAKEN;
  CloseHandle(mutex);
  return waited == WAIT_TIMEOUT ? LockResult::BUSY : LockResult::FAILED;
}

// Windows makes a rename written through durable with the file; there is
// no directory to sync.
bool windows_sync_directory() { return true; }

bool windows_each_name(NameVisitor visit, void* context) {
  _finddata_t entry;
  intptr_t search = _findfirst("*", &entry);
  if (search == -1) return errno == ENOENT;
  do {
    const char* name = entry.name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    visit(name, context);
  } while (_findnext(search, &entry) == 0);
  bool listed = errno == ENOENT;
  return _findclose(search) == 0 && listed;
}

bool windows_is_regular(const char* name) {
  DWORD attributes = GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool windows_remove(const char* name) { return _unlink(name) == 0; }

bool windows_rename(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

File windows_open_read(const char* name) {
  return from_descriptor(_open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT));
}

// _O_EXCL opens with CREATE_NEW: nothing that stands under the name, a link
// included, is opened.
File windows_create_new(const char* name) {
  return from_descriptor(
      _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE));
}

long windows_read(File file, void* buffer, std::size_t size) {
  if (size > LARGEST_TRANSFER) size = LARGEST_TRANSFER;
  int got = _read(descriptor(file), buffer, static_cast<unsigned>(size));
  return got < 0 ? -1 : static_cast<long>(got);
}

bool windows_rewind(File file) { return _lseeki64(descriptor(file), 0, SEEK_SET) == 0; }

bool windows_write(File file, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    std::size_t piece = size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER;
    int put = _write(descriptor(file), next, static_cast<unsigned>(piece));
    if (put <= 0) return false;
    next += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool windows_sync(File file) { return _commit(descriptor(file)) == 0; }

bool windows_close(File file) { return _close(descriptor(file)) == 0; }

bool windows_attributes(File file, FileAttributes* attributes) {
  *attributes = FileAttributes{};
  struct _stat64 info;
  return _fstat64(descriptor(file), &info) == 0;
}

bool windows_set_mode(File, const FileAttributes&) { return true; }

bool windows_set_owner(File, const FileAttributes&) { return true; }

const Host WINDOWS_HOST = {
    .process_startup = windows_startup,
    .standard_output = windows_standard_output,
    .file_is_character_device = windows_is_character_device,
    .process_exit = windows_exit,
    .directory_lock = windows_lock,
    .directory_each_name = windows_each_name,
    .directory_sync = windows_sync_directory,
    .file_is_regular = windows_is_regular,
    .file_remove = windows_remove,
    .file_rename = windows_rename,
    .file_open_read = windows_open_read,
    .file_create_new = windows_create_new,
    .file_read = windows_read,
    .file_rewind = windows_rewind,
    .file_write = windows_write,
    .file_sync = windows_sync,
    .file_close = windows_close,
    .file_attributes = windows_attributes,
    .file_set_mode = windows_set_mode,
    .file_set_owner = windows_set_owner,
};

}  // namespace

const Host& native_host() { return WINDOWS_HOST; }

}  // namespace platform
