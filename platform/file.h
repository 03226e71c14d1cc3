// Narrow wrappers over the host's file services.  Every outcome the callers
// must tell apart (missing, end of file, failed read, failed write) stays
// distinct here; nothing retries or reports.
#ifndef VXSWEEP_PLATFORM_FILE_H
#define VXSWEEP_PLATFORM_FILE_H

#include <cstddef>

namespace platform {

// An open file; `handle` is negative when nothing is open.
struct File {
  long handle = -1;
};

inline bool file_is_open(File file) { return file.handle >= 0; }

// Ownership and permissions of a file, as far as the host keeps them.
struct FileAttributes {
  unsigned mode = 0;
  long owner = -1;
  long group = -1;
};

// True only when `name` names a regular file (not a directory or device).
bool file_is_regular(const char* name);

// Removes a file, never a directory.  False when nothing was removed.
bool file_remove(const char* name);

// Replaces `to` if the host allows.  False when the rename did not happen.
bool file_rename(const char* from, const char* to);

// Opens for reading, bytes as they are.  Not open on failure.
File file_open_read(const char* name);

// Creates a file for writing where no entry of that name stands, without
// following any link.  Not open on failure, and when anything is there.
File file_create_new(const char* name);

// Bytes read, 0 at the end of the file, -1 on a failed read.
long file_read(File file, void* buffer, std::size_t size);

// False when the file cannot be positioned at its first byte.
bool file_rewind(File file);

// Writes all `size` bytes.  False if any of them did not reach the file,
// a host that takes none of them included.
bool file_write(File file, const void* bytes, std::size_t size);

// False when the data written could not be made durable.
bool file_sync(File file);

// False when closing reported an error (data may not have reached the disk).
bool file_close(File file);

// False when the attributes of the open file cannot be read.
bool file_attributes(File file, FileAttributes* attributes);

// False when the permission bits could not be set.
bool file_set_mode(File file, const FileAttributes& attributes);

// False when owner and group could not be set; unprivileged callers usually cannot.
bool file_set_owner(File file, const FileAttributes& attributes);

}  // namespace platform

#endif
