#include "datafiles/user_file.h"

#include "datafiles/line_block.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fault_host.h"
#include "scratch.h"

namespace {

// A record with `name` and its NUL at the start and the rest filled with
// bytes that are neither NUL nor blank, so that a key built from the wrong
// bytes shows.
std::string record(const std::string& name) {
  std::string bytes = name;
  bytes += '\0';
  while (bytes.size() < USER_RECORD_SIZE) bytes += static_cast<char>('A' + bytes.size() % 26);
  bytes.resize(USER_RECORD_SIZE);
  return bytes;
}

// `count` records, each named "User" and its number.
std::string numbered_users(std::size_t count) {
  std::string file;
  for (std::size_t i = 0; i < count; ++i) file += record("User " + std::to_string(i));
  return file;
}

std::string padded(const std::string& name) { return name + std::string(NAME_KEY_LENGTH - name.size(), ' '); }

NameKey key_of(const std::string& bytes) {
  NameKey key;
  key.length = bytes.size();
  std::memcpy(key.bytes, bytes.data(), bytes.size());
  return key;
}

TEST(UserKey, NameBeforeItsNulPaddedWithBlanks) {
  struct Case {
    const char* what;
    std::string record;
    std::string key;
  } cases[] = {
      {"short name", record("John Smith"), padded("John Smith")},
      {"empty name", record(""), padded("")},
      {"35 characters", record(std::string(35, 'x')), std::string(35, 'x')},
      {"longer name cut at 35", record(std::string(34, 'x') + "yz"), std::string(34, 'x') + "y"},
      {"no NUL at all", std::string(USER_RECORD_SIZE, 'q'), std::string(35, 'q')},
  };
  for (const Case& c : cases) {
    NameKey key = user_key(c.record.data());
    EXPECT_EQ(std::string(key.bytes, key.length), c.key) << c.what;
  }
}

class FindUser : public ::testing::Test {
 protected:
  UserLookup find(const std::string& file_bytes, const std::string& key_bytes) {
    scratch.write("user.bbs", file_bytes);
    // The look-up buffer is large: off the stack, as in the tool.
    const auto users = std::make_unique<UserFile>();
    EXPECT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
    UserLookup first = users->find_user(key_of(key_bytes));
    // Every look-up starts again from the first record.
    UserLookup again = users->find_user(key_of(key_bytes));
    EXPECT_EQ(first, again);
    users->close();
    return first;
  }

  ScratchDir scratch;
};

TEST_F(FindUser, Answers) {
  const std::string two = record("John Smith") + record("Mary Jones");
  const std::string long_a = std::string(35, 'n') + "alpha";
  const std::string long_b = std::string(35, 'n') + "beta";
  struct Case {
    const char* what;
    std::string file;
    std::string key;
    UserLookup answer;
  } cases[] = {
      {"first record", two, padded("John Smith"), UserLookup::FOUND},
      {"second record", two, padded("Mary Jones"), UserLookup::FOUND},
      {"any mix of case", two, padded("mARY jONES"), UserLookup::FOUND},
      {"tab in the filling", two, "Mary Jones\t" + std::string(24, ' '), UserLookup::NOT_FOUND},
      {"other text before column 36", two, padded("Mary Jones x"), UserLookup::NOT_FOUND},
      {"a key shorter than 35", two, "Mary Jones\n", UserLookup::NOT_FOUND},
      {"absent", two, padded("Nobody"), UserLookup::NOT_FOUND},
      {"only 35 characters count", record(long_a), long_b.substr(0, 35), UserLookup::FOUND},
      {"high bytes as they are", record("\xc9mile"), padded("\xe9mile"), UserLookup::NOT_FOUND},
      {"high bytes equal", record("\xc9mile"), padded("\xc9MILE"), UserLookup::FOUND},
      {"empty name matches blanks", record("") + record("Ann"), std::string(35, ' '), UserLookup::FOUND},
      {"duplicate records", record("Ann") + record("Ann"), padded("ANN"), UserLookup::FOUND},
      {"short last piece ignored", two + record("Piece").substr(0, 459), padded("Piece"), UserLookup::NOT_FOUND},
      {"short piece before the end counts", two + record("Piece"), padded("Piece"), UserLookup::FOUND},
      {"file shorter than a record", record("Ann").substr(0, 100), padded("Ann"), UserLookup::NOT_FOUND},
      {"one byte", "A", padded("A"), UserLookup::NOT_FOUND},
      {"empty file", "", std::string(35, ' '), UserLookup::NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.file, c.key), c.answer) << c.what;
}

TEST_F(FindUser, RecordsOnEitherSideOfEveryReadBoundary) {
  // Two whole buffers and a part of a third, each name its own number.
  const std::size_t per_buffer = USER_SCAN_BUFFER_SIZE / USER_RECORD_SIZE;
  const std::size_t count = 2 * per_buffer + 10;
  scratch.write("user.bbs", numbered_users(count));
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
  for (std::size_t i : {std::size_t{0}, per_buffer - 1, per_buffer, 2 * per_buffer - 1, 2 * per_buffer, count - 1}) {
    EXPECT_EQ(users->find_user(key_of(padded("user " + std::to_string(i)))), UserLookup::FOUND) << i;
  }
  EXPECT_EQ(users->find_user(key_of(padded("User " + std::to_string(count)))), UserLookup::NOT_FOUND);
  users->close();
}

TEST_F(FindUser, AgreesWithTheKeyRuleOnEveryRecord) {
  // Names made of few bytes, so that many of them nearly match.
  const char alphabet[] = {'a', 'A', 'b', ' ', '\0', '\t', '\xe1', '\xc1'};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  std::string file;
  for (int i = 0; i < 300; ++i) {
    std::string bytes(USER_RECORD_SIZE, 'z');
    for (std::size_t j = 0; j < 38; ++j) bytes[j] = alphabet[next() % 8];
    file += bytes;
  }
  scratch.write("user.bbs", file);
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
  for (int i = 0; i < 3000; ++i) {
    std::string key_bytes(NAME_KEY_LENGTH, ' ');
    const std::size_t named = next() % 4;
    for (std::size_t j = 0; j < named; ++j) key_bytes[j] = alphabet[next() % 8];
    NameKey key = key_of(key_bytes);
    bool expected = false;
    for (std::size_t r = 0; r < file.size() / USER_RECORD_SIZE && !expected; ++r) {
      const NameKey user = user_key(file.data() + r * USER_RECORD_SIZE);
      expected = key.length == user.length && equal_ignoring_ascii_case(key.bytes, user.bytes, key.length);
    }
    ASSERT_EQ(users->find_user(key), expected ? UserLookup::FOUND : UserLookup::NOT_FOUND) << i;
  }
  users->close();
}

TEST_F(FindUser, UnreadableFileIsAFailureNotAnEmptyFile) {
  scratch.write("user.bbs", record("Ann"));
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
  FaultPlan plan;
  plan.fail_kind = "file_read";
  plan.fail_at = 1;
  install_fault_host(plan);
  EXPECT_EQ(users->find_user(key_of(padded("Ann"))), UserLookup::READ_FAILED);
  remove_fault_host();
  EXPECT_EQ(users->failure().error, EIO);
}

TEST(UserFileOpen, MissingFileFails) {
  ScratchDir scratch;
  const auto users = std::make_unique<UserFile>();
  EXPECT_FALSE(users->open(scratch.file("user.bbs").c_str()).ok());
}

// The pieces the reader delivers for a line of text: 127 characters at most.
std::vector<BankLine> pieces_of(const std::string& line) {
  std::vector<BankLine> pieces;
  for (std::size_t at = 0; at < line.size();) {
    BankLine piece;
    piece.length = line.size() - at < sizeof piece.text ? line.size() - at : sizeof piece.text;
    std::memcpy(piece.text, line.data() + at, piece.length);
    at += piece.length;
    piece.ends_line = at == line.size();
    pieces.push_back(piece);
  }
  return pieces;
}

LineBlock block;

class FindLines : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two whole scan buffers and a part of a third.
    const std::size_t per_buffer = USER_SCAN_BUFFER_SIZE / USER_RECORD_SIZE;
    users_file = numbered_users(2 * per_buffer + 10);
    for (std::size_t i : {std::size_t{0}, per_buffer - 1, per_buffer, 2 * per_buffer, 2 * per_buffer + 9}) {
      lines.push_back(padded("user " + std::to_string(i)) + " data\n");
    }
    lines.push_back(padded("USER 7") + std::string(400, 'x') + "\n");  // several pieces
    lines.push_back(padded("Nobody") + "\n");
    lines.push_back(padded("User 7") + "\n");  // the same key twice in a block
    lines.push_back("short\n");                // a key no user's can match
    lines.push_back(padded("User 99999"));     // the last line, without LF
    scratch.write("user.bbs", users_file);
  }

  // Looks the lines up in blocks of at most `line_limit`, as the sweep
  // fills them, and gives each line's answer.
  std::vector<LineAnswer> answers(UserFile* users, std::size_t line_limit) {
    std::vector<LineAnswer> got;
    std::vector<BankLine> pieces;
    for (const std::string& line : lines) {
      for (const BankLine& piece : pieces_of(line)) pieces.push_back(piece);
    }
    for (std::size_t next = 0; next < pieces.size();) {
      block.clear();
      while (next < pieces.size() && block.has_room(line_limit)) block.add(pieces[next++]);
      (void)users->find_lines(&block);
      for (std::size_t i = 0; i < block.lines(); ++i) {
        EXPECT_EQ(std::string(block.text(i), block.length(i)), lines[got.size()]);
        got.push_back(block.answer(i));
      }
    }
    return got;
  }

  ScratchDir scratch;
  std::string users_file;
  std::vector<std::string> lines;
};

// Every one-byte name against a line naming every byte: only the letters
// a to z and A to Z meet their other case; the C library's "C" locale, which
// knows no other letters, is the judge.
TEST(BlockLookUp, FoldsOnlyTheLettersAToZ) {
  ScratchDir scratch;
  const auto users = std::make_unique<UserFile>();
  for (int named = 1; named < 256; ++named) {
    scratch.write("user.bbs", record(std::string(1, static_cast<char>(named))));
    ASSERT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
    block.clear();
    for (int byte = 0; byte < 256; ++byte) {
      for (const BankLine& piece : pieces_of(padded(std::string(1, static_cast<char>(byte))) + "data\n")) {
        block.add(piece);
      }
    }
    (void)users->find_lines(&block);
    for (int byte = 0; byte < 256; ++byte) {
      const bool same = named == byte || std::toupper(named) == std::toupper(byte);
      EXPECT_EQ(block.answer(static_cast<std::size_t>(byte)), same ? LineAnswer::FOUND : LineAnswer::NOT_FOUND)
          << named << " against " << byte;
    }
    users->close();
  }
}

TEST_F(FindLines, AnswerAsFindUserDoesLineByLine) {
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
  std::vector<LineAnswer> expected;
  for (const std::string& line : lines) {
    expected.push_back(users->find_user(key_of(line.substr(0, NAME_KEY_LENGTH))) == UserLookup::FOUND
                           ? LineAnswer::FOUND
                           : LineAnswer::NOT_FOUND);
  }
  for (std::size_t line_limit : {std::size_t{1}, std::size_t{3}, BLOCK_LINES}) {
    EXPECT_EQ(answers(users.get(), line_limit), expected) << line_limit;
  }
  EXPECT_EQ(expected[5], LineAnswer::FOUND);
  EXPECT_EQ(expected[6], LineAnswer::NOT_FOUND);
  users->close();
}

TEST_F(FindLines, BlockEndsInsideALineLongerThanItsText) {
  const std::vector<BankLine> start = pieces_of(padded("User 3") + std::string(200, 'y'));
  // Its second piece over and over, never the last.
  BankLine piece = start[1];
  piece.ends_line = false;
  block.clear();
  block.add(start[0]);
  std::size_t held = block.length(0);
  while (block.has_room(BLOCK_LINES)) {
    block.add(piece);
    held += piece.length;
  }
  EXPECT_EQ(block.lines(), 1u);
  EXPECT_FALSE(block.last_line_whole());
  EXPECT_EQ(block.length(0), held);
  EXPECT_GT(held + sizeof piece.text, BLOCK_TEXT_SIZE);
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
  EXPECT_TRUE(users->find_lines(&block).ok());
  EXPECT_EQ(block.answer(0), LineAnswer::FOUND);
  users->close();
}

// A scan whose read fails after `whole_buffers` buffers, the way find_lines
// stops: what was marked stands, the rest stays open.  Per line, a rescan
// fails unless its user lies in those buffers.
TEST_F(FindLines, ScanFailingPartWayLeavesOpenTheLinesARescanWouldFailAt) {
  for (std::size_t whole_buffers : {0, 1, 2}) {
    block.clear();
    for (const std::string& line : lines) {
      for (const BankLine& piece : pieces_of(line)) block.add(piece);
    }
    const std::size_t read = whole_buffers * USER_SCAN_BUFFER_SIZE;
    for (std::size_t at = 0; at < read; at += USER_SCAN_BUFFER_SIZE) {
      (void)block.mark_records(users_file.data() + at, USER_SCAN_BUFFER_SIZE);
    }
    // The part that was read, alone, tells which rescans would find their user.
    scratch.write("part.bbs", users_file.substr(0, read));
    const auto part = std::make_unique<UserFile>();
    ASSERT_TRUE(part->open(scratch.file("part.bbs").c_str()).ok());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool found = part->find_user(block.key(i)) == UserLookup::FOUND;
      EXPECT_EQ(block.answer(i), found ? LineAnswer::FOUND : LineAnswer::OPEN) << whole_buffers << " " << lines[i];
    }
    part->close();
  }
}

TEST_F(FindLines, UnreadableFileLeavesEveryLineOpen) {
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
  block.clear();
  for (const BankLine& piece : pieces_of(lines[0])) block.add(piece);
  FaultPlan plan;
  plan.fail_kind = "file_read";
  plan.fail_at = 1;
  install_fault_host(plan);
  EXPECT_EQ(users->find_lines(&block).error, EIO);
  remove_fault_host();
  EXPECT_EQ(block.answer(0), LineAnswer::OPEN);
}

}  // namespace
