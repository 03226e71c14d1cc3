#include "datafiles/key_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"

namespace {

// An arena of the memory a set of `keys` keys takes, zeroed, as the host
// gives it.
struct TestArena {
  explicit TestArena(std::uint64_t keys) : words(static_cast<std::size_t>(KeySet::memory_for(keys) + 7) / 8) {
    set.lay_out(platform::arena_over(reinterpret_cast<char*>(words.data())), keys);
  }
  std::vector<std::uint64_t> words;
  KeySet set;
};

std::string records_of(const std::vector<std::string>& names) {
  std::string records;
  for (const std::string& name : names) records += user_record(name);
  return records;
}

// Each user's name, as a record gives it, against a key of a bank line.
TEST(KeySet, HoldsEachUsersKeyAndNoOther) {
  const std::string full(NAME_KEY_LENGTH, 'n');
  struct Case {
    const char* what;
    std::string name;  // the record's, NUL-ended unless of full length
    std::string key;   // a line's first NAME_KEY_LENGTH bytes, or fewer
    bool held;
  } cases[] = {
      {"the same name", "John Smith", key("John Smith"), true},
      {"letters in any case", "JOHN smith", key("john SMITH"), true},
      {"blanks the name ends in", std::string("Ann  \0zz", 8), key("Ann"), true},
      {"a name of full length", full, full, true},
      {"the last of full length folded", full.substr(1) + "q", full.substr(1) + "Q", true},
      {"the last of full length counts", full.substr(1) + "q", full.substr(1) + "r", false},
      {"a NUL is no blank", "Bo", std::string("Bo\0", 3) + std::string(NAME_KEY_LENGTH - 3, ' '), false},
      {"one byte more", "Bo", key("Bob"), false},
      {"one byte less", "Bob", key("Bo"), false},
      {"neighbours of the letters", "a@[", key("a`{"), false},
      {"0x80 and up as they are", "\xc9t\xe9", key("\xe9T\xc9"), false},
      {"a key shorter than any user's", "Al", "Al", false},
      {"an empty name", "", key(""), true},
  };
  for (const Case& c : cases) {
    TestArena arena(4);
    arena.set.open();
    const std::string records = records_of({"Someone Else", c.name, "Another One"});
    ASSERT_EQ(arena.set.add(records.data(), 3), 3u) << c.what;
    const KeyText keys[] = {{c.key.data(), c.key.size()}, {c.key.data(), c.key.size()}};
    std::uint32_t entries[2] = {1, 1};
    arena.set.entries_of(keys, 2, entries);
    EXPECT_EQ(entries[0] != 0, c.held) << c.what;
    EXPECT_EQ(entries[1], entries[0]) << c.what << ", asked twice in a batch";
    // The users' look-up answers found or not in the same loop.
    bool found[2] = {!c.held, !c.held};
    arena.set.find(keys, 2, found);
    EXPECT_EQ(found[0], c.held) << c.what << ", found";
    EXPECT_EQ(found[1], c.held) << c.what << ", found, asked twice in a batch";
  }
}

// A block holds each line's key as a name and marks the keys users have:
// the mark stays with its entry alone.
TEST(KeySet, MarksStayWithTheirEntry) {
  TestArena arena(3);
  arena.set.open();
  const std::string records = records_of({"First", "Second", "Third"});
  std::uint32_t added[3] = {};
  ASSERT_EQ(arena.set.add(records.data(), 3, added), 3u);
  arena.set.mark(added[1]);
  EXPECT_FALSE(arena.set.marked(added[0]));
  EXPECT_TRUE(arena.set.marked(added[1]));
  EXPECT_FALSE(arena.set.marked(added[2]));
  // A marked entry still holds its key.
  const std::string second = key("second");
  const KeyText keys[] = {{second.data(), second.size()}};
  std::uint32_t entry = 0;
  arena.set.entries_of(keys, 1, &entry);
  EXPECT_EQ(entry, added[1]);
  arena.set.clear();
  arena.set.entries_of(keys, 1, &entry);
  EXPECT_EQ(entry, 0u) << "emptied";
}

// A set sized for some keys of full length takes that many and no more.
TEST(KeySet, TakesAsManyAsItIsSizedFor) {
  for (std::uint64_t keys : {std::uint64_t{1}, std::uint64_t{10}, std::uint64_t{11}, std::uint64_t{31}}) {
    TestArena arena(keys);
    arena.set.open();
    std::vector<std::string> full;
    for (std::uint64_t i = 0; i <= keys; ++i)
      full.push_back(std::string(NAME_KEY_LENGTH - 3, 'u') + std::to_string(100 + i));
    const std::string records = records_of(full);
    std::size_t taken = 0;
    for (std::size_t i = 0; i < full.size(); ++i) taken += arena.set.add(records.data() + i * USER_RECORD_SIZE, 1);
    EXPECT_EQ(taken, keys) << keys << " keys";
  }
}

// The rules of size agree: a set of as many keys as a room is said to take
// fits it, and one sized for some keys is said to take them.
TEST(KeySet, SizeRulesAgree) {
  for (std::uint64_t room : {std::uint64_t{64}, std::uint64_t{7168}, std::uint64_t{65536}, std::uint64_t{570 * 1024},
                             std::uint64_t{64} << 20}) {
    const std::uint64_t most = KeySet::most_in(room);
    if (most > 0) {
      EXPECT_LE(KeySet::memory_for(most), room) << room;
    }
    EXPECT_GT(KeySet::memory_for(most + 1), room) << room << ": one more would fit too";
  }
  for (std::uint64_t keys :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{11}, std::uint64_t{12300}, std::uint64_t{1398101}}) {
    EXPECT_GE(KeySet::most_in(KeySet::memory_for(keys)), keys) << keys;
    const std::uint64_t buckets = KeySet::buckets_for(keys);
    EXPECT_EQ(buckets & (buckets - 1), 0u) << keys;
    EXPECT_TRUE(buckets == KEY_SET_MOST_BUCKETS || 2 * buckets >= 3 * keys) << keys;
  }
}

}  // namespace
