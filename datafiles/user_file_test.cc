#include "datafiles/user_file.h"

#include "datafiles/line_block.h"
#include "datafiles/user_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "line_by_line.h"
#include "memory_host.h"

namespace {

TEST(UserKey, NameBeforeItsNulPaddedWithBlanks) {
  struct Case {
    const char* what;
    std::string record;
    std::string key;
  } cases[] = {
      {"short name", user_record("John Smith"), key("John Smith")},
      {"empty name", user_record(""), key("")},
      {"35 characters", user_record(std::string(35, 'x')), std::string(35, 'x')},
      {"longer name cut at 35", user_record(std::string(34, 'x') + "yz"), std::string(34, 'x') + "y"},
      {"no NUL at all", std::string(USER_RECORD_SIZE, 'q'), std::string(35, 'q')},
  };
  for (const Case& c : cases) {
    NameKey key = user_key(c.record.data());
    EXPECT_EQ(std::string(key.bytes, key.length), c.key) << c.what;
    // The look-ups' own keys, made in whole words, a batch in one call.
    const std::string records = c.record + c.record;
    UserName names[2];
    make_user_names(records.data(), 2, names);
    for (const UserName& name : names) {
      EXPECT_EQ(std::string(name.words, NAME_KEY_LENGTH), c.key) << c.what << ", in words";
      EXPECT_EQ(name.length, c.key.find_last_not_of(' ') + 1) << c.what << ", its length";
    }
  }
}

LineBlock block;

// A bank line with the given first 35 characters: a data column after a
// full key, nothing after a shorter one.
std::string line_of(const std::string& key) { return key.size() == NAME_KEY_LENGTH ? key + " data\n" : key; }

NameKey first_key(const std::string& line) { return name_key(line.substr(0, NAME_KEY_LENGTH)); }

// Sets found[i] for each line whose key `keys` hold, looked up in batches,
// as a sweep asks: a batch's look-ups overlap.
void find_lines(const UserKeys& keys, const std::vector<std::string>& lines, std::vector<bool>* found) {
  for (std::size_t at = 0; at < lines.size(); at += LOOK_UP_BATCH) {
    const std::size_t count = std::min(LOOK_UP_BATCH, lines.size() - at);
    NameKey line_keys[LOOK_UP_BATCH];
    KeyText texts[LOOK_UP_BATCH];
    bool batch[LOOK_UP_BATCH];
    for (std::size_t i = 0; i < count; ++i) {
      line_keys[i] = first_key(lines[at + i]);
      texts[i] = KeyText{line_keys[i].bytes, line_keys[i].length};
    }
    keys.find(texts, count, batch);
    for (std::size_t i = 0; i < count; ++i) (*found)[at + i] = (*found)[at + i] || batch[i];
  }
}

// The ways the tool answers bank lines from the user file `name`: from the
// table of the users' keys, `part_records` a part (as many more as names
// given twice leave room for) or else all at once where they fit the
// ceiling, and by blocks of at most `block_lines`, each a scan of the file.
// The model asks line by line.  `*ended`, where given, takes how the
// reading that left lines open ended: OK where none did.
std::vector<LineAnswer> answers_from_keys(const std::string& name, const std::vector<std::string>& lines,
                                          std::uint64_t part_records = 0, platform::Status* ended = nullptr) {
  const auto users = std::make_unique<UserFile>();
  EXPECT_TRUE(users->open(name.c_str()).ok());
  std::uint64_t bytes = 0;
  EXPECT_TRUE(platform::file_size(users->file(), &bytes).ok());
  const std::uint64_t records = bytes / USER_RECORD_SIZE;
  const bool at_once = part_records == 0 && UserKeys::fits(records);
  if (part_records == 0) part_records = at_once ? records : UserKeys::most_records();
  UserKeys keys;
  std::vector<bool> found(lines.size(), false);
  KeysRead read = KeysRead::TOO_MANY;
  platform::Status status;
  for (std::uint64_t first = 0;; first += keys.records_taken()) {
    if (!keys.reserve(part_records)) {
      ADD_FAILURE() << "no table for " << part_records << " users";
      return {};
    }
    status = users->read_keys(keys.sink(), first, &read);
    // A reading fails exactly where it leaves lines open.
    EXPECT_EQ(status.ok(), read != KeysRead::PART) << "part from record " << first;
    find_lines(keys, lines, &found);
    if (read != KeysRead::TOO_MANY) break;
    EXPECT_FALSE(at_once) << "the table filled before the file ended";
    if (keys.records_taken() == 0 || at_once) return {};
  }
  if (ended != nullptr) *ended = status;
  std::vector<LineAnswer> answers;
  for (bool line_found : found) {
    answers.push_back(line_found               ? LineAnswer::FOUND
                      : read == KeysRead::PART ? LineAnswer::OPEN
                                               : LineAnswer::NOT_FOUND);
  }
  return answers;
}

// `*ended`, where given, takes the first failed scan's Status: OK where
// none failed.
std::vector<LineAnswer> answers_by_blocks(const std::string& name, const std::vector<std::string>& lines,
                                          std::size_t block_lines, platform::Status* ended = nullptr) {
  const auto users = std::make_unique<UserFile>();
  EXPECT_TRUE(users->open(name.c_str()).ok());
  std::vector<BankLine> pieces;
  for (const std::string& line : lines) {
    for (const BankLine& piece : line_pieces(line)) pieces.push_back(piece);
  }
  std::vector<LineAnswer> answers;
  platform::Status first_failure;
  for (std::size_t next = 0; next < pieces.size();) {
    block.reserve(LOOK_UP_CEILING, block_lines);
    while (next < pieces.size() && block.has_room()) block.add(pieces[next++]);
    const platform::Status scanned = users->find_lines(block.sink());
    bool open = false;
    for (std::size_t i = 0; i < block.lines(); ++i) {
      EXPECT_EQ(std::string(block.text(i), block.length(i)), lines[answers.size()]);
      answers.push_back(block.answer(i));
      open = open || answers.back() == LineAnswer::OPEN;
    }
    // A scan fails exactly where it leaves lines open.
    EXPECT_EQ(scanned.ok(), !open) << "block ending at line " << answers.size();
    if (first_failure.ok()) first_failure = scanned;
  }
  if (ended != nullptr) *ended = first_failure;
  return answers;
}

std::vector<LineAnswer> answers_line_by_line(const std::string& name, const std::vector<std::string>& lines) {
  const auto users = std::make_unique<LineByLineUsers>();
  EXPECT_TRUE(users->open(name.c_str()));
  std::vector<LineAnswer> answers;
  for (const std::string& line : lines) {
    const UserLookUp found = users->find_user(first_key(line));
    answers.push_back(found == UserLookUp::FOUND       ? LineAnswer::FOUND
                      : found == UserLookUp::NOT_FOUND ? LineAnswer::NOT_FOUND
                                                       : LineAnswer::OPEN);
  }
  users->close();
  return answers;
}

// Every way, blocks of one line, of three and of their most, must give
// `expected`.
void expect_answers(const std::string& name, const std::vector<std::string>& lines,
                    const std::vector<LineAnswer>& expected, const std::string& what) {
  EXPECT_EQ(answers_line_by_line(name, lines), expected) << what << ", line by line";
  EXPECT_EQ(answers_from_keys(name, lines), expected) << what << ", from the keys";
  // Parts that end within a buffer, with one, and past one, where the file
  // has more records than a part: a part of them all is the keys at once.
  std::uint64_t records = 0;
  platform::File file;
  EXPECT_TRUE(platform::file_open_read(name.c_str(), &file).ok());
  EXPECT_TRUE(platform::file_size(file, &records).ok());
  (void)platform::file_close(file);
  records /= USER_RECORD_SIZE;
  constexpr std::uint64_t PER_BUFFER = USER_SCAN_BUFFER_SIZE / USER_RECORD_SIZE;
  for (std::uint64_t part : {std::uint64_t{7}, PER_BUFFER, PER_BUFFER + 1}) {
    if (part >= records) continue;
    EXPECT_EQ(answers_from_keys(name, lines, part), expected) << what << ", from keys in parts of " << part;
  }
  for (std::size_t block_lines : {std::size_t{1}, std::size_t{3}, BLOCK_LINES}) {
    EXPECT_EQ(answers_by_blocks(name, lines, block_lines), expected) << what << ", blocks of " << block_lines;
  }
}

TEST(LookUp, Answers) {
  const std::string two = user_record("John Smith") + user_record("Mary Jones");
  const std::string long_a = std::string(35, 'n') + "alpha";
  const std::string long_b = std::string(35, 'n') + "beta";
  const std::string high = user_record("\xc9mile \xd8stb\xf8 \x80\xff");
  struct Case {
    const char* what;
    std::string file;
    std::string key;
    LineAnswer answer;
  } cases[] = {
      {"first record", two, key("John Smith"), LineAnswer::FOUND},
      {"second record", two, key("Mary Jones"), LineAnswer::FOUND},
      {"any mix of case", two, key("mARY jONES"), LineAnswer::FOUND},
      {"tab in the filling", two, "Mary Jones\t" + std::string(24, ' '), LineAnswer::NOT_FOUND},
      {"other text before column 36", two, key("Mary Jones x"), LineAnswer::NOT_FOUND},
      {"a key shorter than 35", two, "Mary Jones\n", LineAnswer::NOT_FOUND},
      {"absent", two, key("Nobody"), LineAnswer::NOT_FOUND},
      {"only 35 characters count", user_record(long_a), long_b.substr(0, 35), LineAnswer::FOUND},
      {"high bytes as they are", high, key("\xe9mile \xf8stb\xd8 \x80\xff"), LineAnswer::NOT_FOUND},
      {"high bytes equal", high, key("\xc9MILE \xd8STB\xf8 \x80\xff"), LineAnswer::FOUND},
      {"empty name matches blanks", user_record("") + user_record("Ann"), std::string(35, ' '), LineAnswer::FOUND},
      {"blanks that end a name are its filling", user_record("Ann  "), key("ANN"), LineAnswer::FOUND},
      {"duplicate records", user_record("Ann") + user_record("Ann"), key("ANN"), LineAnswer::FOUND},
      {"short last piece ignored", two + user_record("Piece").substr(0, USER_RECORD_SIZE - 1), key("Piece"),
       LineAnswer::NOT_FOUND},
      {"short piece before the end counts", two + user_record("Piece"), key("Piece"), LineAnswer::FOUND},
      {"file shorter than a record", user_record("Ann").substr(0, 100), key("Ann"), LineAnswer::NOT_FOUND},
      {"one byte", "A", key("A"), LineAnswer::NOT_FOUND},
      {"empty file", "", std::string(35, ' '), LineAnswer::NOT_FOUND},
  };
  MemoryHost host;
  for (const Case& c : cases) {
    host.write("user.bbs", c.file);
    expect_answers("user.bbs", {line_of(c.key)}, {c.answer}, c.what);
  }
}

class ManyUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two whole scan buffers and a part of a third.
    users_file = numbered_users(2 * PER_BUFFER + 10);
    for (std::size_t i :
         {std::size_t{0}, PER_BUFFER - 1, PER_BUFFER, 2 * PER_BUFFER - 1, 2 * PER_BUFFER, 2 * PER_BUFFER + 9}) {
      lines.push_back(line_of(key("user " + std::to_string(i))));
    }
    lines.push_back(key("USER 7") + std::string(400, 'x') + "\n");  // several pieces
    lines.push_back(line_of(key("Nobody")));
    lines.push_back(line_of(key("User 7")));  // the same key twice in a block
    lines.push_back("short\n");               // a key no user's can match
    lines.push_back(key("User 99999"));       // the last line, without LF
    host.write("user.bbs", users_file);
  }

  // The `after`th call of `call` on the user file from now fails, and only
  // that one.
  void fail_on_user_file(const char* call, long after = 1) {
    host.fail(call, host.calls(call, "user.bbs") + after, "user.bbs");
  }

  static constexpr std::size_t PER_BUFFER = USER_SCAN_BUFFER_SIZE / USER_RECORD_SIZE;
  MemoryHost host;
  std::string users_file;
  std::vector<std::string> lines;
};

TEST_F(ManyUsers, RecordsOnEitherSideOfEveryReadBoundary) {
  std::vector<LineAnswer> expected(lines.size(), LineAnswer::FOUND);
  expected[7] = expected[9] = expected[10] = LineAnswer::NOT_FOUND;
  expect_answers("user.bbs", lines, expected, "numbered users");
}

// A user file whose read fails after `whole_buffers` buffers: per line, a
// rescan fails unless its user lies in those buffers, as the part read
// before the failure alone tells.  The failure tells the offset of that
// read, and the host's cause.
TEST_F(ManyUsers, FileFailingPartWayLeavesOpenTheLinesARescanWouldFailAt) {
  for (std::size_t whole_buffers : {0, 1, 2}) {
    const std::string what = std::to_string(whole_buffers) + " buffers read";
    host.write("part.bbs", users_file.substr(0, whole_buffers * USER_SCAN_BUFFER_SIZE));
    std::vector<LineAnswer> expected = answers_line_by_line("part.bbs", lines);
    for (LineAnswer& answer : expected) answer = answer == LineAnswer::FOUND ? answer : LineAnswer::OPEN;
    const long failing_read = static_cast<long>(whole_buffers) + 1;
    const std::uint64_t stopped_at = whole_buffers * USER_SCAN_BUFFER_SIZE;
    platform::Status ended;
    fail_on_user_file("file_read", failing_read);
    EXPECT_EQ(answers_from_keys("user.bbs", lines, 0, &ended), expected) << what << ", from the keys";
    EXPECT_EQ(ended.error, EIO) << what << ", from the keys";
    EXPECT_EQ(ended.stopped_at, stopped_at) << what << ", from the keys";
    // Read on part after part, the file fails at the same read.
    fail_on_user_file("file_read", failing_read);
    EXPECT_EQ(answers_from_keys("user.bbs", lines, 7, &ended), expected) << what << ", from keys in parts";
    EXPECT_EQ(ended.error, EIO) << what << ", from keys in parts";
    EXPECT_EQ(ended.stopped_at, stopped_at) << what << ", from keys in parts";
    fail_on_user_file("file_read", failing_read);
    EXPECT_EQ(answers_by_blocks("user.bbs", lines, BLOCK_LINES, &ended), expected) << what << ", by a block";
    EXPECT_EQ(ended.error, EIO) << what << ", by a block";
    EXPECT_EQ(ended.stopped_at, stopped_at) << what << ", by a block";
  }
}

// A user file cut short under the run ends before the size it had when
// opened: the read that ends short of it fails, as a failed read would, so
// the lines a rescan would have failed at, those whose users are not in the
// buffers read whole before it, are left open, whichever way the file is
// read.  Its end would otherwise pass for the last of the users, and purge
// the rest.
TEST_F(ManyUsers, FileCutShortLeavesOpenTheLinesARescanWouldFailAt) {
  struct Case {
    std::size_t whole_buffers;  // before the cut
    std::size_t past;           // bytes of the next buffer left
  } cases[] = {{0, 3 * USER_RECORD_SIZE + 7}, {1, 0}, {1, USER_RECORD_SIZE}, {2, 3 * USER_RECORD_SIZE + 7}};
  for (const Case& c : cases) {
    const std::size_t size = c.whole_buffers * USER_SCAN_BUFFER_SIZE + c.past;
    const std::string what = "cut to " + std::to_string(size) + " bytes";
    host.write("part.bbs", users_file.substr(0, c.whole_buffers * USER_SCAN_BUFFER_SIZE));
    std::vector<LineAnswer> expected = answers_line_by_line("part.bbs", lines);
    for (LineAnswer& answer : expected) answer = answer == LineAnswer::FOUND ? answer : LineAnswer::OPEN;
    // Cut as the first read begins, so that the size noted at open is the
    // whole file's.
    auto cut_before_the_next_read = [&] {
      host.write("user.bbs", users_file);
      host.truncate("file_read", host.calls("file_read", "user.bbs") + 1, "user.bbs", size);
    };
    // The read that ended short is the one that began after the whole buffers.
    const std::uint64_t stopped_at = c.whole_buffers * USER_SCAN_BUFFER_SIZE;
    platform::Status ended;
    cut_before_the_next_read();
    EXPECT_EQ(answers_from_keys("user.bbs", lines, 0, &ended), expected) << what << ", from the keys";
    EXPECT_EQ(ended.outcome, platform::Outcome::SHRANK) << what << ", from the keys";
    EXPECT_EQ(ended.stopped_at, stopped_at) << what << ", from the keys";
    cut_before_the_next_read();
    EXPECT_EQ(answers_from_keys("user.bbs", lines, 7, &ended), expected) << what << ", from keys in parts";
    EXPECT_EQ(ended.outcome, platform::Outcome::SHRANK) << what << ", from keys in parts";
    EXPECT_EQ(ended.stopped_at, stopped_at) << what << ", from keys in parts";
    cut_before_the_next_read();
    EXPECT_EQ(answers_by_blocks("user.bbs", lines, BLOCK_LINES, &ended), expected) << what << ", by a block";
    EXPECT_EQ(ended.outcome, platform::Outcome::SHRANK) << what << ", by a block";
    EXPECT_EQ(ended.stopped_at, stopped_at) << what << ", by a block";
  }
}

// The read that ends short of the size at open fails where it began.
TEST(UserFileRead, CutShortFailsTheReadThatEndsShort) {
  MemoryHost host;
  host.write("user.bbs", user_record("Ann") + user_record("Bob"));
  host.truncate("file_read", 1, "user.bbs", USER_RECORD_SIZE);
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open("user.bbs").ok());
  EXPECT_EQ(users->size_at_open(), 2 * USER_RECORD_SIZE);
  UserKeys keys;
  ASSERT_TRUE(keys.reserve(2));
  KeysRead read = KeysRead::WHOLE;
  const platform::Status status = users->read_keys(keys.sink(), 0, &read);
  EXPECT_EQ(read, KeysRead::PART);
  EXPECT_EQ(status.outcome, platform::Outcome::SHRANK);
  EXPECT_EQ(status.stopped_at, 0u);
}

// Where the host cannot tell the size, nothing tells a cut from the end.
TEST(UserFileRead, FileOfUntoldSizeEndsWhereItEnds) {
  MemoryHost host;
  host.write("user.bbs", user_record("Ann") + user_record("Bob"));
  host.fail("file_size", 1, "user.bbs");
  host.truncate("file_read", 1, "user.bbs", USER_RECORD_SIZE);
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open("user.bbs").ok());
  EXPECT_EQ(users->size_at_open(), 0u);
  UserKeys keys;
  ASSERT_TRUE(keys.reserve(2));
  KeysRead read = KeysRead::PART;
  EXPECT_TRUE(users->read_keys(keys.sink(), 0, &read).ok());
  EXPECT_EQ(read, KeysRead::WHOLE);
}

TEST_F(ManyUsers, FileThatCannotBeRepositionedLeavesEveryLineOpen) {
  const std::vector<LineAnswer> expected(lines.size(), LineAnswer::OPEN);
  fail_on_user_file("file_seek");
  EXPECT_EQ(answers_from_keys("user.bbs", lines), expected) << "from the keys";
  fail_on_user_file("file_seek");
  EXPECT_EQ(answers_by_blocks("user.bbs", lines, BLOCK_LINES), expected) << "by a block";
}

// Whole batches of look-ups whose keys lie all over the table, found and
// not found side by side, each answered on its own.
TEST_F(ManyUsers, FullBatchesAnswerEachKeyOnItsOwn) {
  const std::size_t users = 2 * PER_BUFFER + 10;
  std::vector<std::string> batch_lines;
  for (std::size_t i = 0; i < 3 * LOOK_UP_BATCH + 5; ++i) {
    const std::size_t user = i * 397 % users;
    if (i % 4 == 3) {
      batch_lines.push_back(line_of(key("Gone " + std::to_string(user))));
    } else if (i % 11 == 5) {
      batch_lines.push_back("User " + std::to_string(user) + "\n");
    } else {
      batch_lines.push_back(line_of(key((i % 2 == 0 ? "user " : "USER ") + std::to_string(user))));
    }
  }
  const std::vector<LineAnswer> expected = answers_line_by_line("user.bbs", batch_lines);
  ASSERT_GT(std::count(expected.begin(), expected.end(), LineAnswer::FOUND), 2 * LOOK_UP_BATCH);
  EXPECT_EQ(answers_from_keys("user.bbs", batch_lines), expected);
}

TEST_F(ManyUsers, MoreUsersThanTheTableWasSizedForAreTooMany) {
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open("user.bbs").ok());
  UserKeys keys;
  ASSERT_TRUE(keys.reserve(10));
  // No failure: the rest goes into the next part.
  KeysRead read = KeysRead::PART;
  EXPECT_TRUE(users->read_keys(keys.sink(), 0, &read).ok());
  EXPECT_EQ(read, KeysRead::TOO_MANY);
}

TEST(LookUp, AgreesWithTheKeyRuleOnEveryRecord) {
  // Names made of few bytes, so that many of them nearly match.
  const char alphabet[] = {'a', 'A', 'b', ' ', '\0', '\t', '\xe1', '\xc1'};
  SeededRandom random(12345);
  auto next = [&random] { return random.next(); };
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
    const NameKey key = name_key(key_bytes);
    bool found = false;
    for (std::size_t r = 0; r < file.size() / USER_RECORD_SIZE && !found; ++r) {
      const NameKey user = user_key(file.data() + r * USER_RECORD_SIZE);
      found = key.length == user.length && equal_ignoring_ascii_case(key.bytes, user.bytes, key.length);
    }
    lines.push_back(line_of(key_bytes));
    expected.push_back(found ? LineAnswer::FOUND : LineAnswer::NOT_FOUND);
  }
  MemoryHost host;
  host.write("user.bbs", file);
  expect_answers("user.bbs", lines, expected, "names of few bytes");
}

// Every one-byte name against a line naming every byte: only the letters
// a to z and A to Z meet their other case; the C library's "C" locale, which
// knows no other letters, is the judge.
TEST(LookUp, FoldsOnlyTheLettersAToZ) {
  MemoryHost host;
  std::vector<std::string> lines;
  for (int byte = 0; byte < 256; ++byte) lines.push_back(line_of(key(std::string(1, static_cast<char>(byte)))));
  for (int named = 1; named < 256; ++named) {
    host.write("user.bbs", user_record(std::string(1, static_cast<char>(named))));
    std::vector<LineAnswer> expected;
    for (int byte = 0; byte < 256; ++byte) {
      const bool same = named == byte || std::toupper(named) == std::toupper(byte);
      expected.push_back(same ? LineAnswer::FOUND : LineAnswer::NOT_FOUND);
    }
    const std::string what = "a user named " + std::to_string(named);
    EXPECT_EQ(answers_from_keys("user.bbs", lines), expected) << what << ", from the keys";
    EXPECT_EQ(answers_by_blocks("user.bbs", lines, BLOCK_LINES), expected) << what << ", by a block";
  }
}

TEST_F(ManyUsers, BlockEndsInsideALineLongerThanItsText) {
  const std::vector<BankLine> start = line_pieces(key("User 3") + std::string(200, 'y'));
  // Its second piece over and over, never the last.
  BankLine piece = start[1];
  piece.ends_line = false;
  block.reserve(LOOK_UP_CEILING);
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
  ASSERT_TRUE(users->open("user.bbs").ok());
  EXPECT_TRUE(users->find_lines(block.sink()).ok());
  EXPECT_EQ(block.answer(0), LineAnswer::FOUND);
}

// The host's cause stays with the file that could not be read, whichever
// way it was read.
TEST(UserFileRead, FailureKeepsItsCause) {
  MemoryHost host;
  host.write("user.bbs", user_record("Ann"));
  host.fail("file_read", 1, "user.bbs");
  const auto users = std::make_unique<UserFile>();
  ASSERT_TRUE(users->open("user.bbs").ok());
  UserKeys keys;
  ASSERT_TRUE(keys.reserve(1));
  KeysRead read = KeysRead::WHOLE;
  const platform::Status status = users->read_keys(keys.sink(), 0, &read);
  EXPECT_EQ(read, KeysRead::PART);
  EXPECT_EQ(status.error, EIO);
  EXPECT_EQ(status.stopped_at, 0u);
  block.reserve(LOOK_UP_CEILING);
  for (const BankLine& piece : line_pieces(line_of(key("Ann")))) block.add(piece);
  host.fail("file_read", host.calls("file_read", "user.bbs") + 1, "user.bbs");
  EXPECT_EQ(users->find_lines(block.sink()).error, EIO);
  EXPECT_EQ(block.answer(0), LineAnswer::OPEN);
}

TEST(UserFileOpen, MissingFileFails) {
  MemoryHost host;
  const auto users = std::make_unique<UserFile>();
  EXPECT_FALSE(users->open("user.bbs").ok());
}

}  // namespace
