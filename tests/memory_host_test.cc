// The memory host stands in for a file system in the unit tests: where it
// behaves otherwise than a host would, those tests prove nothing.
#include "memory_host.h"

#include <gtest/gtest.h>

#include <cerrno>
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
  // The open file keeps its bytes when its name goes to another file.
  ASSERT_TRUE(platform::file_rename("vaultix.dat", "vaultix.bak").ok());
  EXPECT_EQ(host.snapshot(), "sub/\nvaultix.bak=data\n");
  host.write("vaultix.bak", "replaced");
  EXPECT_EQ(read_all(data), "replaced");
  ASSERT_TRUE(platform::file_remove("vaultix.bak").ok());
  ASSERT_TRUE(platform::file_rewind(data).ok());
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
  host.write("a", "");
  // Listed in the order made, not sorted: whatever a host's order, the
  // tool must not lean on it.
  std::vector<std::string> names;
  EXPECT_TRUE(platform::directory_each_name(add_name, &names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "b", "a"}));
  EXPECT_EQ(host.listing(), "a\nb\nsub\n");
  EXPECT_EQ(host.read("b"), "abc");
  EXPECT_EQ(host.open_files(), "");
}

TEST(MemoryHost, APlanFailsTheNthCallOnItsFileWithItsCauseAndDoesNothing) {
  MemoryHost host;
  host.write("user.bbs", "users");
  host.fail("file_write", 2, "vaultix.new", platform::errno_status(ENOSPC));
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
