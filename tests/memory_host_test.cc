// The memory host stands in for a file system in the unit tests: where it
// behaves otherwise than a host would, those tests prove nothing.
#include "memory_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::File;
using platform::Outcome;

std::string read_all(File file) {
  std::string bytes;
  char buffer[4];
  std::size_t got = 0;
  while (platform::file_read(file, buffer, sizeof buffer, &got).ok() && got > 0) bytes.append(buffer, got);
  return bytes;
}

void add_name(const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); }

TEST(MemoryHost, FilesBehaveAsOnAPosixHost) {
  MemoryHost host;
  host.write("vaultix.dat", "data");
  host.write("vaultix.bak", "older");
  host.make_directory("sub");

  File data;
  ASSERT_TRUE(platform::file_open_read("vaultix.dat", &data).ok());
  // A rename never takes the place of what stands under the new name.
  EXPECT_EQ(platform::file_rename("vaultix.dat", "vaultix.bak").outcome, Outcome::EXISTS);
  ASSERT_TRUE(platform::file_remove("vaultix.bak").ok());
  // The open file keeps its bytes when its name goes to another file.
  ASSERT_TRUE(platform::file_rename("vaultix.dat", "vaultix.bak").ok());
  EXPECT_EQ(host.snapshot(), "sub/\nvaultix.bak=data\n");
  host.write("vaultix.bak", "replaced");
  EXPECT_EQ(read_all(data), "replaced");
  ASSERT_TRUE(platform::file_remove("vaultix.bak").ok());
  ASSERT_TRUE(platform::file_seek(data, 0).ok());
  EXPECT_EQ(read_all(data), "replaced");
  EXPECT_TRUE(platform::file_close(data).ok());

  File made;
  EXPECT_EQ(platform::file_create_new("sub", &made).error, EEXIST);
  EXPECT_FALSE(platform::file_is_open(made));
  EXPECT_EQ(platform::file_open_read("sub", &made).outcome, Outcome::NOT_REGULAR);
  EXPECT_EQ(platform::file_open_read("vaultix.dat", &made).outcome, Outcome::NOT_FOUND);
  EXPECT_EQ(platform::file_is_regular("sub").outcome, Outcome::NOT_REGULAR);
  EXPECT_EQ(platform::file_remove("sub").error, EISDIR);

  ASSERT_TRUE(platform::file_create_new("b", &made).ok());
  std::size_t put = 0;
  EXPECT_TRUE(platform::file_write(made, "abc", 3, &put).ok());
  EXPECT_EQ(put, 3u);
  EXPECT_EQ(host.open_files(), "b\n");
  EXPECT_TRUE(platform::file_close(made).ok());
  ASSERT_TRUE(platform::file_open_append("b", &made).ok());
  EXPECT_TRUE(platform::file_write(made, "de", 2, &put).ok());
  EXPECT_TRUE(platform::file_close(made).ok());
  EXPECT_EQ(host.read("b"), "abcde");
  host.write("a", "");
  // Listed in the order made, not sorted: whatever a host's order, the
  // tool must not lean on it.
  std::vector<std::string> names;
  EXPECT_TRUE(platform::directory_each_name(add_name, &names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "b", "a"}));
  EXPECT_EQ(host.listing(), "a\nb\nsub\n");
  EXPECT_EQ(host.read("b"), "abcde");
  EXPECT_EQ(host.open_files(), "");
}

TEST(MemoryHost, APlanFailsTheNthCallOnItsFileWithItsCauseAndDoesNothing) {
  MemoryHost host;
  host.write("user.bbs", "users");
  host.fail("file_write", 2, "vaultix.new", "nospace");
  host.fail("file_close", 1);
  host.fail("directory_lock", 1);

  File user;
  ASSERT_TRUE(platform::file_open_read("user.bbs", &user).ok());
  File made;
  ASSERT_TRUE(platform::file_create_new("vaultix.new", &made).ok());
  std::size_t put = 0;
  EXPECT_TRUE(platform::file_write(made, "1", 1, &put).ok());
  const platform::Status failed = platform::file_write(made, "2", 1, &put);
  EXPECT_EQ(failed.outcome, Outcome::NO_SPACE);
  EXPECT_EQ(failed.error, ENOSPC);
  EXPECT_EQ(put, 0u);
  EXPECT_TRUE(platform::file_write(made, "3", 1, &put).ok());
  EXPECT_EQ(host.read("vaultix.new"), "13");
  EXPECT_EQ(host.calls("file_write"), 3);
  EXPECT_EQ(host.calls("file_write", "vaultix.new"), 3);

  // A close that fails lets go of the file all the same.
  EXPECT_EQ(platform::file_close(user).error, EIO);
  EXPECT_TRUE(platform::file_close(made).ok());
  EXPECT_EQ(host.open_files(), "");
  EXPECT_EQ(platform::directory_lock().outcome, Outcome::BUSY);
  EXPECT_TRUE(platform::directory_lock().ok());
}

// What the planner does to a call it fails, whether or not the memory host
// has behaviour of its own for it: nothing, its outputs emptied; but a
// listing shows its names all the same, and a question answers false.
TEST(MemoryHost, AFailedCallEmptiesItsOutputsAndAListingStillShowsItsNames) {
  MemoryHost host;
  host.write("user.bbs", "users");
  host.set_terminal(true);
  host.fail("file_open_read", 1, "user.bbs", "denied");
  host.fail("file_sync", 1);
  host.fail("directory_each_name", 1, "", "notfound");
  host.fail("file_is_character_device", 1, "stdout");
  host.fail("file_size", 1);

  File user{7};
  const platform::Status refused = platform::file_open_read("user.bbs", &user);
  EXPECT_EQ(refused.outcome, Outcome::HOST_ERROR);
  EXPECT_EQ(refused.error, EACCES);
  EXPECT_FALSE(platform::file_is_open(user));
  ASSERT_TRUE(platform::file_open_read("user.bbs", &user).ok());
  std::uint64_t size = 99;
  EXPECT_EQ(platform::file_size(user, &size).error, EIO);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(platform::file_size(user, &size).ok());
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(platform::file_sync(user).error, EIO);
  EXPECT_TRUE(platform::file_sync(user).ok());
  EXPECT_TRUE(platform::file_close(user).ok());

  std::vector<std::string> names;
  EXPECT_EQ(platform::directory_each_name(add_name, &names).outcome, Outcome::NOT_FOUND);
  EXPECT_EQ(names, std::vector<std::string>{"user.bbs"});
  EXPECT_FALSE(platform::file_is_character_device(platform::standard_output()));
  EXPECT_TRUE(platform::file_is_character_device(platform::standard_output()));
  EXPECT_EQ(host.calls("file_is_character_device", "stdout"), 2);
}

// The causes stand for what the host itself makes of their errno values,
// so that a plan's failure is one a real host could give.
TEST(FaultCauses, AreWhatTheHostMakesOfTheirErrnoValues) {
  for (std::size_t i = 0; i < FAULT_CAUSE_COUNT; ++i) {
    const FaultCause& cause = FAULT_CAUSES[i];
    platform::Status status;
    ASSERT_TRUE(cause_status(cause.name, CallId::file_read, &status)) << cause.name;
    EXPECT_EQ(status.error, cause.error) << cause.name;
    const std::string name = cause.name;
    if (name == "busy" || name == "notregular") continue;
    EXPECT_EQ(status.outcome, platform::errno_status(cause.error).outcome) << cause.name;
  }
  platform::Status usual;
  ASSERT_TRUE(cause_status("", CallId::directory_lock, &usual));
  EXPECT_EQ(usual.outcome, Outcome::BUSY);
  ASSERT_TRUE(cause_status("", CallId::file_write, &usual));
  EXPECT_EQ(usual.error, EIO);
  EXPECT_FALSE(cause_status("unheard", CallId::file_write, &usual));
}

TEST(MemoryHost, AFullDiskTakesWhatFitsAndNoMore) {
  MemoryHost host;
  host.set_space(5);
  File made;
  ASSERT_TRUE(platform::file_create_new("vaultix.new", &made).ok());
  std::size_t put = 0;
  EXPECT_TRUE(platform::file_write(made, "abc", 3, &put).ok());
  const platform::Status full = platform::file_write(made, "defg", 4, &put);
  EXPECT_EQ(full.error, ENOSPC);
  EXPECT_EQ(put, 2u);
  EXPECT_EQ(platform::file_write(made, "h", 1, &put).error, ENOSPC);
  EXPECT_EQ(put, 0u);
  EXPECT_TRUE(platform::file_close(made).ok());
  EXPECT_EQ(host.read("vaultix.new"), "abcde");
  // Standard output is no file on the disk.
  EXPECT_TRUE(platform::file_write(platform::standard_output(), "shown", 5, &put).ok());
  EXPECT_EQ(host.console(), "shown");
}

}  // namespace
