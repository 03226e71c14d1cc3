#include "platform/host.h"

#include <cstdlib>

#include "platform/process.h"

namespace platform {

namespace {

const Host* current = nullptr;

}  // namespace

const Host& host() { return current != nullptr ? *current : native_host(); }

void use_host(const Host* table) { current = table; }

void process_startup() { host().process_startup(); }
File standard_output() { return host().standard_output(); }
bool file_is_character_device(File file) { return host().file_is_character_device(file); }

void process_exit(int status) {
  host().process_exit(status);
  // Only a table that forgot to end the process comes here.
  std::abort();
}

LockResult directory_lock() { return host().directory_lock(); }
bool directory_each_name(NameVisitor visit, void* context) { return host().directory_each_name(visit, context); }
bool directory_sync() { return host().directory_sync(); }

bool file_is_regular(const char* name) { return host().file_is_regular(name); }
bool file_remove(const char* name) { return host().file_remove(name); }
bool file_rename(const char* from, const char* to) { return host().file_rename(from, to); }
File file_open_read(const char* name) { return host().file_open_read(name); }
File file_create_new(const char* name) { return host().file_create_new(name); }
long file_read(File file, void* buffer, std::size_t size) { return host().file_read(file, buffer, size); }
bool file_rewind(File file) { return host().file_rewind(file); }
bool file_write(File file, const void* bytes, std::size_t size) { return host().file_write(file, bytes, size); }
bool file_sync(File file) { return host().file_sync(file); }
bool file_close(File file) { return host().file_close(file); }
bool file_attributes(File file, FileAttributes* attributes) { return host().file_attributes(file, attributes); }
bool file_set_mode(File file, const FileAttributes& attributes) { return host().file_set_mode(file, attributes); }
bool file_set_owner(File file, const FileAttributes& attributes) { return host().file_set_owner(file, attributes); }

}  // namespace platform
