// The host's calls on Windows, over the C runtime's descriptors.  File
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

// The C runtime counts bytes in unsigned int.
constexpr std::size_t LARGEST_TRANSFER = 1u << 30;

Status last_error() { return errno_status(errno); }

Status success_or_errno(int result) { return result == 0 ? OK_STATUS : last_error(); }

// The cause of a failed call of the system's own, not of the C runtime.
Status system_status(DWORD error) {
  Status status;
  status.system_error = error;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: status.outcome = Outcome::NOT_FOUND; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: status.outcome = Outcome::EXISTS; break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: status.outcome = Outcome::UNSUPPORTED; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: status.outcome = Outcome::NO_SPACE; break;
    default: status.outcome = Outcome::HOST_ERROR; break;
  }
  return status;
}

// ERROR_DIRECTORY_NOT_SUPPORTED, which MinGW's headers lack: "An operation
// is not supported on a directory."
constexpr DWORD DIRECTORY_NOT_SUPPORTED = 336;

// Something stands under the name that is no file on a disk, with the
// system's own code for it, so that the cause is told in Windows' words: a
// directory, or a pipe, a console or another device.
Status not_regular(DWORD error) {
  Status status = system_status(error);
  status.outcome = Outcome::NOT_REGULAR;
  return status;
}

void windows_process_startup() {
  // The tool writes CR LF itself: the runtime must not add another CR.
  _setmode(_fileno(stdout), _O_BINARY);
}

// Rights there go with the account that runs the program, not with a user
// one can become.
Status windows_process_act_as_directory_owner() {
  Status status;
  status.outcome = Outcome::UNSUPPORTED;
  return status;
}

File windows_standard_output() { return File{_fileno(stdout)}; }

File windows_standard_error() { return File{_fileno(stderr)}; }

bool windows_file_is_character_device(File file) { return _isatty(descriptor(file)) != 0; }

// The console shows every byte from 0x80 up as a letter of its code page.
bool windows_console_c1_is_control() { return false; }

// NUL is a character device as the console is, but neither a console nor a
// serial line, the devices a run's output otherwise meets.
bool windows_file_is_null_device(File file) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor(file)));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR) return false;
  DWORD state = 0;
  return GetConsoleMode(handle, &state) == 0 && GetCommModemStatus(handle, &state) == 0;
}

// A file on a disk is told by its volume and its index there.
Status identity_of(HANDLE handle, FileIdentity* identity) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return system_status(ERROR_NOT_SUPPORTED);
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information) == 0) return system_status(GetLastError());
  identity->device = information.dwVolumeSerialNumber;
  identity->file = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  // A file system that gives no index tells no files apart.
  return identity->file != 0 ? OK_STATUS : system_status(ERROR_NOT_SUPPORTED);
}

Status windows_file_identity(File file, FileIdentity* identity) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor(file)));
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  return identity_of(handle, identity);
}

// Opened for no access at all, sharing everything, so that no other
// program's use of the file is disturbed; links are followed.
Status windows_file_name_identity(const char* name, FileIdentity* identity) {
  HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return system_status(GetLastError());
  Status status = identity_of(handle, identity);
  CloseHandle(handle);
  return status;
}

// A directory cannot be locked without keeping the tool's own renames out
// of it, so the lock is a mutex named after the directory's full path, in
// capitals as the file system ignores case.  Windows lets go of it when the
// process ends, however it ends.
Status windows_directory_lock() {
  char path[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(".", sizeof path, path, nullptr);
  if (length == 0) return system_status(GetLastError());
  if (length >= sizeof path) return system_status(ERROR_FILENAME_EXCED_RANGE);
  std::uint64_t hash = 14695981039346656037ull;
  for (DWORD i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - ('a' - 'A'));
    hash = (hash ^ c) * 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "Global\\vxsweep-%016llx", static_cast<unsigned long long>(hash));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return system_status(GetLastError());
  DWORD waited = WaitForSingleObject(mutex, 0);
  // An abandoned mutex is one whose holder died: it is this process's now.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return OK_STATUS;
  Status status = system_status(waited == WAIT_TIMEOUT ? ERROR_LOCK_VIOLATION : GetLastError());
  if (waited == WAIT_TIMEOUT) status.outcome = Outcome::BUSY;
  CloseHandle(mutex);
  return status;
}

// Windows makes a rename written through durable with the file; there is
// no directory to sync.
Status windows_directory_sync() { return OK_STATUS; }

// The space this process may take, within any quota.
Status windows_directory_free_space(std::uint64_t* bytes) {
  ULARGE_INTEGER available;
  if (GetDiskFreeSpaceExA(nullptr, &available, nullptr, nullptr) == 0) return system_status(GetLastError());
  *bytes = available.QuadPart;
  return OK_STATUS;
}

Status windows_directory_each_name(NameVisitor visit, void* context) {
  _finddata_t entry;
  intptr_t search = _findfirst("*", &entry);
  if (search == -1) return errno == ENOENT ? OK_STATUS : last_error();
  do {
    const char* name = entry.name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    visit(name, context);
  } while (_findnext(search, &entry) == 0);
  Status listed = errno == ENOENT ? OK_STATUS : last_error();
  Status closed = success_or_errno(_findclose(search));
  return listed.ok() ? closed : listed;
}

Status windows_file_is_regular(const char* name) {
  DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return system_status(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return not_regular(DIRECTORY_NOT_SUPPORTED);
  return (attributes & FILE_ATTRIBUTE_DEVICE) == 0 ? OK_STATUS : not_regular(ERROR_BAD_FILE_TYPE);
}

Status windows_file_remove(const char* name) { return success_or_errno(_unlink(name)); }

Status windows_file_rename(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0) return OK_STATUS;
  return system_status(GetLastError());
}

// An open that shares nothing is refused while any other process has the
// file open, as a door that keeps the data file open does.
Status windows_file_check_unheld(const char* name) {
  HANDLE handle = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    Status status = system_status(error);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) status.outcome = Outcome::BUSY;
    return status;
  }
  return CloseHandle(handle) != 0 ? OK_STATUS : system_status(GetLastError());
}

// What is not a file on a disk (a pipe, a console, a printer) is not read.
Status open_on_disk(const char* name, int flags, File* file) {
  *file = File{};
  int fd = _open(name, flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return last_error();
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
    (void)_close(fd);
    return not_regular(ERROR_BAD_FILE_TYPE);
  }
  *file = File{fd};
  return OK_STATUS;
}

Status windows_file_open_read(const char* name, File* file) { return open_on_disk(name, _O_RDONLY, file); }

// _O_EXCL opens with CREATE_NEW: nothing that stands under the name, a link
// included, is opened.
Status windows_file_create_new(const char* name, File* file) {
  int fd = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  *file = File{fd};
  return fd < 0 ? last_error() : OK_STATUS;
}

Status windows_file_open_append(const char* name, File* file) {
  return open_on_disk(name, _O_WRONLY | _O_APPEND, file);
}

Status windows_file_read(File file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (size > LARGEST_TRANSFER) size = LARGEST_TRANSFER;
  int read = _read(descriptor(file), buffer, static_cast<unsigned>(size));
  if (read < 0) return last_error();
  // The C runtime remembers an end it met and answers every later read
  // with it, where a file that grows is to be read on: a seek forgets it.
  if (read == 0 && _lseeki64(descriptor(file), 0, SEEK_CUR) < 0) return last_error();
  *got = static_cast<std::size_t>(read);
  return OK_STATUS;
}

Status windows_file_seek(File file, std::uint64_t offset) {
  const __int64 to = static_cast<__int64>(offset);
  if (to < 0) return errno_status(EINVAL);
  return _lseeki64(descriptor(file), to, SEEK_SET) == to ? OK_STATUS : last_error();
}

Status windows_file_write(File file, const void* bytes, std::size_t size, std::size_t* put) {
  const char* next = static_cast<const char*>(bytes);
  *put = 0;
  while (*put < size) {
    std::size_t piece = size - *put < LARGEST_TRANSFER ? size - *put : LARGEST_TRANSFER;
    int written = _write(descriptor(file), next + *put, static_cast<unsigned>(piece));
    if (written < 0) return last_error();
    if (written == 0) return errno_status(ENOSPC);
    *put += static_cast<std::size_t>(written);
  }
  return OK_STATUS;
}

Status windows_file_sync(File file) { return success_or_errno(_commit(descriptor(file))); }

Status windows_file_close(File file) { return success_or_errno(_close(descriptor(file))); }

Status windows_file_attributes(File file, FileAttributes* attributes) {
  *attributes = FileAttributes{};
  struct _stat64 info;
  return success_or_errno(_fstat64(descriptor(file), &info));
}

Status windows_file_size(File file, std::uint64_t* size) {
  struct _stat64 info;
  if (_fstat64(descriptor(file), &info) != 0) return last_error();
  *size = static_cast<std::uint64_t>(info.st_size);
  return OK_STATUS;
}

// Large pages there need a privilege the tool does not ask for.
// Reserved and committed at once: the system hands committed pages over
// zeroed, and takes real memory for them only as they are touched.
Status windows_memory_take(std::size_t size, void** memory) {
  *memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  return *memory != nullptr ? OK_STATUS : system_status(GetLastError());
}

void windows_memory_give_back(void* memory, std::size_t) {
  if (memory != nullptr) (void)VirtualFree(memory, 0, MEM_RELEASE);
}

// All of a process's memory is addressed directly.
Status windows_memory_take_far(FarMemory*) {
  Status status;
  status.outcome = Outcome::UNSUPPORTED;
  return status;
}

Status windows_memory_use_large_pages(void*, std::size_t) {
  Status status;
  status.outcome = Outcome::UNSUPPORTED;
  return status;
}

Status windows_file_set_mode(File, const FileAttributes&) { return OK_STATUS; }

Status windows_file_set_owner(File, const FileAttributes&) { return OK_STATUS; }

// A new file takes the access its directory hands down, as every file made
// there does.
Status windows_file_copy_access(File, File) { return OK_STATUS; }

#define VXSWEEP_WINDOWS_ENTRY(result, name, parameters, arguments) .name = windows_##name,
const Host WINDOWS_HOST = {VXSWEEP_HOST_CALLS(VXSWEEP_WINDOWS_ENTRY)};
#undef VXSWEEP_WINDOWS_ENTRY

}  // namespace

Status errno_status(int error) {
  Status status;
  if (error == 0) return status;
  status.error = error;
  switch (error) {
    case ENOENT: status.outcome = Outcome::NOT_FOUND; break;
    case EEXIST: status.outcome = Outcome::EXISTS; break;
    case ENOSYS: status.outcome = Outcome::UNSUPPORTED; break;
    case ENOSPC:
    case EFBIG: status.outcome = Outcome::NO_SPACE; break;
    default: status.outcome = Outcome::HOST_ERROR; break;
  }
  return status;
}

Status disk_full_status() { return system_status(ERROR_DISK_FULL); }

void describe_status(const Status& status, char* text, std::size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  if (status.system_error != 0) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(status.system_error), 0, text, static_cast<DWORD>(size), nullptr);
    // The system's sentences end with a line end of their own.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
    if (length > 0) {
      text[length] = '\0';
      return;
    }
    std::snprintf(text, size, "Windows error %lu", status.system_error);
  } else if (status.error != 0) {
    std::snprintf(text, size, "%s", std::strerror(status.error));
  } else if (status.outcome == Outcome::NOT_REGULAR) {
    std::snprintf(text, size, "Not a regular file");
  } else if (status.outcome != Outcome::OK) {
    std::snprintf(text, size, "Failed");
  }
}

const Host& native_host() { return WINDOWS_HOST; }

}  // namespace platform
