// find_user over any user file and any key, against the key rule applied to
// every whole record, on the first look-up and on later ones alike; and the
// look-up of whole blocks of lines, against find_user asked line by line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafiles/line_block.h"
#include "datafiles/user_file.h"
#include "fuzz_scratch.h"

namespace {

UserFile users;
LineBlock block;

void check(bool condition) {
  if (!condition) std::abort();
}

// The model is not instrumented for coverage: its loops over every byte,
// of a line longer than a block among others, would be most of each input's
// time, and what they reach tells the fuzzer nothing about the tool.
#define MODEL __attribute__((no_sanitize("coverage")))

// Only a-z fold; a key matches a record when both are 35 bytes long and
// equal under that fold.
MODEL bool model_finds(const std::string& file, const NameKey& key) {
  for (std::size_t at = 0; at + USER_RECORD_SIZE <= file.size(); at += USER_RECORD_SIZE) {
    std::string name(file.data() + at, NAME_KEY_LENGTH);
    std::size_t nul = name.find('\0');
    if (nul != std::string::npos) name.replace(nul, std::string::npos, NAME_KEY_LENGTH - nul, ' ');
    if (key.length != NAME_KEY_LENGTH) continue;
    bool same = true;
    for (std::size_t i = 0; i < NAME_KEY_LENGTH && same; ++i) {
      auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
      same = fold(static_cast<unsigned char>(name[i])) == fold(static_cast<unsigned char>(key.bytes[i]));
    }
    if (same) return true;
  }
  return false;
}

// The pieces the reader would deliver for `text`: cut at each LF and at
// every 127 characters.
MODEL std::vector<BankLine> pieces_of(const std::string& text) {
  std::vector<BankLine> pieces;
  BankLine piece;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end) {
    piece.length = 0;
    piece.ends_line = false;
    while (at != end && piece.length < sizeof piece.text && !piece.ends_line) {
      piece.text[piece.length++] = *at;
      piece.ends_line = *at++ == '\n';
    }
    if (at == end) piece.ends_line = true;
    pieces.push_back(piece);
  }
  return pieces;
}

// Blocks of at most `line_limit` lines, each looked up in one scan; every
// answer must be find_user's for the line's key.
void check_blocks(const std::vector<BankLine>& pieces, std::size_t line_limit) {
  std::size_t next = 0;
  while (next < pieces.size()) {
    block.clear();
    std::vector<std::string> held;
    std::vector<NameKey> keys;
    bool line_start = true;
    while (next < pieces.size() && block.has_room(line_limit)) {
      const BankLine& piece = pieces[next++];
      if (line_start) {
        held.emplace_back();
        keys.push_back(line_key(piece));
      }
      held.back().append(piece.text, piece.length);
      block.add(piece);
      line_start = piece.ends_line;
    }
    check(block.lines() == held.size() && block.lines() > 0 && block.lines() <= line_limit);
    check(block.last_line_whole() == line_start);
    check(users.find_lines(&block).ok());
    for (std::size_t i = 0; i < block.lines(); ++i) {
      check(std::string(block.text(i), block.length(i)) == held[i]);
      const NameKey key = block.key(i);
      check(key.length == keys[i].length && std::memcmp(key.bytes, keys[i].bytes, key.length) == 0);
      const UserLookup alone = users.find_user(key);
      check(alone != UserLookup::READ_FAILED);
      check((block.answer(i) == LineAnswer::FOUND) == (alone == UserLookup::FOUND));
      check(block.answer(i) != LineAnswer::OPEN);
    }
    // The rest of a line the block ends inside is no part of the next block.
    while (!line_start && next < pieces.size()) line_start = pieces[next++].ends_line;
  }
}

}  // namespace

// The first byte gives the key's length, the next bytes the key, the rest
// the user file.  Short inputs give short keys and files.  The lines looked
// up in blocks are the user file's first 40 bytes of every record, their
// case turned, and the key, and the bank text found after a pair of 0xFF
// bytes in the user file; the key's first byte, when 1 more than a multiple of 8, makes its line
// longer than a block holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  NameKey key;
  std::size_t wanted = 1 + data[0] % NAME_KEY_LENGTH;
  // Most keys in real use are full: give them most of the inputs.
  if (data[0] >= 0x80) wanted = NAME_KEY_LENGTH;
  key.length = wanted < size - 1 ? wanted : size - 1;
  std::memcpy(key.bytes, data + 1, key.length);
  const std::string file(reinterpret_cast<const char*>(data) + 1 + key.length, size - 1 - key.length);
  const std::string path = fuzz_file("user.bbs");
  write_whole(path, file.data(), file.size());
  check(users.open(path.c_str()).ok());
  const bool expected = model_finds(file, key);
  for (int look_up = 0; look_up < 2; ++look_up) {
    UserLookup answer = users.find_user(key);
    check(answer == (expected ? UserLookup::FOUND : UserLookup::NOT_FOUND));
  }

  std::string text;
  for (std::size_t at = 0; at + USER_RECORD_SIZE <= file.size(); at += USER_RECORD_SIZE) {
    std::string line = file.substr(at, 40);
    for (char& c : line) c = static_cast<char>(c ^ (c >= 'A' && c <= 'z' && (at / USER_RECORD_SIZE) % 2 ? 0x20 : 0));
    text += line + "\n";
  }
  std::string key_line(key.bytes, key.length);
  if (key.length > 0 && key.bytes[0] % 8 == 1) key_line += std::string(BLOCK_TEXT_SIZE + data[0], 'L');
  text += key_line + "\n";
  const std::size_t bank = file.find("\xff\xff");
  if (bank != std::string::npos) text += file.substr(bank + 2);
  const std::vector<BankLine> pieces = pieces_of(text);
  check_blocks(pieces, 1 + data[0] % 7);
  check_blocks(pieces, BLOCK_LINES);
  users.close();
  return 0;
}
