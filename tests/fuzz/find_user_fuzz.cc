// Both ways the tool answers bank lines, the table of the users' keys and
// blocks of lines each looked up in one scan, over any user file and any
// lines, against the look-up line by line.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "datafiles/bank_file.h"
#include "datafiles/line_block.h"
#include "datafiles/user_file.h"
#include "datafiles/user_keys.h"
#include "fuzz_support.h"
#include "line_by_line.h"

namespace {

UserFile users;
LineByLineUsers model;
LineBlock block;
UserKeys keys;

// The model's answer for each line, from its first piece.
std::vector<bool> answers_line_by_line(const std::vector<BankLine>& pieces) {
  std::vector<bool> found;
  bool line_start = true;
  for (const BankLine& piece : pieces) {
    if (line_start) {
      const UserLookUp answer = model.find_user(key_of(line_key(piece)));
      check(answer != UserLookUp::READ_FAILED);
      found.push_back(answer == UserLookUp::FOUND);
    }
    line_start = piece.ends_line;
  }
  return found;
}

void check_keys(const std::vector<BankLine>& pieces, const std::vector<bool>& expected, std::size_t records) {
  // A test build's ceiling leaves most files of many users to the blocks.
  if (!keys.reserve(records)) return;
  KeysRead read = KeysRead::PART;
  check(users.read_keys(keys.sink(), 0, &read).ok() && read == KeysRead::WHOLE);
  std::size_t line = 0;
  bool line_start = true;
  for (const BankLine& piece : pieces) {
    if (line_start) {
      const KeyText key = line_key(piece);
      bool found = false;
      keys.find(&key, 1, &found);
      check(found == expected[line++]);
    }
    line_start = piece.ends_line;
  }
}

// Blocks of at most `block_lines` lines, each looked up in one scan.
void check_blocks(const std::vector<BankLine>& pieces, const std::vector<bool>& expected, std::size_t block_lines) {
  std::size_t next = 0;
  std::size_t line = 0;
  while (next < pieces.size()) {
    block.reserve(LOOK_UP_CEILING, block_lines);
    std::vector<std::string> held;
    bool line_start = true;
    while (next < pieces.size() && block.has_room()) {
      const BankLine& piece = pieces[next++];
      if (line_start) held.emplace_back();
      held.back().append(piece.text, piece.length);
      block.add(piece);
      line_start = piece.ends_line;
    }
    check(block.lines() == held.size() && block.lines() > 0 && block.lines() <= block_lines);
    check(block.last_line_whole() == line_start);
    check(users.find_lines(block.sink()).ok());
    for (std::size_t i = 0; i < block.lines(); ++i) {
      check(std::string(block.text(i), block.length(i)) == held[i]);
      check(block.answer(i) == (expected[line++] ? LineAnswer::FOUND : LineAnswer::NOT_FOUND));
    }
    // The rest of a line the block ends inside is no part of the next block.
    while (!line_start && next < pieces.size()) line_start = pieces[next++].ends_line;
  }
}

}  // namespace

// The first byte gives the key's length, the next bytes the key, the rest
// the user file.  The lines looked up are the user file's first 40 bytes of
// every record, their case turned in every other one, and the key, and the
// bank text found after a pair of 0xFF bytes in the user file; a key whose
// first byte is 1 more than a multiple of 8 makes its line longer than a
// block holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t key_length = 1 + data[0] % NAME_KEY_LENGTH;
  // Most keys in real use are full: give them most of the inputs.
  if (data[0] >= 0x80) key_length = NAME_KEY_LENGTH;
  if (key_length > size - 1) key_length = size - 1;
  const std::string key(reinterpret_cast<const char*>(data) + 1, key_length);
  const std::string file(reinterpret_cast<const char*>(data) + 1 + key_length, size - 1 - key_length);
  const std::string path = fuzz_file("user.bbs");
  write_whole(path, file.data(), file.size());
  check(users.open(path.c_str()).ok());
  check(model.open(path.c_str()));

  std::string text;
  for (std::size_t at = 0; at + USER_RECORD_SIZE <= file.size(); at += USER_RECORD_SIZE) {
    std::string line = file.substr(at, 40);
    for (char& c : line) c = static_cast<char>(c ^ (c >= 'A' && c <= 'z' && (at / USER_RECORD_SIZE) % 2 ? 0x20 : 0));
    text += line + "\n";
  }
  std::string key_line = key;
  if (!key.empty() && key[0] % 8 == 1) key_line += std::string(BLOCK_TEXT_SIZE + data[0], 'L');
  text += key_line + "\n";
  const std::size_t bank = file.find("\xff\xff");
  if (bank != std::string::npos) text += file.substr(bank + 2);
  const std::vector<BankLine> pieces = pieces_of(text);
  const std::vector<bool> expected = answers_line_by_line(pieces);
  check_keys(pieces, expected, file.size() / USER_RECORD_SIZE);
  check_blocks(pieces, expected, 1 + data[0] % 7);
  check_blocks(pieces, expected, BLOCK_LINES);
  users.close();
  model.close();
  return 0;
}
