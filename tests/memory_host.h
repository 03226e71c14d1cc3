// A board's directory held in memory and put in front of every host call for
// as long as it lives: the unit tests' file system, the same on every build.
//
// Files are byte strings under names compared byte for byte, so that names
// differing only in case are different files whatever the machine's own file
// system does with them.  The listing gives the names in the order they were
// made.  An open file keeps its position, and its bytes when its name is
// removed or given to another file, as on a POSIX host.  A plan makes the
// Nth call of a kind fail, counted over all files or over one.
//
//   MemoryHost host;
//   host.write("user.bbs", user_file({"Sysop"}));
//   host.fail("read", 1, "user.bbs");
//   UserFile users;
//   ASSERT_TRUE(users.open("user.bbs"));
//   EXPECT_EQ(users.find_user(name_key(key("Sysop"))), UserLookup::READ_FAILED);
//   users.close();
//   EXPECT_EQ(host.open_files(), "");
//
// One at a time: making a second while one lives fails the test.
#ifndef VXSWEEP_TESTS_MEMORY_HOST_H
#define VXSWEEP_TESTS_MEMORY_HOST_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"

class MemoryHost {
 public:
  // An empty directory, in front of the host that was in use.
  MemoryHost();
  // Puts that host back.
  ~MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // Creates the file or replaces its bytes.
  void write(const std::string& name, const std::string& bytes);
  // The file's bytes; fails the test when there is none.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names, sorted, one per line, as ScratchDir::listing gives them.
  std::string listing() const;

  // Everything written to standard output.
  const std::string& console() const { return console_; }
  // Standard output is taken for a terminal, or not.
  void set_terminal(bool terminal) { terminal_ = terminal; }

  // The `nth` call of `kind` fails; when `file` is given only the calls on
  // it count.  Kinds are the fault host's.
  void fail(const std::string& kind, long nth, const std::string& file = "");
  // How many calls of `kind` were made.
  long calls(const std::string& kind) const;
  // The names the files still open were opened under, one per line, in
  // the order they were opened.
  std::string open_files() const;

 private:
  struct Node {
    std::string bytes;
    platform::FileAttributes attributes;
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
  struct Failure {
    std::string kind;
    std::string file;
    long nth = 0;
  };

  Entry* find(const std::string& name);
  const Entry* find(const std::string& name) const;
  OpenFile* open_file(platform::File file, const char* kind);
  // Counts a call; true when a plan fails it.
  bool fails(const char* kind, const std::string& file);
  platform::File open(const std::string& name, const std::shared_ptr<Node>& node, bool writable);

  // The host table's calls, which reach the one that lives.
  friend struct MemoryHostCalls;

  const platform::Host* before_;
  std::vector<Entry> entries_;
  std::map<long, OpenFile> open_;
  long next_handle_ = 3;
  std::string console_;
  bool terminal_ = false;
  std::vector<Failure> failures_;
  std::map<std::string, long> calls_;
  std::map<std::string, long> calls_on_file_;
};

#endif
