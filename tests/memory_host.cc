#include "memory_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using platform::File;
using platform::FileAttributes;
using platform::FileIdentity;
using platform::NameVisitor;
using platform::Outcome;
using platform::Status;

namespace {

constexpr long STANDARD_OUTPUT = 1;
constexpr long STANDARD_ERROR = 2;
// As a file is made on a POSIX host under the usual umask.
constexpr unsigned CREATED_MODE = 0644;
constexpr std::uint64_t FILES_DEVICE = 1;
constexpr std::uint64_t STREAMS_DEVICE = 2;

MemoryHost* living = nullptr;

Status with_outcome(Outcome outcome, int error) {
  Status status = platform::errno_status(error);
  status.outcome = outcome;
  return status;
}

bool is_host_call(const std::string& call) {
  for (std::size_t i = 0; i < platform::HOST_CALL_COUNT; ++i) {
    if (call == platform::HOST_CALL_NAMES[i]) return true;
  }
  return false;
}

}  // namespace

struct MemoryHostCalls {
  using Entry = MemoryHost::Entry;
  using Node = MemoryHost::Node;
  using OpenFile = MemoryHost::OpenFile;

  static MemoryHost& self() { return *living; }

  static void process_startup() {}
  static File standard_output() { return File{STANDARD_OUTPUT}; }
  static File standard_error() { return File{STANDARD_ERROR}; }

  static bool file_is_character_device(File file) {
    if (!self().planned("file_is_character_device", self().label(file)).ok()) return false;
    return file.handle == STANDARD_OUTPUT && self().terminal_;
  }

  // No console of a test is the null device.
  static bool file_is_null_device(File file) {
    (void)self().planned("file_is_null_device", self().label(file));
    return false;
  }

  // A file is told by its node; the process's own streams by their handles,
  // on a device of their own.
  static Status file_identity(File file, FileIdentity* identity) {
    if (file.handle == STANDARD_OUTPUT || file.handle == STANDARD_ERROR) {
      Status status = self().planned("file_identity", self().label(file));
      if (status.ok()) *identity = {STREAMS_DEVICE, static_cast<std::uint64_t>(file.handle)};
      return status;
    }
    OpenFile* open = self().open_file(file, "file_identity");
    if (open == nullptr) return platform::errno_status(EBADF);
    Status status = self().planned("file_identity", open->name);
    if (status.ok()) *identity = identity_of(*open->node);
    return status;
  }

  static Status file_name_identity(const char* name, FileIdentity* identity) {
    Status status = self().planned("file_name_identity", name);
    if (!status.ok()) return status;
    const Entry* entry = self().find(name);
    if (entry == nullptr) return platform::errno_status(ENOENT);
    *identity = identity_of(*entry->node);
    return status;
  }

  static Status directory_lock() { return self().planned("directory_lock", "."); }

  static Status directory_each_name(NameVisitor visit, void* context) {
    const Status status = self().planned("directory_each_name", ".");
    // A copy, so that a visitor that changes the directory cannot upset the walk.
    std::vector<std::string> names;
    for (const Entry& entry : self().entries_) names.push_back(entry.name);
    for (const std::string& name : names) visit(name.c_str(), context);
    return status;
  }

  static Status directory_sync() { return self().planned("directory_sync", "."); }

  static Status file_is_regular(const char* name) {
    Status status = self().planned("file_is_regular", name);
    if (!status.ok()) return status;
    const Entry* entry = self().find(name);
    if (entry == nullptr) return platform::errno_status(ENOENT);
    return entry->node->directory ? with_outcome(Outcome::NOT_REGULAR, EISDIR) : status;
  }

  static Status file_remove(const char* name) {
    Status status = self().planned("file_remove", name);
    if (!status.ok()) return status;
    const Entry* entry = self().find(name);
    if (entry == nullptr) return platform::errno_status(ENOENT);
    if (entry->node->directory) return platform::errno_status(EISDIR);
    std::erase_if(self().entries_, [&](const Entry& e) { return e.name == name; });
    return status;
  }

  static Status file_rename(const char* from, const char* to) {
    Status status = self().planned("file_rename", from);
    if (!status.ok()) return status;
    const Entry* source = self().find(from);
    if (source == nullptr) return platform::errno_status(ENOENT);
    Entry* target = self().find(to);
    if (target != nullptr && target->node->directory) return platform::errno_status(EISDIR);
    if (std::strcmp(from, to) == 0) return status;
    const std::shared_ptr<Node> node = source->node;
    std::erase_if(self().entries_, [&](const Entry& e) { return e.name == from; });
    target = self().find(to);
    if (target != nullptr) {
      target->node = node;
    } else {
      self().entries_.push_back({to, node});
    }
    return status;
  }

  static Status file_open_read(const char* name, File* file) {
    *file = File{};
    Status status = self().planned("file_open_read", name);
    if (!status.ok()) return status;
    const Entry* entry = self().find(name);
    if (entry == nullptr) return platform::errno_status(ENOENT);
    if (entry->node->directory) return with_outcome(Outcome::NOT_REGULAR, EISDIR);
    *file = self().open(name, entry->node, false);
    return status;
  }

  static Status file_create_new(const char* name, File* file) {
    *file = File{};
    Status status = self().planned("file_create_new", name);
    if (!status.ok()) return status;
    if (self().find(name) != nullptr) return platform::errno_status(EEXIST);
    auto node = std::make_shared<Node>();
    node->attributes = {CREATED_MODE, 0, 0};
    self().entries_.push_back({name, node});
    *file = self().open(name, node, true);
    return status;
  }

  static Status file_read(File file, void* buffer, std::size_t size, std::size_t* got) {
    *got = 0;
    OpenFile* open = self().open_file(file, "file_read");
    if (open == nullptr) return platform::errno_status(EBADF);
    Status status = self().planned("file_read", open->name);
    if (!status.ok()) return status;
    if (open->writable) return platform::errno_status(EBADF);
    const std::string& bytes = open->node->bytes;
    if (open->position < bytes.size()) *got = bytes.copy(static_cast<char*>(buffer), size, open->position);
    open->position += *got;
    return status;
  }

  static Status file_rewind(File file) {
    OpenFile* open = self().open_file(file, "file_rewind");
    if (open == nullptr) return platform::errno_status(EBADF);
    Status status = self().planned("file_rewind", open->name);
    if (status.ok()) open->position = 0;
    return status;
  }

  static Status file_write(File file, const void* bytes, std::size_t size, std::size_t* put) {
    *put = 0;
    const char* text = static_cast<const char*>(bytes);
    if (file.handle == STANDARD_OUTPUT || file.handle == STANDARD_ERROR) {
      Status status = self().planned("file_write", self().label(file));
      if (!status.ok()) return status;
      (file.handle == STANDARD_OUTPUT ? self().console_ : self().errors_).append(text, size);
      *put = size;
      return status;
    }
    OpenFile* open = self().open_file(file, "file_write");
    if (open == nullptr) return platform::errno_status(EBADF);
    Status status = self().planned("file_write", open->name);
    if (!status.ok()) return status;
    if (!open->writable) return platform::errno_status(EBADF);
    std::size_t fits = size;
    if (self().space_) fits = std::min(size, *self().space_);
    if (self().whole_writes_only_ && fits < size) fits = 0;
    std::string& data = open->node->bytes;
    if (data.size() < open->position) data.resize(open->position, '\0');
    data.replace(open->position, std::min(fits, data.size() - open->position), text, fits);
    open->position += fits;
    *put = fits;
    if (self().space_) *self().space_ -= fits;
    return fits == size ? status : platform::errno_status(ENOSPC);
  }

  static Status directory_free_space(std::uint64_t* bytes) {
    Status status = self().planned("directory_free_space", ".");
    if (!status.ok()) return status;
    if (!self().free_space_shown_ || !self().space_) return platform::errno_status(ENOSYS);
    *bytes = *self().space_;
    return status;
  }

  static Status file_sync(File file) {
    OpenFile* open = self().open_file(file, "file_sync");
    return open == nullptr ? platform::errno_status(EBADF) : self().planned("file_sync", open->name);
  }

  // A close that fails still lets go of the file, as hosts do.
  static Status file_close(File file) {
    OpenFile* open = self().open_file(file, "file_close");
    if (open == nullptr) return platform::errno_status(EBADF);
    Status status = self().planned("file_close", open->name);
    self().open_.erase(file.handle);
    return status;
  }

  static Status file_attributes(File file, FileAttributes* attributes) {
    OpenFile* open = self().open_file(file, "file_attributes");
    if (open == nullptr) return platform::errno_status(EBADF);
    Status status = self().planned("file_attributes", open->name);
    if (status.ok()) *attributes = open->node->attributes;
    return status;
  }

  static Status file_size(File file, std::uint64_t* size) {
    OpenFile* open = self().open_file(file, "file_size");
    if (open == nullptr) return platform::errno_status(EBADF);
    Status status = self().planned("file_size", open->name);
    if (status.ok()) *size = open->node->bytes.size();
    return status;
  }

  // Memory is the process's own, so it comes from the host's table, unless
  // a plan refuses it.
  static Status memory_take(std::size_t size, void** memory) {
    *memory = nullptr;
    Status status = self().planned("memory_take", "memory");
    return status.ok() ? platform::native_host().memory_take(size, memory) : status;
  }

  static void memory_give_back(void* memory, std::size_t size) {
    platform::native_host().memory_give_back(memory, size);
  }

  static Status memory_use_large_pages(void* start, std::size_t size) {
    return platform::native_host().memory_use_large_pages(start, size);
  }

  static Status file_set_mode(File file, const FileAttributes& attributes) {
    OpenFile* open = self().open_file(file, "file_set_mode");
    if (open == nullptr) return platform::errno_status(EBADF);
    Status status = self().planned("file_set_mode", open->name);
    if (status.ok()) open->node->attributes.mode = attributes.mode;
    return status;
  }

  static Status file_set_owner(File file, const FileAttributes& attributes) {
    OpenFile* open = self().open_file(file, "file_set_owner");
    if (open == nullptr) return platform::errno_status(EBADF);
    Status status = self().planned("file_set_owner", open->name);
    if (status.ok()) {
      open->node->attributes.owner = attributes.owner;
      open->node->attributes.group = attributes.group;
    }
    return status;
  }

  // Access lists are left to the real file systems' tests.
  static Status file_copy_access(File to, File from) {
    OpenFile* open = self().open_file(to, "file_copy_access");
    if (open == nullptr || self().open_file(from, "file_copy_access") == nullptr) return platform::errno_status(EBADF);
    return self().planned("file_copy_access", open->name);
  }

  static FileIdentity identity_of(const Node& node) {
    return {FILES_DEVICE, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&node))};
  }

  static const platform::Host TABLE;
};

#define VXSWEEP_MEMORY_ENTRY(result, name, parameters, arguments) .name = MemoryHostCalls::name,
const platform::Host MemoryHostCalls::TABLE = {VXSWEEP_HOST_CALLS(VXSWEEP_MEMORY_ENTRY)};
#undef VXSWEEP_MEMORY_ENTRY

MemoryHost::MemoryHost() : before_(&platform::host()), living_before_(living) {
  EXPECT_EQ(living, nullptr) << "a memory host lives already";
  living = this;
  platform::use_host(&MemoryHostCalls::TABLE);
}

MemoryHost::~MemoryHost() {
  platform::use_host(before_);
  living = living_before_;
}

void MemoryHost::write(const std::string& name, const std::string& bytes) {
  Entry* entry = find(name);
  if (entry == nullptr) {
    entries_.push_back({name, std::make_shared<Node>()});
    entry = &entries_.back();
    entry->node->attributes = {CREATED_MODE, 0, 0};
  }
  EXPECT_FALSE(entry->node->directory) << name << " is a directory";
  entry->node->bytes = bytes;
}

void MemoryHost::make_directory(const std::string& name) {
  ASSERT_EQ(find(name), nullptr) << name << " stands already";
  entries_.push_back({name, std::make_shared<Node>()});
  entries_.back().node->directory = true;
}

std::string MemoryHost::read(const std::string& name) const {
  const Entry* entry = find(name);
  EXPECT_TRUE(entry != nullptr && !entry->node->directory) << "no file " << name;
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

std::string MemoryHost::snapshot() const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries_) {
    lines.push_back(entry.node->directory ? entry.name + "/" : entry.name + "=" + entry.node->bytes);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

FileAttributes MemoryHost::attributes(const std::string& name) const {
  const Entry* entry = find(name);
  EXPECT_NE(entry, nullptr) << "no file " << name;
  return entry == nullptr ? FileAttributes{} : entry->node->attributes;
}

void MemoryHost::fail(const std::string& call, long nth, const std::string& file, std::optional<Status> cause) {
  EXPECT_TRUE(is_host_call(call)) << "no host call is named " << call;
  EXPECT_GT(nth, 0) << "calls are counted from 1";
  if (!cause) {
    cause = call == "directory_lock" ? with_outcome(Outcome::BUSY, EAGAIN) : platform::errno_status(EIO);
  }
  failures_.push_back({call, file, nth, *cause});
}

long MemoryHost::calls(const std::string& call, const std::string& file) const {
  const auto& counts = file.empty() ? calls_ : calls_on_file_;
  auto found = counts.find(file.empty() ? call : call + "@" + file);
  return found == counts.end() ? 0 : found->second;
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

MemoryHost::OpenFile* MemoryHost::open_file(File file, const char* call) {
  auto found = open_.find(file.handle);
  if (found != open_.end()) return &found->second;
  ADD_FAILURE() << call << " on a file that is not open: handle " << file.handle;
  return nullptr;
}

std::string MemoryHost::label(File file) const {
  if (file.handle == STANDARD_OUTPUT) return "stdout";
  if (file.handle == STANDARD_ERROR) return "stderr";
  auto found = open_.find(file.handle);
  return found == open_.end() ? "-" : found->second.name;
}

Status MemoryHost::planned(const char* call, const std::string& file) {
  const long nth = ++calls_[call];
  const long nth_on_file = ++calls_on_file_[std::string(call) + "@" + file];
  for (const Failure& failure : failures_) {
    if (failure.call != call) continue;
    if (failure.file.empty() ? failure.nth == nth : failure.file == file && failure.nth == nth_on_file) {
      return failure.cause;
    }
  }
  return platform::OK_STATUS;
}

File MemoryHost::open(const std::string& name, const std::shared_ptr<Node>& node, bool writable) {
  const long handle = next_handle_++;
  open_[handle] = {name, node, 0, writable};
  return File{handle};
}
