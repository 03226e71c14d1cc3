#include "platform/command_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandTailWords, CountsAsDosHandsTheTailOver) {
  struct Case {
    std::string tail;  // as it stands after the count byte, its CR included
    int words;
  } cases[] = {
      {"\r", 0},
      {" \r", 0},
      {" \t  \t\r", 0},
      {" ?\r", 1},
      {" /?\r", 1},
      {" a b\r", 2},
      {"a\tb\r", 2},
      {" a  b \r", 2},
      // The shell takes out a redirection and leaves the blanks around it.
      {" a  b\r", 2},
      {" \"\"\r", 0},
      {" \"\" \"\"\r", 0},
      {" \"\"\"\"\r", 0},
      {" \"\" x\r", 1},
      {" \" \"\r", 1},
      {" \"\t\"\r", 1},
      {" \"a b\"\r", 1},
      {" \"a b\" c\r", 2},
      {" a\"\"b\r", 1},
      {" a\" \"b c\r", 2},
      {" \"\"a\r", 1},
      {" \"a\r", 1},
      {" \"\r", 0},
      {" \" a b\r", 1},
      {" a\rb\r", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::command_tail_words(c.tail.data(), c.tail.size()), c.words) << '[' << c.tail << ']';
  }
}

// The count byte, not the CR, bounds what is read: DOS may give the full
// 127 bytes with no CR within them.
TEST(CommandTailWords, StopsAtTheCount) {
  const std::string tail = " a b c";
  EXPECT_EQ(platform::command_tail_words(tail.data(), 0), 0);
  EXPECT_EQ(platform::command_tail_words(tail.data(), 2), 1);
  EXPECT_EQ(platform::command_tail_words(tail.data(), 4), 2);
  EXPECT_EQ(platform::command_tail_words(tail.data(), tail.size()), 3);
}

}  // namespace
