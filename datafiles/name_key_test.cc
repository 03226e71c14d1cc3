#include "datafiles/name_key.h"

#include <gtest/gtest.h>

#include <string>

#include "board.h"

namespace {

// Whether two full keys are equal once folded a word at a time, as the
// look-ups fold and compare them.
bool same_full_key(const char* a, const char* b) {
  for (std::size_t at = 0; at < NAME_KEY_LENGTH; at += KEY_WORD_BYTES) {
    if (fold_key_word(key_word(a, at)) != fold_key_word(key_word(b, at))) return false;
  }
  return true;
}

// Keys of the same length: the byte-wise comparison and the word-wise fold
// that the look-ups hash and compare whole keys by must agree on each.
// Whether keys of other lengths match is the look-ups' rule, tested there.
TEST(KeysMatch, FoldsOnlyAsciiLetters) {
  const std::string name(34, 'n');
  struct Case {
    const char* what;
    std::string a;
    std::string b;
    bool match;
  } cases[] = {
      {"same bytes", "John Smith", "John Smith", true},
      {"letters in any case", "JOHN smith", "john SMITH", true},
      {"every letter a to z", "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
      {"neighbours of the letters are not folded", "@[`{", "`{@[", false},
      {"0x80 and up compared as they are", "\xc9t\xe9", "\xe9T\xc9", false},
      {"high bytes equal", "\xc9t\xe9", "\xc9T\xe9", true},
      {"blank is not tab", "a b", "a\tb", false},
      {"NUL is data", std::string("a\0b", 3), std::string("a\0B", 3), true},
      {"NUL differs from blank", std::string("a\0b", 3), "a b", false},
      {"the last of 35 characters folded", name + "a", name + "A", true},
      {"the last of 35 characters counts", name + "a", name + "b", false},
      {"0xe1 is not 0xc1 in the last word", name + "\xe1", name + "\xc1", false},
      {"both empty", "", "", true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.a.size(), c.b.size()) << c.what;
    EXPECT_EQ(equal_ignoring_ascii_case(c.a.data(), c.b.data(), c.a.size()), c.match) << c.what;
    EXPECT_EQ(equal_ignoring_ascii_case(c.b.data(), c.a.data(), c.a.size()), c.match) << c.what << " (reversed)";
    // Blanks fill both to a whole key alike.
    EXPECT_EQ(same_full_key(key(c.a).data(), key(c.b).data()), c.match) << c.what << ", in whole words";
    // Keys equal once folded hash alike before they are folded.
    if (c.match) {
      EXPECT_EQ(key_hash(load_key_words(key(c.a).data())), key_hash(load_key_words(key(c.b).data())))
          << c.what << ", hashed";
    }
  }
}

}  // namespace
