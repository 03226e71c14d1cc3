#include "datafiles/bank_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "datafiles/failure_points.h"
#include "datafiles/user_keys.h"
#include "memory_host.h"
#include "scratch.h"

namespace {

// A piece as the reader delivered it; "+" after it marks the end of a line.
// Taking the lines that lie whole where they were read first, `plain_lines`
// at a time, must deliver the same: each such line as the piece read_line
// would have made of it.
std::vector<std::string> read_all(const std::string& bytes, std::size_t plain_lines = 0) {
  MemoryHost host;
  host.write("vaultix.bak", bytes);
  DosTextReader reader;
  EXPECT_TRUE(reader.open("vaultix.bak").ok());
  std::vector<std::string> pieces;
  BankLine line;
  PlainLine plain[LOOK_UP_BATCH];
  for (;;) {
    const std::size_t taken = reader.take_plain_lines(plain, plain_lines);
    for (std::size_t i = 0; i < taken; ++i) {
      EXPECT_GE(plain[i].length, NAME_KEY_LENGTH);
      pieces.push_back(std::string(plain[i].text, plain[i].length) + "\n+");
    }
    if (taken > 0) continue;
    EXPECT_TRUE(reader.read_line(&line).ok());
    if (line.length == 0) {
      // The end stays the end.
      EXPECT_TRUE(reader.read_line(&line).ok());
      EXPECT_EQ(line.length, 0u);
      break;
    }
    pieces.push_back(std::string(line.text, line.length) + (line.ends_line ? "+" : ""));
  }
  reader.close();
  EXPECT_EQ(host.open_files(), "");
  return pieces;
}

using Pieces = std::vector<std::string>;

TEST(DosTextReader, Lines) {
  const std::string piece(127, 'p');
  struct Case {
    const char* what;
    std::string bytes;
    Pieces pieces;
  } cases[] = {
      {"empty file", "", {}},
      {"CR LF lines", "one\r\ntwo\r\n", {"one\n+", "two\n+"}},
      {"LF alone", "one\ntwo\n", {"one\n+", "two\n+"}},
      {"last line without LF", "one\r\ntwo", {"one\n+", "two+"}},
      {"empty line", "\r\n", {"\n+"}},
      {"CR inside a line dropped", "o\rne\r\r\n", {"one\n+"}},
      {"CRs alone", "\r\r\r", {}},
      {"Ctrl-Z at the end", "one\r\n\x1a", {"one\n+"}},
      {"Ctrl-Z ends the text early", "one\r\ntw\x1ao\r\nthree\r\n", {"one\n+", "tw+"}},
      {"Ctrl-Z first", "\x1aone\r\n", {}},
      {"NUL is data", std::string("a\0b\r\n", 5), {std::string("a\0b\n+", 5)}},
      {"high bytes", "\xff\x80\r\n", {"\xff\x80\n+"}},
      // Controls that are data, and a CR or Ctrl-Z, among long runs of plain bytes.
      {"tab and NUL inside a long line",
       std::string("Anna\tBerg\0 and more text\r\nnext\r\n", 32),
       {std::string("Anna\tBerg\0 and more text\n+", 26), "next\n+"}},
      {"CR inside a long line dropped", "twelve bytes\rtwelve bytes\r\n", {"twelve bytestwelve bytes\n+"}},
      {"CR not before LF ends no line", "twelve bytes\r\rx\r\n", {"twelve bytesx\n+"}},
      {"Ctrl-Z inside a long line", "twelve bytes\x1atwelve bytes\r\n", {"twelve bytes+"}},
      {"126 characters and LF", std::string(126, 'x') + "\r\n", {std::string(126, 'x') + "\n+"}},
      {"127 characters and LF", piece + "\r\n", {piece, "\n+"}},
      {"127 characters at the end", piece, {piece + "+"}},
      {"127 characters before Ctrl-Z", piece + "\x1a", {piece + "+"}},
      {"CR after 127 characters", piece + "\r", {piece + "+"}},
      {"three pieces", piece + piece + "ab\n", {piece, piece, "ab\n+"}},
      {"line across read blocks",
       std::string(500, 'a') + "\r\n" + std::string(30, 'b'),
       {std::string(127, 'a'), std::string(127, 'a'), std::string(127, 'a'), std::string(500 - 3 * 127, 'a') + "\n+",
        std::string(30, 'b') + "+"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.bytes), c.pieces) << c.what;
    for (std::size_t batch : {std::size_t{1}, LOOK_UP_BATCH}) {
      EXPECT_EQ(read_all(c.bytes, batch), c.pieces) << c.what << ", plain lines " << batch << " at a time";
    }
  }
}

TEST(DosTextReader, PlainLinesAreThePiecesReadPieceMakes) {
  const std::string key(NAME_KEY_LENGTH, 'k');
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a key's length and CR LF", key + "\r\n" + key + "\r\n"},
      {"a key's length and LF alone", key + "\n" + key + "\n"},
      {"one short of a key", key.substr(1) + "\r\n" + key + "x\r\n"},
      {"126 characters and 127", std::string(126, 'x') + "\r\n" + std::string(127, 'y') + "\r\n" + key + "\r\n"},
      {"a CR inside, then plain lines", key + "\rz\r\n" + key + "\r\n"},
      {"a CR before CR LF", key + "\r\r\n" + key + "\r\n"},
      {"a Ctrl-Z after plain lines", key + "\r\n" + key + "\x1a" + key + "\r\n"},
      {"the last line without a line end", key + "\r\n" + key},
  };
  for (const Case& c : cases) {
    for (std::size_t batch : {std::size_t{1}, std::size_t{2}, LOOK_UP_BATCH}) {
      EXPECT_EQ(read_all(c.bytes, batch), read_all(c.bytes)) << c.what << ", " << batch << " at a time";
    }
  }
  // A CR as the last byte read, its LF the first of the next read.
  std::string across;
  while (across.size() + 64 <= READ_BUFFER_SIZE - 64) across += std::string(62, 'f') + "\r\n";
  across += std::string(READ_BUFFER_SIZE - 1 - across.size(), 'c') + "\r\n" + key + "\r\n";
  ASSERT_EQ(across[READ_BUFFER_SIZE - 1], '\r');
  EXPECT_EQ(read_all(across, LOOK_UP_BATCH), read_all(across));
  // Lines of every length from a key's to a piece's, CR LF and LF alone, so
  // that a line, a CR or an LF falls at the end of every read buffer.
  std::string text;
  for (std::size_t i = 0; text.size() < 3 * READ_BUFFER_SIZE; ++i) {
    text += std::string(NAME_KEY_LENGTH + i % (LINE_BUFFER_SIZE - NAME_KEY_LENGTH), static_cast<char>('a' + i % 26));
    text += i % 7 == 0 ? "\n" : "\r\n";
  }
  EXPECT_EQ(read_all(text, LOOK_UP_BATCH), read_all(text));
}

TEST(DosTextReader, MissingFileFails) {
  MemoryHost host;
  DosTextReader reader;
  EXPECT_FALSE(reader.open("vaultix.bak").ok());
}

TEST(DosTextReader, UnreadableFileIsAFailure) {
  MemoryHost host;
  host.write("vaultix.bak", "Sysop\r\n");
  host.fail("file_read", 1, "vaultix.bak");
  DosTextReader reader;
  ASSERT_TRUE(reader.open("vaultix.bak").ok());
  BankLine line;
  const platform::Status read = reader.read_line(&line);
  EXPECT_EQ(read.outcome, platform::Outcome::HOST_ERROR);
  EXPECT_EQ(read.error, EIO);
  EXPECT_EQ(read.stopped_at, 0u);
}

// The pieces one pass reads, until the text ends (`*ended` OK) or a read
// fails (its cause there).
std::vector<std::string> read_pass(DosTextReader& reader, platform::Status* ended) {
  std::vector<std::string> pieces;
  BankLine line;
  while ((*ended = reader.read_line(&line)).ok() && line.length > 0)
    pieces.push_back(std::string(line.text, line.length));
  return pieces;
}

// A text read again from its start ends where the first pass to fail
// ended, with that cause, though the host would read on now: a later pass
// must not answer lines the earlier ones never reached.
TEST(DosTextReader, PassAfterAFailureEndsWhereItFailed) {
  std::string text;
  for (int i = 0; text.size() < 3 * READ_BUFFER_SIZE; ++i) text += bank_line("User " + std::to_string(i), "1");
  struct Case {
    const char* what;
    const char* call;
    long nth;
    std::uint64_t stopped_at;  // where the read that fails again begins
  };
  const Case cases[] = {
      {"the first read", "file_read", 1, 0},
      {"a read part-way", "file_read", 2, READ_BUFFER_SIZE},
      {"going back to the start", "file_seek", 1, 0},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.write("vaultix.bak", text);
    host.fail(c.call, c.nth, "vaultix.bak", "denied");
    DosTextReader reader;
    ASSERT_TRUE(reader.open("vaultix.bak").ok());
    platform::Status ended;
    const std::vector<std::string> first = read_pass(reader, &ended);
    const bool read_failed = std::string(c.call) == "file_read";
    EXPECT_EQ(ended.ok(), !read_failed) << c.what;
    for (int pass = 0; pass < 2; ++pass) {
      reader.rewind();
      const std::vector<std::string> again = read_pass(reader, &ended);
      EXPECT_EQ(ended.error, EACCES) << c.what << ", pass " << pass;
      EXPECT_EQ(ended.stopped_at, c.stopped_at) << c.what << ", pass " << pass;
      // Nothing is read past a failure to go back.
      EXPECT_EQ(again, read_failed ? first : std::vector<std::string>{}) << c.what << ", pass " << pass;
    }
  }
}

// A chunk of lines is read again from the place where its first line
// began: the text from there is what the first pass read from there, CRs,
// lines in pieces and buffers' ends wherever they fall.  A failure to go
// there fails the first read, as going back to the start does.
TEST(DosTextReader, ReadAgainFromAPlaceWhereALineBegan) {
  std::string text;
  for (int i = 0; text.size() < 3 * READ_BUFFER_SIZE; ++i) {
    text += bank_line("User " + std::to_string(i), std::string(static_cast<std::size_t>(i * 37 % 300), 'x'));
  }
  MemoryHost host;
  host.write("vaultix.bak", text);
  DosTextReader reader;
  ASSERT_TRUE(reader.open("vaultix.bak").ok());
  // Each place, and the pieces read before it.
  std::vector<std::pair<std::uint64_t, std::size_t>> places = {{reader.place(), 0}};
  std::vector<std::string> pieces;
  BankLine line;
  while (reader.read_line(&line).ok() && line.length > 0) {
    pieces.push_back(std::string(line.text, line.length));
    if (line.ends_line) places.emplace_back(reader.place(), pieces.size());
  }
  ASSERT_GT(places.size(), 20u);
  platform::Status ended;
  long seeks = 0;
  for (std::size_t i = 0; i < places.size(); i += 7, ++seeks) {
    reader.rewind(places[i].first);
    const std::vector<std::string> rest(pieces.begin() + static_cast<std::ptrdiff_t>(places[i].second), pieces.end());
    EXPECT_EQ(read_pass(reader, &ended), rest) << "from line end " << i;
    EXPECT_TRUE(ended.ok()) << "from line end " << i;
  }
  host.fail("file_seek", seeks + 1, "vaultix.bak", "denied");
  reader.rewind(places[9].first);
  EXPECT_EQ(read_pass(reader, &ended), std::vector<std::string>{});
  EXPECT_EQ(ended.error, EACCES);
  EXPECT_EQ(ended.stopped_at, places[9].first);
}

// A backup cut short under the run ends before the size it had when
// opened: the read that ends short of it fails, as a failed read would,
// after the lines wholly within the reads before it, and no later pass
// reads past it, though the file be whole again.  Not the end of the data,
// even where a Ctrl-Z ended the text before the cut.
TEST(DosTextReader, FileCutShortFailsWhereItEnds) {
  std::string text;
  for (int i = 0; text.size() < 2 * READ_BUFFER_SIZE; ++i) text += bank_line("User " + std::to_string(i), "1");
  // The lines wholly within the first `bytes`.
  auto lines_within = [&](std::size_t bytes) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string::npos && end < bytes; at = end + 1) {
      pieces.push_back(text.substr(at, end - at - 1) + "\n");
    }
    return pieces;
  };
  const std::string ended = "Sysop\r\n\x1a" + std::string(100, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    long before_read;  // the read the file is truncated before
    std::size_t size;  // what it is truncated to
    std::vector<std::string> pieces;
  } cases[] = {
      {"to nothing before the first read", text, 1, 0, {}},
      {"within a line, past the first read", text, 2, READ_BUFFER_SIZE + 40, lines_within(READ_BUFFER_SIZE)},
      {"within a line, before the first read", text, 1, 2 * 40 + 7, {}},
      {"where the first read ended", text, 2, READ_BUFFER_SIZE, lines_within(READ_BUFFER_SIZE)},
      {"after the Ctrl-Z that ends the text", ended, 1, 8, {}},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.write("vaultix.bak", c.bytes);
    host.truncate("file_read", c.before_read, "vaultix.bak", c.size);
    DosTextReader reader;
    ASSERT_TRUE(reader.open("vaultix.bak").ok());
    EXPECT_EQ(reader.size_at_open(), c.bytes.size()) << c.what;
    platform::Status ending;
    EXPECT_EQ(read_pass(reader, &ending), c.pieces) << c.what;
    EXPECT_EQ(ending.outcome, platform::Outcome::SHRANK) << c.what;
    // The failed read's bytes are not counted.
    EXPECT_EQ(reader.bytes_read(), c.size / READ_BUFFER_SIZE * READ_BUFFER_SIZE) << c.what;
    EXPECT_EQ(ending.stopped_at, reader.bytes_read()) << c.what;
    // Whole again, the file is still read only as far as the first pass.
    host.write("vaultix.bak", c.bytes);
    reader.rewind();
    EXPECT_EQ(read_pass(reader, &ending), c.pieces) << c.what << ", again";
    EXPECT_EQ(ending.outcome, platform::Outcome::SHRANK) << c.what << ", again";
  }
}

// Where the host cannot tell the size, nothing tells a cut from the end.
TEST(DosTextReader, FileOfUntoldSizeEndsWhereItEnds) {
  MemoryHost host;
  host.write("vaultix.bak", "Sysop\r\nMary\r\n");
  host.fail("file_size", 1, "vaultix.bak");
  host.truncate("file_read", 1, "vaultix.bak", 7);
  DosTextReader reader;
  ASSERT_TRUE(reader.open("vaultix.bak").ok());
  EXPECT_EQ(reader.size_at_open(), 0u);
  platform::Status ending;
  EXPECT_EQ(read_pass(reader, &ending), std::vector<std::string>{"Sysop\n"});
  EXPECT_TRUE(ending.ok());
}

TEST(LineKey, FirstThirtyFiveCharacters) {
  const std::string name(35, 'n');
  struct Case {
    const char* what;
    std::string line;
    std::string key;
  } cases[] = {
      {"name column and data", name + "1234\n", name},
      {"exactly 35 before LF", name + "\n", name},
      {"34 and LF keeps the LF", name.substr(1) + "\n", name.substr(1) + "\n"},
      {"short line", "Ann\n", "Ann\n"},
      {"empty line", "\n", "\n"},
      {"last line without LF", "Ann", "Ann"},
      {"NUL kept", std::string("A\0n\n", 4), std::string("A\0n\n", 4)},
  };
  for (const Case& c : cases) {
    const BankLine piece = line_piece(c.line);
    const KeyText key = line_key(piece);
    EXPECT_EQ(key.bytes, piece.text) << c.what;
    EXPECT_EQ(std::string(key.bytes, key.length), c.key) << c.what;
  }
}

TEST(DosTextWriter, WritesDosText) {
  struct Case {
    const char* what;
    Pieces lines;
    std::string bytes;
  } cases[] = {
      {"nothing", {}, ""},
      {"LF as CR LF", {"one\n", "two\n"}, "one\r\ntwo\r\n"},
      {"no line end added", {"one\n", "two"}, "one\r\ntwo"},
      {"no Ctrl-Z added", {"a"}, "a"},
      {"NUL and high bytes as they are", {std::string("\0\xff\n", 3)}, std::string("\0\xff\r\n", 4)},
      {"lone CR unchanged", {"a\rb\n"}, "a\rb\r\n"},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    DosTextWriter writer;
    ASSERT_TRUE(writer.create("vaultix.dat").ok());
    for (const std::string& text : c.lines) EXPECT_TRUE(writer.write_line(line_piece(text)).ok());
    EXPECT_TRUE(writer.close().ok());
    EXPECT_EQ(host.read("vaultix.dat"), c.bytes) << c.what;
  }
}

TEST(DosTextWriter, HandsOverWholeBlocksOnlyWhenAByteNoLongerFits) {
  MemoryHost host;
  DosTextWriter writer;
  ASSERT_TRUE(writer.create("vaultix.dat").ok());
  auto size = [&] { return host.read("vaultix.dat").size(); };
  // 511 bytes and an LF that becomes CR LF: the LF's two bytes overflow the block.
  EXPECT_TRUE(writer.write(std::string(510, 'a').data(), 510).ok());
  EXPECT_EQ(size(), 0u);
  EXPECT_TRUE(writer.write("b\n", 2).ok());
  EXPECT_EQ(size(), 512u);
  EXPECT_TRUE(writer.write(std::string(511, 'c').data(), 511).ok());
  EXPECT_EQ(size(), 512u);
  EXPECT_TRUE(writer.write("d", 1).ok());
  EXPECT_EQ(size(), 1024u);
  EXPECT_TRUE(writer.close().ok());
  std::string expected = std::string(510, 'a') + "b\r\n" + std::string(511, 'c') + "d";
  EXPECT_EQ(host.read("vaultix.dat"), expected);
}

TEST(DosTextWriter, FailedBlockShowsInTheWriteThatOverflowedItOrAtClose) {
  const std::string block(512, 'a');
  struct Case {
    const char* what;
    const char* kind;
    std::string first;  // written before the second byte
    bool second_written;
    bool closed;
    std::uint64_t stopped_at;  // the failure's, wherever it shows
    std::string bytes;         // in the file afterwards
  } cases[] = {
      // Nothing after a failed block goes to the file: it is given up.
      {"a full block fails as a byte overflows it", "file_write", block, false, false, 0, ""},
      {"the last block fails at close", "file_write", "", true, false, 0, ""},
      // Every byte reached the file, none the disk for sure.
      {"the sync fails at close", "file_sync", "", true, false, 1, "b"},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.fail(c.kind, 1, "vaultix.dat");
    DosTextWriter writer;
    ASSERT_TRUE(writer.create("vaultix.dat").ok());
    EXPECT_TRUE(writer.write(c.first.data(), c.first.size()).ok()) << c.what;
    const platform::Status second = writer.write("b", 1);
    EXPECT_EQ(second.ok(), c.second_written) << c.what;
    // The close tells the first failure again, where a write told it before.
    const platform::Status closed = writer.close();
    EXPECT_EQ(closed.ok(), c.closed) << c.what;
    EXPECT_EQ(closed.error, EIO) << c.what;
    EXPECT_EQ(closed.stopped_at, c.stopped_at) << c.what;
    if (!second.ok()) {
      EXPECT_EQ(second.stopped_at, c.stopped_at) << c.what;
    }
    EXPECT_EQ(host.read("vaultix.dat"), c.bytes) << c.what;
    EXPECT_EQ(host.open_files(), "") << c.what;
  }
}

// The write at which a writer of STREAM_BUFFER_SIZE blocks meets a disk
// that takes only `space` bytes: the one that carries the byte after the
// first block that cannot go whole, or the close (writes.size()); none
// (-1) when everything fits.
long small_block_failure(const std::vector<std::string>& writes, std::uint64_t space) {
  const std::uint64_t after = (space / STREAM_BUFFER_SIZE + 1) * STREAM_BUFFER_SIZE;
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const std::uint64_t size =
        writes[i].size() + static_cast<std::uint64_t>(std::count(writes[i].begin(), writes[i].end(), '\n'));
    if (at <= after && after < at + size) return static_cast<long>(i);
    at += size;
  }
  return at > space ? static_cast<long>(writes.size()) : -1;
}

// The failure a writer of `block_size` blocks meets on a disk of `space`
// bytes, told by the rule of failure_points.h: the index of the write
// whose data shows it, writes.size() for the close, -1 for none.
long failure_shown(const std::vector<std::string>& writes, std::size_t block_size, std::size_t space,
                   bool whole_writes_only, bool free_space_shown) {
  MemoryHost host;
  host.set_space(space);
  host.set_whole_writes_only(whole_writes_only);
  host.set_free_space_shown(free_space_shown);
  const auto writer = std::make_unique<DosTextWriter>();
  EXPECT_TRUE(writer->create("vaultix.new", block_size).ok());
  std::vector<std::uint64_t> ends;
  platform::Status status;
  for (std::size_t i = 0; i < writes.size() && status.ok(); ++i) {
    status = writer->write(writes[i].data(), writes[i].size());
    ends.push_back(writer->position());
  }
  if (status.ok()) status = writer->close();
  if (status.ok()) return -1;
  EXPECT_EQ(status.outcome, platform::Outcome::NO_SPACE);
  EXPECT_EQ(status.error, ENOSPC);
  return static_cast<long>(line_showing_write_failure(ends.data(), ends.size(), status.stopped_at));
}

// A disk full at byte after byte, that takes what fits of a write or, as
// ext4, xfs and FAT do with a large write, nothing of it: large blocks,
// handed again in small ones where refused, tell each failure at the very
// write small ones met it in, however much later they find it, and a disk
// that holds everything fails nothing.  With the free space known, large
// blocks near the end go small from the start.
TEST(DosTextWriter, LargeBlocksTellAFullDiskWhereSmallBlocksWould) {
  std::vector<std::string> writes;
  SeededRandom random(7);
  auto next = [&random] { return random.next(); };
  for (int i = 0; i < 300; ++i) {
    std::string text(1 + next() % 150, 'x');
    for (char& c : text) c = next() % 9 == 0 ? '\n' : c;
    writes.push_back(text);
  }
  for (std::size_t block_size : {STREAM_BUFFER_SIZE, 8 * STREAM_BUFFER_SIZE, LARGE_BLOCK_SIZE}) {
    // A build for a host of small memory has no blocks between.
    if (block_size > LARGE_BLOCK_SIZE) continue;
    for (std::size_t space = 0; space < 26000; space += 97) {
      for (const bool whole : {false, true}) {
        for (const bool shown : {false, true}) {
          const std::string what = std::to_string(block_size) + "-byte blocks on a disk of " + std::to_string(space) +
                                   (whole ? ", writes taken whole or not at all" : "") +
                                   (shown ? ", its free space shown" : "");
          ASSERT_EQ(failure_shown(writes, block_size, space, whole, shown), small_block_failure(writes, space)) << what;
        }
      }
    }
  }
}

// Where the free space is shown, a writer near the end of the disk hands it
// nothing but small blocks, as a file system whose reservations follow the
// earlier writes (btrfs) may refuse those too.
TEST(DosTextWriter, LargeBlocksGoSmallNearAFullDisk) {
  if (LARGE_BLOCK_SIZE == STREAM_BUFFER_SIZE) GTEST_SKIP() << "this build's blocks are all small";
  const std::string text(3 * LARGE_BLOCK_SIZE, 'x');
  for (const bool shown : {false, true}) {
    MemoryHost host;
    host.set_space(SMALL_WRITES_WITHIN + LARGE_BLOCK_SIZE / 2);
    host.set_free_space_shown(shown);
    const auto writer = std::make_unique<DosTextWriter>();
    ASSERT_TRUE(writer->create("vaultix.new", LARGE_BLOCK_SIZE).ok());
    ASSERT_TRUE(writer->write(text.data(), text.size()).ok());
    ASSERT_TRUE(writer->close().ok());
    const long large = 3;
    const long small = 1 + static_cast<long>(2 * LARGE_BLOCK_SIZE / STREAM_BUFFER_SIZE);
    EXPECT_EQ(host.calls("file_write", "vaultix.new"), shown ? small : large) << (shown ? "shown" : "not shown");
  }
}

// A disk that says it took every byte and kept fewer: the shortfall is a
// failure where the file stops, found before the file could take the data
// file's name.
TEST(DosTextWriter, ADiskThatKeepsLessThanItTookFailsAtClose) {
  const std::string text(3 * STREAM_BUFFER_SIZE + 100, 'x');
  MemoryHost host;
  host.set_space(2 * STREAM_BUFFER_SIZE + 7);
  host.set_lying_writes(true);
  DosTextWriter writer;
  ASSERT_TRUE(writer.create("vaultix.new").ok());
  ASSERT_TRUE(writer.write(text.data(), text.size()).ok());
  const platform::Status closed = writer.close();
  EXPECT_FALSE(closed.ok());
  EXPECT_EQ(closed.stopped_at, 2 * STREAM_BUFFER_SIZE + 7);
  EXPECT_EQ(closed.outcome, platform::Outcome::NO_SPACE);
  EXPECT_EQ(host.open_files(), "");
}

// On the machine's own file system: what stands under the name is the
// host's to refuse, and a memory host would only answer with its model.
TEST(DosTextWriter, CreatesOnlyWhereNothingStands) {
  ScratchDir scratch;
  DosTextWriter writer;
  ASSERT_TRUE(writer.create(scratch.file("vaultix.new").c_str()).ok());
  EXPECT_TRUE(writer.close().ok());
  scratch.write("vaultix.dat", "old contents");
  EXPECT_FALSE(writer.create(scratch.file("vaultix.dat").c_str()).ok());
  EXPECT_EQ(scratch.read("vaultix.dat"), "old contents");
  std::filesystem::create_directory(scratch.path() / "dir");
  EXPECT_FALSE(writer.create(scratch.file("dir").c_str()).ok());
}

}  // namespace
