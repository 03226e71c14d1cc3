#include "datafiles/user_file.h"

#include "datafiles/line_block.h"
#include "datafiles/user_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fault_host.h"
#include "line_by_line.h"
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

// The pieces the reader delivers for a line of text: 127 characters at most.
std::vector<LinePiece> pieces_of(const std::string& line) {
  std::vector<LinePiece> pieces;
  for (std::size_t at = 0; at < line.size();) {
    LinePiece piece;
    piece.length = line.size() - at < sizeof piece.text ? line.size() - at : sizeof piece.text;
    std::memcpy(piece.text, line.data() + at, piece.length);
    at += piece.length;
    piece.ends_line = at == line.size();
    pieces.push_back(piece);
  }
  return pieces;
}

LineBlock block;

// A bank line with the given first 35 characters: a data column after a
// full key, nothing after a shorter one.
std::string line_of(const std::string& key) { return key.size() == NAME_KEY_LENGTH ? key + " data\n" : key; }

NameKey first_key(const std::string& line) { return key_of(line.substr(0, NAME_KEY_LENGTH)); }

// The ways the tool answers bank lines from the user file at `path`: from
// the table of the users' keys, and by blocks of at most `block_lines`, each
// a scan of the file.  The model asks line by line.
std::vector<LineAnswer> answers_from_keys(const std::string& path, const std::vector<std::string>& lines) {
  const auto users = std::make_unique<UserFile>();
  EXPECT_TRUE(users->open(path.c_str()).ok());
  UserKeys keys;
  EXPECT_TRUE(keys.clear(std::filesystem::file_size(path) / USER_RECORD_SIZE));
  const KeysRead read = users->read_keys(&keys);
  EXPECT_NE(read, KeysRead::TOO_MANY);
  std::vector<LineAnswer> answers;
  for (const std::string& line : lines) {
    const NameKey key = first_key(line);
    const KeyText text = text_of(key);
    bool found = false;
    keys.find(&text, 1, &found);
    answers.push_back(found ? LineAnswer::FOUND : read == KeysRead::PART ? LineAnswer::OPEN : LineAnswer::NOT_FOUND);
  }
  return answers;
}

std::vector<LineAnswer> answers_by_blocks(const std::string& path, const std::vector<std::string>& lines,
                                          std::size_t block_lines) {
  const auto users = std::make_unique<UserFile>();
  EXPECT_TRUE(users->open(path.c_str()).ok());
  std::vector<LinePiece> pieces;
  for (const std::string& line : lines) {
    for (const LinePiece& piece : pieces_of(line)) pieces.push_back(piece);
  }
  std::vector<LineAnswer> answers;
  for (std::size_t next = 0; next < pieces.size();) {
    block.clear(block_lines);
    while (next < pieces.size() && block.has_room()) block.add(pieces[next++]);
    (void)users->find_lines(&block);
    for (std::size_t i = 0; i < block.lines(); ++i) {
      EXPECT_EQ(std::string(block.text(i), block.length(i)), lines[answers.size()]);
      answers.push_back(block.answer(i));
    }
  }
  return answers;
}

std::vector<LineAnswer> answers_line_by_line(const std::string& path, const std::vector<std::string>& lines) {
  const auto users = std::make_unique<LineByLineUsers>();
  EXPECT_TRUE(users->open(path.c_str()));
  std::vector<LineAnswer> answers;
  for (const std::string& line : lines) {
    const UserLookup found = users->find_user(first_key(line));
    answers.push_back(found == UserLookup::FOUND       ? LineAnswer::FOUND
                      : found == UserLookup::NOT_FOUND ? LineAnswer::NOT_FOUND
                                                       : LineAnswer::OPEN);
  }
  users->close();
  return answers;
}

// Every way, blocks of one line, of three and of their most, must give
// `expected`.
void expect_answers(const std::string& path, const std::vector<std::string>& lines,
                    const std::vector<LineAnswer>& expected, const std::string& what) {
  EXPECT_EQ(answers_line_by_line(path, lines), expected) << what << ", line by line";
  EXPECT_EQ(answers_from_keys(path, lines), expected) << what << ", from the keys";
  for (std::size_t block_lines : {std::size_t{1}, std::size_t{3}, BLOCK_LINES}) {
    EXPECT_EQ(answers_by_blocks(path, lines, block_lines), expected) << what << ", blocks of " << block_lines;
  }
}

TEST(LookUp, Answers) {
  const std::string two = record("John Smith") + record("Mary Jones");
  const std::string long_a = std::string(35, 'n') + "alpha";
  const std::string long_b = std::string(35, 'n') + "beta";
  struct Case {
    const char* what;
    std::string file;
    std::string key;
    LineAnswer answer;
  } cases[] = {
      {"first record", two, padded("John Smith"), LineAnswer::FOUND},
      {"second record", two, padded("Mary Jones"), LineAnswer::FOUND},
      {"any mix of case", two, padded("mARY jONES"), LineAnswer::FOUND},
      {"tab in the filling", two, "Mary Jones\t" + std::string(24, ' '), LineAnswer::NOT_FOUND},
      {"other text before column 36", two, padded("Mary Jones x"), LineAnswer::NOT_FOUND},
      {"a key shorter than 35", two, "Mary Jones\n", LineAnswer::NOT_FOUND},
      {"absent", two, padded("Nobody"), LineAnswer::NOT_FOUND},
      {"only 35 characters count", record(long_a), long_b.substr(0, 35), LineAnswer::FOUND},
      {"high bytes as they are", record("\xc9mile"), padded("\xe9mile"), LineAnswer::NOT_FOUND},
      {"high bytes equal", record("\xc9mile"), padded("\xc9MILE"), LineAnswer::FOUND},
      {"empty name matches blanks", record("") + record("Ann"), std::string(35, ' '), LineAnswer::FOUND},
      {"blanks that end a name are its filling", record("Ann  "), padded("ANN"), LineAnswer::FOUND},
      {"duplicate records", record("Ann") + record("Ann"), padded("ANN"), LineAnswer::FOUND},
      {"short last piece ignored", two + record("Piece").substr(0, 459), padded("Piece"), LineAnswer::NOT_FOUND},
      {"short piece before the end counts", two + record("Piece"), padded("Piece"), LineAnswer::FOUND},
      {"file shorter than a record", record("Ann").substr(0, 100), padded("Ann"), LineAnswer::NOT_FOUND},
      {"one byte", "A", padded("A"), LineAnswer::NOT_FOUND},
      {"empty file", "", std::string(35, ' '), LineAnswer::NOT_FOUND},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    scratch.write("user.bbs", c.file);
    expect_answers(scratch.file("user.bbs"), {line_of(c.key)}, {c.answer}, c.what);
  }
}

class ManyUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two whole scan buffers and a part of a third.
    users_file = numbered_users(2 * PER_BUFFER + 10);
    for (std::size_t i :
         {std::size_t{0}, PER_BUFFER - 1, PER_BUFFER, 2 * PER_BUFFER - 1, 2 * PER_BUFFER, 2 * PER_BUFFER + 9}) {
      lines.push_back(line_of(padded("user " + std::to_string(i))));
    }
    lines.push_back(padded("USER 7") + std::string(400, 'x') + "\n");  // several pieces
    lines.push_back(line_of(padded("Nobody")));
    lines.push_back(line_of(padded("User 7")));  // the same key twice in a block
    lines.push_back("short\n");                  // a key no user's can match
    lines.push_back(padded("User 99999"));       // the last line, without LF
    scratch.write("user.bbs", users_file);
  }

  static constexpr std::size_t PER_BUFFER = USER_SCAN_BUFFER_SIZE / USER_RECORD_SIZE;
  ScratchDir scratch;
  std::string users_file;
  std::vector<std::string> lines;
};

TEST_F(ManyUsers, RecordsOnEitherSideOfEveryReadBoundary) {
  std::vector<LineAnswer> expected(lines.size(), LineAnswer::FOUND);
  expected[7] = expected[9] = expected[10] = LineAnswer::NOT_FOUND;
  expect_answers(scratch.file("user.bbs"), lines, expected, "numbered users");
}

// A user file whose read fails after `whole_buffers` buffers: per line, a
// rescan fails unless its user lies in those buffers, as the part read
// before the failure alone tells.
TEST_F(ManyUsers, FileFailingPartWayLeavesOpenTheLinesARescanWouldFailAt) {
  for (std::size_t whole_buffers : {0, 1, 2}) {
    const std::string what = std::to_string(whole_buffers) + " buffers read";
    scratch.write("part.bbs", users_file.substr(0, whole_buffers * USER_SCAN_BUFFER_SIZE));
    std::vector<LineAnswer> expected = answers_line_by_line(scratch.file("part.bbs"), lines);
    for (LineAnswer& answer : expected) answer = answer == LineAnswer::FOUND ? answer : LineAnswer::OPEN;
    FaultPlan plan;
    plan.fail_kind = "file_read";
    plan.fail_at = static_cast<long>(whole_buffers) + 1;
    install_fault_host(plan);
    EXPECT_EQ(answers_from_keys(scratch.file("user.bbs"), lines), expected) << what << ", from the keys";
    install_fault_host(plan);
    EXPECT_EQ(answers_by_blocks(scratch.file("user.bbs"), lines, BLOCK_LINES), expected) << what << ", by a block";
    remove_fault_host();
  }
}

TEST_F(ManyUsers, FileThatCannotBeRepositionedLeavesEveryLineOpen) {
  const std::vector<LineAnswer> expected(lines.size(), LineAnswer::OPEN);
  FaultPlan plan;
  plan.fail_kind = "file_rewind";
  plan.fail_at = 1;
  install_fault_host(plan);
  EXPECT_EQ(answers_from_keys(scratch.file("user.bbs"), lines), expected) << "from the keys";
  install_fault_host(plan);
  EXPECT_EQ(answers_by_blocks(scratch.file("user.bbs"), lines, BLOCK_LINES), expected) << "by a block";
  remove_fault_host();
}

TEST_F(ManyUsers, MoreUsersThanTheTableWasSizedForAreTooMany) {
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
  UserKeys keys;
  ASSERT_TRUE(keys.clear(10));
  EXPECT_EQ(users->read_keys(&keys), KeysRead::TOO_MANY);
}

TEST(LookUp, AgreesWithTheKeyRuleOnEveryRecord) {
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
  std::vector<std::string> lines;
  std::vector<LineAnswer> expected;
  for (int i = 0; i < 3000; ++i) {
    std::string key_bytes(NAME_KEY_LENGTH, ' ');
    const std::size_t named = next() % 4;
    for (std::size_t j = 0; j < named; ++j) key_bytes[j] = alphabet[next() % 8];
    const NameKey key = key_of(key_bytes);
    bool found = false;
    for (std::size_t r = 0; r < file.size() / USER_RECORD_SIZE && !found; ++r) {
      const NameKey user = user_key(file.data() + r * USER_RECORD_SIZE);
      found = key.length == user.length && equal_ignoring_ascii_case(key.bytes, user.bytes, key.length);
    }
    lines.push_back(line_of(key_bytes));
    expected.push_back(found ? LineAnswer::FOUND : LineAnswer::NOT_FOUND);
  }
  ScratchDir scratch;
  scratch.write("user.bbs", file);
  expect_answers(scratch.file("user.bbs"), lines, expected, "names of few bytes");
}

// Every one-byte name against a line naming every byte: only the letters
// a to z and A to Z meet their other case; the C library's "C" locale, which
// knows no other letters, is the judge.
TEST(LookUp, FoldsOnlyTheLettersAToZ) {
  ScratchDir scratch;
  std::vector<std::string> lines;
  for (int byte = 0; byte < 256; ++byte) lines.push_back(line_of(padded(std::string(1, static_cast<char>(byte)))));
  for (int named = 1; named < 256; ++named) {
    scratch.write("user.bbs", record(std::string(1, static_cast<char>(named))));
    std::vector<LineAnswer> expected;
    for (int byte = 0; byte < 256; ++byte) {
      const bool same = named == byte || std::toupper(named) == std::toupper(byte);
      expected.push_back(same ? LineAnswer::FOUND : LineAnswer::NOT_FOUND);
    }
    const std::string what = "a user named " + std::to_string(named);
    EXPECT_EQ(answers_from_keys(scratch.file("user.bbs"), lines), expected) << what << ", from the keys";
    EXPECT_EQ(answers_by_blocks(scratch.file("user.bbs"), lines, BLOCK_LINES), expected) << what << ", by a block";
  }
}

TEST_F(ManyUsers, BlockEndsInsideALineLongerThanItsText) {
  const std::vector<LinePiece> start = pieces_of(padded("User 3") + std::string(200, 'y'));
  // Its second piece over and over, never the last.
  LinePiece piece = start[1];
  piece.ends_line = false;
  block.clear();
  block.add(start[0]);
  std::size_t held = block.length(0);
  while (block.has_room()) {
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
}

// The host's cause stays with the file that could not be read, whichever
// way it was read.
TEST(UserFileRead, FailureKeepsItsCause) {
  ScratchDir scratch;
  scratch.write("user.bbs", record("Ann"));
  const auto users = std::make_unique<UserFile>();
  FaultPlan plan;
  plan.fail_kind = "file_read";
  plan.fail_at = 1;
  ASSERT_TRUE(users->open(scratch.file("user.bbs").c_str()).ok());
  UserKeys keys;
  ASSERT_TRUE(keys.clear(1));
  install_fault_host(plan);
  EXPECT_EQ(users->read_keys(&keys), KeysRead::PART);
  remove_fault_host();
  EXPECT_EQ(users->failure().error, EIO);
  block.clear();
  for (const LinePiece& piece : pieces_of(line_of(padded("Ann")))) block.add(piece);
  install_fault_host(plan);
  EXPECT_EQ(users->find_lines(&block).error, EIO);
  remove_fault_host();
  EXPECT_EQ(block.answer(0), LineAnswer::OPEN);
}

TEST(UserFileOpen, MissingFileFails) {
  ScratchDir scratch;
  const auto users = std::make_unique<UserFile>();
  EXPECT_FALSE(users->open(scratch.file("user.bbs").c_str()).ok());
}

}  // namespace
