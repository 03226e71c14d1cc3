// The platform layer on Windows, over the C runtime's descriptors.  File
// names there ignore case, as on DOS, and files have no owner or mode that
// the tool could copy.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/process.h"

namespace platform {

namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }

File from_descriptor(int fd) { return File{fd}; }

// The C runtime counts bytes in unsigned int.
constexpr std::size_t LARGEST_TRANSFER = 1u << 30;

}  // namespace

bool file_is_regular(const char* name) {
  DWORD attributes = GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool file_remove(const char* name) { return _unlink(name) == 0; }

bool file_rename(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

File file_open_read(const char* name) { return from_descriptor(_open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT)); }

File file_create(const char* name) {
  return from_descriptor(
      _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE));
}

long file_read(File file, void* buffer, std::size_t size) {
  if (size > LARGEST_TRANSFER) size = LARGEST_TRANSFER;
  int got = _read(descriptor(file), buffer, static_cast<unsigned>(size));
  return got < 0 ? -1 : static_cast<long>(got);
}

bool file_rewind(File file) { return _lseeki64(descriptor(file), 0, SEEK_SET) == 0; }

bool file_write(File file, const void* bytes, std::size_t size) {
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

bool file_sync(File file) { return _commit(descriptor(file)) == 0; }

bool file_close(File file) { return _close(descriptor(file)) == 0; }

bool file_attributes(const char* name, FileAttributes* attributes) {
  *attributes = FileAttributes{};
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

bool file_set_mode(File, const FileAttributes&) { return true; }

bool file_set_owner(File, const FileAttributes&) { return true; }

// Windows makes a rename written through durable with the file; there is
// no directory to sync.
bool directory_sync() { return true; }

bool directory_each_name(NameVisitor visit, void* context) {
  _finddata_t entry;
  intptr_t search = _findfirst("*", &entry);
  if (search == -1) return errno == ENOENT;
  bool listed = true;
  do {
    const char* name = entry.name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    visit(name, context);
  } while (_findnext(search, &entry) == 0);
  listed = errno == ENOENT;
  return _findclose(search) == 0 && listed;
}

void process_startup() {
  // The tool writes CR LF itself: the runtime must not add another CR.
  _setmode(_fileno(stdout), _O_BINARY);
}

File standard_output() { return from_descriptor(_fileno(stdout)); }

bool file_is_character_device(File file) { return _isatty(descriptor(file)) != 0; }

void process_exit(int status) { _exit(status); }

}  // namespace platform
