#include "memory_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using platform::File;
using platform::FileAttributes;
using platform::LockResult;
using platform::NameVisitor;

namespace {

constexpr long STANDARD_OUTPUT = 1;
// As a file is created on a POSIX host with the usual umask.
constexpr unsigned CREATED_MODE = 0644;

MemoryHost* living = nullptr;

}  // namespace

struct MemoryHostCalls {
  static MemoryHost& self() { return *living; }

  static void process_startup() {}
  static File standard_output() { return File{STANDARD_OUTPUT}; }

  static bool file_is_character_device(File file) {
    if (self().fails("terminal", file.handle == STANDARD_OUTPUT ? "stdout" : "-")) return false;
    return file.handle == STANDARD_OUTPUT && self().terminal_;
  }

  static void process_exit(int status) {
    ADD_FAILURE() << "the process was ended with status " << status << " under the memory host";
    std::abort();
  }

  static LockResult directory_lock() { return self().fails("lock", ".") ? LockResult::FAILED : LockResult::TAKEN; }

  static bool directory_each_name(NameVisitor visit, void* context) {
    // A listing that fails has shown some names, at worst all of them.
    const bool failed = self().fails("list", ".");
    std::vector<std::string> names;
    for (const MemoryHost::Entry& entry : self().entries_) names.push_back(entry.name);
    for (const std::string& name : names) visit(name.c_str(), context);
    return !failed;
  }

  static bool directory_sync() { return !self().fails("dirsync", "."); }

  static bool file_is_regular(const char* name) { return !self().fails("stat", name) && self().find(name) != nullptr; }

  static bool file_remove(const char* name) {
    if (self().fails("remove", name) || self().find(name) == nullptr) return false;
    std::erase_if(self().entries_, [&](const MemoryHost::Entry& entry) { return entry.name == name; });
    return true;
  }

  static bool file_rename(const char* from, const char* to) {
    MemoryHost::Entry* entry = self().find(from);
    if (self().fails("rename", from) || entry == nullptr) return false;
    if (std::strcmp(from, to) == 0) return true;
    std::shared_ptr<MemoryHost::Node> node = entry->node;
    std::erase_if(self().entries_, [&](const MemoryHost::Entry& e) { return e.name == from; });
    MemoryHost::Entry* target = self().find(to);
    if (target != nullptr) {
      target->node = node;
    } else {
      self().entries_.push_back({to, node});
    }
    return true;
  }

  static File file_open_read(const char* name) {
    const MemoryHost::Entry* entry = self().find(name);
    if (self().fails("open", name) || entry == nullptr) return File{};
    return self().open(name, entry->node, false);
  }

  static File file_create_new(const char* name) {
    if (self().fails("create", name) || self().find(name) != nullptr) return File{};
    auto node = std::make_shared<MemoryHost::Node>();
    node->attributes.mode = CREATED_MODE;
    self().entries_.push_back({name, node});
    return self().open(name, node, true);
  }

  static long file_read(File file, void* buffer, std::size_t size) {
    MemoryHost::OpenFile* open = self().open_file(file, "read");
    if (open == nullptr || self().fails("read", open->name) || open->writable) return -1;
    const std::string& bytes = open->node->bytes;
    const std::size_t got = std::min(size, bytes.size() - std::min(open->position, bytes.size()));
    bytes.copy(static_cast<char*>(buffer), got, open->position);
    open->position += got;
    return static_cast<long>(got);
  }

  static bool file_rewind(File file) {
    MemoryHost::OpenFile* open = self().open_file(file, "rewind");
    if (open == nullptr || self().fails("rewind", open->name)) return false;
    open->position = 0;
    return true;
  }

  static bool file_write(File file, const void* bytes, std::size_t size) {
    if (file.handle == STANDARD_OUTPUT) {
      if (self().fails("write", "stdout")) return false;
      self().console_.append(static_cast<const char*>(bytes), size);
      return true;
    }
    MemoryHost::OpenFile* open = self().open_file(file, "write");
    if (open == nullptr || self().fails("write", open->name) || !open->writable) return false;
    std::string& data = open->node->bytes;
    if (data.size() < open->position) data.resize(open->position, '\0');
    data.replace(open->position, size, static_cast<const char*>(bytes), size);
    open->position += size;
    return true;
  }

  static bool file_sync(File file) {
    MemoryHost::OpenFile* open = self().open_file(file, "sync");
    return open != nullptr && !self().fails("sync", open->name);
  }

  // A close that fails still lets go of the file, as hosts do.
  static bool file_close(File file) {
    MemoryHost::OpenFile* open = self().open_file(file, "close");
    if (open == nullptr) return false;
    const bool failed = self().fails("close", open->name);
    self().open_.erase(file.handle);
    return !failed;
  }

  static bool file_attributes(File file, FileAttributes* attributes) {
    MemoryHost::OpenFile* open = self().open_file(file, "fstat");
    if (open == nullptr || self().fails("fstat", open->name)) return false;
    *attributes = open->node->attributes;
    return true;
  }

  static bool file_set_mode(File file, const FileAttributes& attributes) {
    MemoryHost::OpenFile* open = self().open_file(file, "chmod");
    if (open == nullptr || self().fails("chmod", open->name)) return false;
    open->node->attributes.mode = attributes.mode;
    return true;
  }

  static bool file_set_owner(File file, const FileAttributes& attributes) {
    MemoryHost::OpenFile* open = self().open_file(file, "chown");
    if (open == nullptr || self().fails("chown", open->name)) return false;
    open->node->attributes.owner = attributes.owner;
    open->node->attributes.group = attributes.group;
    return true;
  }

  static const platform::Host TABLE;
};

const platform::Host MemoryHostCalls::TABLE = {
    .process_startup = process_startup,
    .standard_output = standard_output,
    .file_is_character_device = file_is_character_device,
    .process_exit = process_exit,
    .directory_lock = directory_lock,
    .directory_each_name = directory_each_name,
    .directory_sync = directory_sync,
    .file_is_regular = file_is_regular,
    .file_remove = file_remove,
    .file_rename = file_rename,
    .file_open_read = file_open_read,
    .file_create_new = file_create_new,
    .file_read = file_read,
    .file_rewind = file_rewind,
    .file_write = file_write,
    .file_sync = file_sync,
    .file_close = file_close,
    .file_attributes = file_attributes,
    .file_set_mode = file_set_mode,
    .file_set_owner = file_set_owner,
};

MemoryHost::MemoryHost() : before_(&platform::host()) {
  EXPECT_EQ(living, nullptr) << "a memory host lives already";
  living = this;
  platform::use_host(&MemoryHostCalls::TABLE);
}

MemoryHost::~MemoryHost() {
  platform::use_host(before_);
  living = nullptr;
}

void MemoryHost::write(const std::string& name, const std::string& bytes) {
  Entry* entry = find(name);
  if (entry == nullptr) {
    entries_.push_back({name, std::make_shared<Node>()});
    entry = &entries_.back();
    entry->node->attributes.mode = CREATED_MODE;
  }
  entry->node->bytes = bytes;
}

std::string MemoryHost::read(const std::string& name) const {
  const Entry* entry = find(name);
  EXPECT_NE(entry, nullptr) << "no file " << name;
  return entry == nullptr ? "" : entry->node->bytes;
}

bool MemoryHost::exists(const std::string& name) const { return find(name) != nullptr; }

std::string MemoryHost::listing() const {
  std::vector<std::string> names;
  for (const Entry& entry : entries_) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

void MemoryHost::fail(const std::string& kind, long nth, const std::string& file) {
  failures_.push_back({kind, file, nth});
}

long MemoryHost::calls(const std::string& kind) const {
  auto found = calls_.find(kind);
  return found == calls_.end() ? 0 : found->second;
}

std::string MemoryHost::open_files() const {
  std::string text;
  for (const auto& [handle, open] : open_) text += open.name + "\n";
  return text;
}

MemoryHost::Entry* MemoryHost::find(const std::string& name) {
  for (Entry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const MemoryHost::Entry* MemoryHost::find(const std::string& name) const {
  return const_cast<MemoryHost*>(this)->find(name);
}

MemoryHost::OpenFile* MemoryHost::open_file(File file, const char* kind) {
  auto found = open_.find(file.handle);
  if (found != open_.end()) return &found->second;
  ADD_FAILURE() << kind << " on a file that is not open: " << file.handle;
  return nullptr;
}

bool MemoryHost::fails(const char* kind, const std::string& file) {
  const long nth = ++calls_[kind];
  const long nth_on_file = ++calls_on_file_[std::string(kind) + "@" + file];
  for (const Failure& failure : failures_) {
    if (failure.kind != kind) continue;
    if (failure.file.empty() ? failure.nth == nth : failure.file == file && failure.nth == nth_on_file) return true;
  }
  return false;
}

File MemoryHost::open(const std::string& name, const std::shared_ptr<Node>& node, bool writable) {
  const long handle = next_handle_++;
  open_[handle] = {name, node, 0, writable};
  return File{handle};
}
