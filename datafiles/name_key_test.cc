#include "datafiles/name_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

NameKey key_of(const std::string& bytes) {
  NameKey key;
  key.length = bytes.size();
  std::memcpy(key.bytes, bytes.data(), bytes.size());
  return key;
}

// The rule by which a line's key matches a user's: same length, and the
// same bytes once a to z are taken as A to Z.
bool keys_match(const NameKey& a, const NameKey& b) {
  return a.length == b.length && equal_ignoring_ascii_case(a.bytes, b.bytes, a.length);
}

struct MatchCase {
  const char* what;
  std::string a;
  std::string b;
  bool match;
};

TEST(KeysMatch, FoldsOnlyAsciiLetters) {
  const MatchCase cases[] = {
      {"same bytes", "John Smith", "John Smith", true},
      {"letters in any case", "JOHN smith", "john SMITH", true},
      {"every letter a to z", "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
      {"neighbours of the letters are not folded", "@[`{", "`{@[", false},
      {"0x80 and up compared as they are", "\xc9t\xe9", "\xe9T\xc9", false},
      {"high bytes equal", "\xc9t\xe9", "\xc9T\xe9", true},
      {"blank is not tab", "a b", "a\tb", false},
      {"NUL is data", std::string("a\0b", 3), std::string("a\0B", 3), true},
      {"NUL differs from blank", std::string("a\0b", 3), "a b", false},
      {"lengths differ", "abc", "abc ", false},
      {"both empty", "", "", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(keys_match(key_of(c.a), key_of(c.b)), c.match) << c.what;
    EXPECT_EQ(keys_match(key_of(c.b), key_of(c.a)), c.match) << c.what << " (reversed)";
  }
}

}  // namespace
