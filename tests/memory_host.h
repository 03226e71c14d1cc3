// A board's directory held in memory and put in front of every host call for
// as long as it lives: the unit tests' file system, the same on every build.
//
// Files are byte strings under names compared byte for byte, so that names
// that differ only in case are different files whatever the machine's own
// file system does with them.  The listing gives the names in the order they
// were made.  An open file keeps its position, and its bytes when its name is
// removed or given to another file, as on a POSIX host.  A plan makes the Nth
// call of a host call fail with a chosen cause, counted over all files or
// over one; a limit on space makes writes fail part-way, as a full disk does.
//
//   MemoryHost host;
//   host.write("user.bbs", user_file({"Sysop"}));
//   host.fail("file_read", 1, "user.bbs");
//   {
//     const auto users = std::make_unique<UserFile>();
//     ASSERT_TRUE(users->open("user.bbs").ok());
//     UserKeys keys;
//     ASSERT_TRUE(keys.reserve(1));
//     KeysRead read = KeysRead::WHOLE;
//     EXPECT_EQ(users->read_keys(keys.sink(), 0, &read).error, EIO);
//     EXPECT_EQ(read, KeysRead::PART);
//   }
//   EXPECT_EQ(host.open_files(), "");
//
//   MemoryHost host;
//   host.set_space(100);
//   const auto writer = std::make_unique<DosTextWriter>();
//   ASSERT_TRUE(writer->create("vaultix.new").ok());
//   platform::Status written = writer->write(text.data(), text.size());
//   if (written.ok()) written = writer->close();
//   EXPECT_EQ(written.error, ENOSPC);
//   EXPECT_EQ(written.stopped_at, 100u);
//   EXPECT_EQ(host.read("vaultix.new"), text.substr(0, 100));
//
//   host.fail("file_read", 1, "vaultix.bak", "denied");
//   host.make_directory("user.bbs");  // open gives NOT_REGULAR
//
// One at a time: making a second while one lives fails the test.  A call on
// a file that is not open fails the test too, as well as the call.
#ifndef VXSWEEP_TESTS_MEMORY_HOST_H
#define VXSWEEP_TESTS_MEMORY_HOST_H

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "platform/host.h"

class MemoryHost {
 public:
  // An empty directory, in front of the host that was in use.
  MemoryHost();
  // Puts that host back.
  ~MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // Creates the file or replaces its bytes; fails the test where a
  // directory stands.
  void write(const std::string& name, const std::string& bytes);
  // An entry that is no regular file: it cannot be opened, created over,
  // removed, or renamed onto.
  void make_directory(const std::string& name);
  // The file's bytes; "" and a test failure when there is no such file.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names, sorted, one per line, as ScratchDir::listing gives them.
  std::string listing() const;
  // The names, sorted, each with its bytes: "name=bytes" lines, a
  // directory as "name/", as ScratchDir::snapshot gives them.
  std::string snapshot() const;
  // The file's attributes; files are made with mode 0644, owner and group 0.
  platform::FileAttributes attributes(const std::string& name) const;

  // Everything written to standard output, and to standard error.
  const std::string& console() const { return console_; }
  const std::string& errors() const { return errors_; }
  // Standard output is taken for a terminal, or not.
  void set_terminal(bool terminal) { terminal_ = terminal; }

  // The `nth` call of `call` (a name from platform::HOST_CALL_NAMES) fails
  // with `cause`, a name from FAULT_CAUSES, or the call's usual one when
  // empty, as the fault planner fails calls: it does nothing, but a close
  // still lets go of the file and a listing has shown every name first, and
  // a question such as file_is_character_device answers false.  When `file`
  // is given only the calls on it count: the name given, the name an open
  // file was opened under, "." for the directory, "stdout" or "stderr".
  void fail(const std::string& call, long nth, const std::string& file = "", const std::string& cause = "");
  // Before the `nth` call of `call` on `file`, the file is truncated to
  // `size` bytes, as another program would truncate it under the tool.
  void truncate(const std::string& call, long nth, const std::string& file, std::size_t size);
  // From now on the files take only `bytes` more in all: a write that does
  // not fit puts what fits and fails with ENOSPC.
  void set_space(std::size_t bytes) { space_ = bytes; }
  // A write that does not fit takes nothing at all, as some file systems
  // refuse a large write outright.
  void set_whole_writes_only(bool whole) { whole_writes_only_ = whole; }
  // A write that does not fit says it put every byte, as a disk that lies
  // does (DOSBox on a host disk that filled), and keeps what fits.
  void set_lying_writes(bool lying) { lying_writes_ = lying; }
  // directory_free_space tells the space left; otherwise it is UNSUPPORTED.
  void set_free_space_shown(bool shown) { free_space_shown_ = shown; }
  // How many calls of `call` were made, over all files or on `file`.
  long calls(const std::string& call, const std::string& file = "") const;
  // The names the files still open were opened under, one per line, in the
  // order they were opened.
  std::string open_files() const;

 private:
  struct Node {
    std::string bytes;
    platform::FileAttributes attributes;
    bool directory = false;
  };
  struct Entry {
    std::string name;
    std::shared_ptr<Node> node;
  };
  struct OpenFile {
    std::string name;
    std::shared_ptr<Node> node;
    std::size_t position = 0;
    bool writable = false;
  };

  Entry* find(const std::string& name);
  const Entry* find(const std::string& name) const;
  // The open file, or null after failing the test.
  OpenFile* open_file(platform::File file, const char* call);
  std::string label(platform::File file) const;
  platform::File open(const std::string& name, const std::shared_ptr<Node>& node, bool writable);

  // The host table's calls, which reach the one that lives.
  friend struct MemoryHostCalls;

  const platform::Host* before_;
  MemoryHost* living_before_;
  std::vector<Entry> entries_;
  std::map<long, OpenFile> open_;
  long next_handle_ = 3;
  std::string console_;
  std::string errors_;
  bool terminal_ = false;
  std::optional<std::size_t> space_;
  FaultPlanner planner_;
  bool whole_writes_only_ = false;
  bool lying_writes_ = false;
  bool free_space_shown_ = false;
};

#endif
