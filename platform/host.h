// Every call the tool makes to its host, gathered in one table.  The tool
// runs on the host's own table; a test driver may put a table of its own in
// front of it to make a chosen call fail, or to watch the calls go by.  The
// wrappers in file.h, directory.h and process.h are the only callers.
#ifndef VXSWEEP_PLATFORM_HOST_H
#define VXSWEEP_PLATFORM_HOST_H

#include <cstddef>

#include "platform/directory.h"
#include "platform/file.h"

namespace platform {

struct Host {
  void (*process_startup)();
  File (*standard_output)();
  bool (*file_is_character_device)(File file);
  void (*process_exit)(int status);

  LockResult (*directory_lock)();
  bool (*directory_each_name)(NameVisitor visit, void* context);
  bool (*directory_sync)();

  bool (*file_is_regular)(const char* name);
  bool (*file_remove)(const char* name);
  bool (*file_rename)(const char* from, const char* to);
  File (*file_open_read)(const char* name);
  File (*file_create_new)(const char* name);
  long (*file_read)(File file, void* buffer, std::size_t size);
  bool (*file_rewind)(File file);
  bool (*file_write)(File file, const void* bytes, std::size_t size);
  bool (*file_sync)(File file);
  bool (*file_close)(File file);
  bool (*file_attributes)(File file, FileAttributes* attributes);
  bool (*file_set_mode)(File file, const FileAttributes& attributes);
  bool (*file_set_owner)(File file, const FileAttributes& attributes);
};

// The host's own calls.
const Host& native_host();

// The table in use: the native one until use_host says otherwise.
const Host& host();

// Puts `table` in front of every later call; null goes back to the native one.
void use_host(const Host* table);

}  // namespace platform

#endif
