/*
 * Answers host calls from memory, so that code under test can create, read, write and rename files
 * without a disk. The constructor saves the host in use and installs a table of plain functions,
 * which reach the living MemoryHost through a file-wide pointer; the destructor undoes both. A
 * call with a planned result is counted first, which may shorten a file or fail the call, then
 * goes to its own function or a general answer. Entries and open files share nodes, so bytes
 * outlive a removed name. Test-side methods such as write and read bypass the plan and the space
 * limit.
 */
#include "memory_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "scratch.h"

using platform::FarMemory;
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
// Two device numbers keep the identities apart: a stream's handle, 1 or 2, can never be taken for
// a file's node.
constexpr std::uint64_t FILES_DEVICE = 1;
constexpr std::uint64_t STREAMS_DEVICE = 2;

// The table holds plain functions that carry no object, so they find their state here. Null while
// no memory host lives.
MemoryHost* living = nullptr;

// Keeps the error number but overrides the outcome errno_status would derive from it, so that
// opening a directory reads as NOT_REGULAR with EISDIR still to be seen.
Status with_outcome(Outcome outcome, int error) {
  Status status = platform::errno_status(error);
  status.outcome = outcome;
  return status;
}

}  // namespace

// The memory host's own behaviour, a function for each host call that has
// one, named and declared as in the list.  A call not here does nothing:
// it fails the test when it is given a file that is not open, and else
// answers OK, empties its outputs, or answers false to a question.  The
// plan has had its say before any of them is called.
struct MemoryHostCalls {
  using Entry = MemoryHost::Entry;
  using Node = MemoryHost::Node;
  using OpenFile = MemoryHost::OpenFile;

  static MemoryHost& self() { return *living; }

  static File standard_output() { return File{STANDARD_OUTPUT}; }
  static File standard_error() { return File{STANDARD_ERROR}; }

  // A handle other than standard output's is answered false without a check that it is open.
  static bool file_is_character_device(File file) { return file.handle == STANDARD_OUTPUT && self().terminal_; }

  // A file is told by its node; the process's own streams by their handles,
  // on a device of their own.
  static Status file_identity(File file, FileIdentity* identity) {
    if (file.handle == STANDARD_OUTPUT || file.handle == STANDARD_ERROR) {
      *identity = {STREAMS_DEVICE, static_cast<std::uint64_t>(file.handle)};
      return platform::OK_STATUS;
    }
    // The streams had to be answered above: they are never in the table of open files, and looking
    // them up there would fail the test.
    OpenFile* open = self().open_file(file, "file_identity");
    if (open == nullptr) return platform::errno_status(EBADF);
    *identity = identity_of(*open->node);
    return platform::OK_STATUS;
  }

  static Status file_name_identity(const char* name, FileIdentity* identity) {
    const Entry* entry = self().find(name);
    if (entry == nullptr) return platform::errno_status(ENOENT);
    *identity = identity_of(*entry->node);
    return platform::OK_STATUS;
  }

  static Status directory_each_name(NameVisitor visit, void* context) {
    // A copy, so that a visitor that changes the directory cannot upset the walk.
    std::vector<std::string> names;
    // Entries come in the order they were added, directories among them. A name the visitor
    // removes is still visited, and one it adds is not.
    for (const Entry& entry : self().entries_) names.push_back(entry.name);
    for (const std::string& name : names) visit(name.c_str(), context);
    return platform::OK_STATUS;
  }

  static Status file_is_regular(const char* name) {
    const Entry* entry = self().find(name);
    if (entry == nullptr) return platform::errno_status(ENOENT);
    return entry->node->directory ? with_outcome(Outcome::NOT_REGULAR, EISDIR) : platform::OK_STATUS;
  }

  static Status file_remove(const char* name) {
    const Entry* entry = self().find(name);
    if (entry == nullptr) return platform::errno_status(ENOENT);
    if (entry->node->directory) return platform::errno_status(EISDIR);
    // The erase drops only the entry's hold on the node; an open file keeps its own, and can still
    // read or write the bytes. `entry` points into the vector and must not be used after this.
    std::erase_if(self().entries_, [&](const Entry& e) { return e.name == name; });
    return platform::OK_STATUS;
  }

  static Status file_rename(const char* from, const char* to) {
    const Entry* source = self().find(from);
    if (source == nullptr) return platform::errno_status(ENOENT);
    // An existing target is refused, not replaced, so renaming a file to its own name also gives
    // EEXIST.
    if (self().find(to) != nullptr) return platform::errno_status(EEXIST);
    // Copied before the erase, which destroys the entry `source` points to and might otherwise
    // free the node with it.
    const std::shared_ptr<Node> node = source->node;
    std::erase_if(self().entries_, [&](const Entry& e) { return e.name == from; });
    // The same node under a new name, so its identity, bytes and attributes carry over. The entry
    // moves to the end of the order, and files already open keep the name they were opened under.
    self().entries_.push_back({to, node});
    return platform::OK_STATUS;
  }

  static Status file_open_append(const char* name, File* file) {
    *file = File{};
    const Entry* entry = self().find(name);
    if (entry == nullptr) return platform::errno_status(ENOENT);
    if (entry->node->directory) return with_outcome(Outcome::NOT_REGULAR, EISDIR);
    *file = self().open(name, entry->node, true);
    // The end is found once, at opening. Later writes go to the file's own position, so a seek
    // moves them, and bytes added through another handle do not push them along.
    self().open_file(*file, "file_open_append")->position = entry->node->bytes.size();
    return platform::OK_STATUS;
  }

  static Status file_open_read(const char* name, File* file) {
    *file = File{};
    const Entry* entry = self().find(name);
    if (entry == nullptr) return platform::errno_status(ENOENT);
    if (entry->node->directory) return with_outcome(Outcome::NOT_REGULAR, EISDIR);
    *file = self().open(name, entry->node, false);
    return platform::OK_STATUS;
  }

  static Status file_create_new(const char* name, File* file) {
    *file = File{};
    // A directory of that name refuses the call as well, since find makes no distinction.
    if (self().find(name) != nullptr) return platform::errno_status(EEXIST);
    auto node = std::make_shared<Node>();
    node->attributes = {CREATED_MODE, 0, 0};
    self().entries_.push_back({name, node});
    *file = self().open(name, node, true);
    return platform::OK_STATUS;
  }

  static Status file_read(File file, void* buffer, std::size_t size, std::size_t* got) {
    *got = 0;
    OpenFile* open = self().open_file(file, "file_read");
    // Files are open for reading or for writing, never both. Reading one opened for writing gives
    // EBADF but does not fail the test, as the handle itself is good.
    if (open == nullptr || open->writable) return platform::errno_status(EBADF);
    const std::string& bytes = open->node->bytes;
    // The check matters because copy throws when the position is past the end. At the end or
    // beyond, the read is OK with nothing got. With 10 bytes, position 8 and size 4, it gets 2,
    // and the next read gets 0.
    if (open->position < bytes.size()) *got = bytes.copy(static_cast<char*>(buffer), size, open->position);
    open->position += *got;
    return platform::OK_STATUS;
  }

  static Status file_seek(File file, std::uint64_t offset) {
    OpenFile* open = self().open_file(file, "file_seek");
    if (open == nullptr) return platform::errno_status(EBADF);
    // No bound is checked: past the end, a read gets nothing and a write fills the gap with zero
    // bytes.
    open->position = static_cast<std::size_t>(offset);
    return platform::OK_STATUS;
  }

  static Status file_write(File file, const void* bytes, std::size_t size, std::size_t* put) {
    *put = 0;
    const char* text = static_cast<const char*>(bytes);
    // The streams take every byte, outside the space limit and the two settings for writes that do
    // not fit.
    if (file.handle == STANDARD_OUTPUT || file.handle == STANDARD_ERROR) {
      (file.handle == STANDARD_OUTPUT ? self().console_ : self().errors_).append(text, size);
      *put = size;
      return platform::OK_STATUS;
    }
    OpenFile* open = self().open_file(file, "file_write");
    if (open == nullptr || !open->writable) return platform::errno_status(EBADF);
    std::size_t fits = size;
    // No limit set means everything fits. With 100 bytes left and 130 to write, 100 fit, or none
    // when only whole writes are taken.
    if (self().space_) fits = std::min(size, *self().space_);
    if (self().whole_writes_only_ && fits < size) fits = 0;
    std::string& data = open->node->bytes;
    if (data.size() < open->position) data.resize(open->position, '\0');
    // Overwrites what lies under the new bytes and appends the rest. With 6 bytes held, position 4
    // and 5 to put, 2 are replaced by 5 and the file grows to 9. The min keeps the replaced
    // stretch inside the string.
    data.replace(open->position, std::min(fits, data.size() - open->position), text, fits);
    open->position += fits;
    *put = fits;
    // Bytes that overwrite old ones use up space just as appended ones do, and removing a file
    // gives none back.
    if (self().space_) *self().space_ -= fits;
    // Only the answer lies: the position and the space left have moved by what was really kept.
    if (self().lying_writes_) *put = size;
    return fits == size || self().lying_writes_ ? platform::OK_STATUS : platform::errno_status(ENOSPC);
  }

  // Free space is told only where a test asks for it, as a file system
  // that keeps none would not.
  static Status directory_free_space(std::uint64_t* bytes) {
    if (!self().free_space_shown_ || !self().space_) return platform::errno_status(ENOSYS);
    *bytes = *self().space_;
    return platform::OK_STATUS;
  }

  static Status file_close(File file) {
    // The lookup comes first so that closing a handle twice fails the test instead of passing
    // unseen.
    if (self().open_file(file, "file_close") == nullptr) return platform::errno_status(EBADF);
    self().open_.erase(file.handle);
    return platform::OK_STATUS;
  }

  static Status file_attributes(File file, FileAttributes* attributes) {
    OpenFile* open = self().open_file(file, "file_attributes");
    if (open == nullptr) return platform::errno_status(EBADF);
    *attributes = open->node->attributes;
    return platform::OK_STATUS;
  }

  static Status file_size(File file, std::uint64_t* size) {
    OpenFile* open = self().open_file(file, "file_size");
    if (open == nullptr) return platform::errno_status(EBADF);
    *size = open->node->bytes.size();
    return platform::OK_STATUS;
  }

  // Memory is the process's own, so it comes from the host's table.
  static Status memory_take(std::size_t size, void** memory) {
    // The native host is named outright, since the host in use is this very table and would call
    // back into itself.
    return platform::native_host().memory_take(size, memory);
  }

  static void memory_give_back(void* memory, std::size_t size) {
    platform::native_host().memory_give_back(memory, size);
  }

  static Status memory_take_far(FarMemory* block) { return platform::native_host().memory_take_far(block); }

  static Status memory_use_large_pages(void* start, std::size_t size) {
    return platform::native_host().memory_use_large_pages(start, size);
  }

  static Status file_set_mode(File file, const FileAttributes& attributes) {
    OpenFile* open = self().open_file(file, "file_set_mode");
    if (open == nullptr) return platform::errno_status(EBADF);
    open->node->attributes.mode = attributes.mode;
    return platform::OK_STATUS;
  }

  static Status file_set_owner(File file, const FileAttributes& attributes) {
    OpenFile* open = self().open_file(file, "file_set_owner");
    if (open == nullptr) return platform::errno_status(EBADF);
    // Owner and group are judged separately, so one can be changed while the other stays.
    if (attributes.owner != platform::OWNER_UNCHANGED) open->node->attributes.owner = attributes.owner;
    if (attributes.group != platform::OWNER_UNCHANGED) open->node->attributes.group = attributes.group;
    return platform::OK_STATUS;
  }

  // Access lists are left to the real file systems' tests: file_copy_access
  // does nothing here.

  static FileIdentity identity_of(const Node& node) {
    // The node's address serves as the file number: the same through a name or an open handle, and
    // unchanged by a rename. It tells files apart only while their nodes live.
    return {FILES_DEVICE, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&node))};
  }

  // What a call without a function above does.
  static bool is_open(File file, const char* call) {
    // Chosen over the template below for File arguments; the streams count as open. The template
    // passes arguments of other types.
    return file.handle == STANDARD_OUTPUT || file.handle == STANDARD_ERROR || self().open_file(file, call) != nullptr;
  }
  template <class Argument>
  static bool is_open(const Argument&, const char*) {
    return true;
  }
  template <class Result, class... Arguments>
  static Result ordinary([[maybe_unused]] const char* call, Arguments... arguments) {
    // Stops at the first file that is not open, and is true for a call that takes no file. It runs
    // even where the result is void, for the test failure it may raise.
    [[maybe_unused]] const bool open = (is_open(arguments, call) && ...);
    if constexpr (std::is_same_v<Result, Status>) {
      empty_outputs(arguments...);
      return open ? platform::OK_STATUS : platform::errno_status(EBADF);
    } else if constexpr (!std::is_void_v<Result>) {
      return Result{};
    }
  }

  // One call: counted by the plan, then the function above of the call's
  // name where there is one, or the ordinary one.
  template <CallId CALL, class Result, class Own, class... Arguments>
  static Result call(Own own, Arguments... arguments) {
    const auto perform = [&]() -> Result {
      // A function whose parameters cannot take the call's arguments is passed over without a
      // compile error, and the ordinary answer is given in its place. Keep signatures in step with
      // the list.
      if constexpr (std::is_invocable_v<Own, MemoryHostCalls*, Arguments...>) {
        // Only the pointer's type matters, for finding the name; the functions are static.
        return own(static_cast<MemoryHostCalls*>(nullptr), arguments...);
      } else {
        return ordinary<Result>(call_name(CALL), arguments...);
      }
    };
    if constexpr (!PLANNED<Result>) {
      return perform();
    } else {
      const auto label = [](File file) { return self().label(file); };
      // Counted before the call is performed, while a file about to be closed can still be looked
      // up by its handle for its name.
      const Status planned = self().planner_.count(CALL, call_file(label, arguments...));
      if (const PlannedTruncation* truncation = self().planner_.truncation_due()) {
        Entry* entry = self().find(truncation->file);
        // Done before the call, so that this very call meets the changed file. Open positions stay
        // put: cut to 4 bytes, a file being read at 8 gives nothing more. A size above the present
        // one pads with zeros.
        if (entry != nullptr) entry->node->bytes.resize(static_cast<std::size_t>(truncation->size), '\0');
      }
      // `perform` is handed over unrun, so that a planned failure can decide whether the call's
      // own work happens.
      return planned_call<CALL, Result>(planned, perform, arguments...);
    }
  }

  static const platform::Host TABLE;
};

// `own` is invocable only where MemoryHostCalls has a function of the call's
// name.
#define VXSWEEP_MEMORY_ENTRY(result, name, parameters, arguments)                             \
  .name = [] parameters -> result {                                                           \
    const auto own = [](auto* calls, auto... given) -> decltype(calls->name(given...)) {      \
      return calls->name(given...);                                                           \
    };                                                                                        \
    return MemoryHostCalls::call<CallId::name, result>(own VXSWEEP_PLAN_ARGUMENTS arguments); \
  },
// The trailing return type in each entry is what makes a missing function a failed match for
// is_invocable_v rather than an error.
const platform::Host MemoryHostCalls::TABLE = {VXSWEEP_HOST_CALLS(VXSWEEP_MEMORY_ENTRY)};
#undef VXSWEEP_MEMORY_ENTRY

// The host in use is read before use_host replaces it. The expectation does not stop the
// constructor, so a second host does take over, and its destructor hands back to the first.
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
    // A new node has default attributes, so the mode is set here just as file_create_new sets it.
    entries_.push_back({name, std::make_shared<Node>()});
    entry = &entries_.back();
    entry->node->attributes = {CREATED_MODE, 0, 0};
  }
  EXPECT_FALSE(entry->node->directory) << name << " is a directory";
  // The node is kept and only its bytes change, so files already open see the new contents, and
  // mode and owner stay as they were.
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
  // The expectation above lets the code run on, so a missing entry still has to be handled here.
  return entry == nullptr ? "" : entry->node->bytes;
}

bool MemoryHost::exists(const std::string& name) const { return find(name) != nullptr; }

std::string MemoryHost::listing() const {
  std::vector<std::string> names;
  for (const Entry& entry : entries_) names.push_back(entry.name);
  return sorted_lines(names);
}

std::string MemoryHost::snapshot() const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries_)
    lines.push_back(snapshot_line(entry.name, entry.node->directory, entry.node->bytes));
  return sorted_lines(lines);
}

FileAttributes MemoryHost::attributes(const std::string& name) const {
  const Entry* entry = find(name);
  EXPECT_NE(entry, nullptr) << "no file " << name;
  return entry == nullptr ? FileAttributes{} : entry->node->attributes;
}

void MemoryHost::fail(const std::string& call, long nth, const std::string& file, const std::string& cause) {
  PlannedFailure failure;
  ASSERT_TRUE(find_call(call, &failure.call)) << "no host call is named " << call;
  ASSERT_GT(nth, 0) << "calls are counted from 1";
  // The cause is looked up for the call found above, so the call's name must be settled first.
  // Each assertion returns at once, and a plan with a mistake in it is never added.
  ASSERT_TRUE(cause_status(cause, failure.call, &failure.cause)) << "no cause is named " << cause;
  failure.nth = nth;
  failure.file = file;
  planner_.add(failure);
}

void MemoryHost::truncate(const std::string& call, long nth, const std::string& file, std::size_t size) {
  PlannedTruncation truncation;
  ASSERT_TRUE(find_call(call, &truncation.call)) << "no host call is named " << call;
  ASSERT_GT(nth, 0) << "calls are counted from 1";
  truncation.nth = nth;
  truncation.file = file;
  truncation.size = size;
  planner_.add(truncation);
}

long MemoryHost::calls(const std::string& call, const std::string& file) const {
  CallId id;
  EXPECT_TRUE(find_call(call, &id)) << "no host call is named " << call;
  // Looked up again because the expectation does not stop the method, and `id` has no value unless
  // the name was found.
  return find_call(call, &id) ? planner_.calls(id, file) : 0;
}

std::string MemoryHost::open_files() const {
  std::string text;
  // The map runs by handle, and handles only grow, which gives the order of opening.
  for (const auto& [handle, open] : open_) text += open.name + "\n";
  return text;
}

// The pointer leads into the vector, so adding or erasing an entry may leave it dangling; a node
// to be kept past that must be held by its shared_ptr.
MemoryHost::Entry* MemoryHost::find(const std::string& name) {
  for (Entry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const MemoryHost::Entry* MemoryHost::find(const std::string& name) const {
  return const_cast<MemoryHost*>(this)->find(name);
}

// The pointer stays good while other files are opened or closed, as map elements do not move, but
// not once this one is closed. Standard output and error are not held here, so callers that accept
// them must check first.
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
  // A handle that is not open gets "-" quietly; the call itself raises the test failure.
  return found == open_.end() ? "-" : found->second.name;
}

File MemoryHost::open(const std::string& name, const std::shared_ptr<Node>& node, bool writable) {
  // Handles start at 3, clear of the streams, and are never used again, so a stale one cannot
  // reach a file opened later.
  const long handle = next_handle_++;
  open_[handle] = {name, node, 0, writable};
  return File{handle};
}
