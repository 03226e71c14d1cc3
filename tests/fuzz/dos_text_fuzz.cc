// Any bytes read as DOS text, every line written out again: the result is
// the input without its CRs, cut at its first Ctrl-Z, each LF as CR LF; and
// every piece and key is what the reader promises.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datafiles/bank_file.h"
#include "fuzz_scratch.h"

namespace {

std::string expected_copy(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size && data[i] != 0x1a; ++i) {
    if (data[i] == '\r') continue;
    if (data[i] == '\n') text += '\r';
    text += static_cast<char>(data[i]);
  }
  return text;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz_file("vaultix.bak");
  const std::string output = fuzz_file("vaultix.dat");
  write_whole(input, data, size);
  // The writer makes its file new, as the run does after removing the old one.
  std::remove(output.c_str());
  DosTextReader reader;
  DosTextWriter writer;
  check(reader.open(input.c_str()).ok());
  check(writer.create(output.c_str()).ok());
  BankLine line;
  bool line_start = true;
  for (;;) {
    ReadResult got = reader.read_line(&line);
    check(got != ReadResult::FAILED);
    if (got == ReadResult::END) break;
    check(line.length > 0 && line.length <= sizeof line.text);
    check(std::memchr(line.text, '\r', line.length) == nullptr);
    check(std::memchr(line.text, 0x1a, line.length) == nullptr);
    const void* lf = std::memchr(line.text, '\n', line.length);
    // An LF only ever ends a piece, and a piece that does not end its line is full.
    check(lf == nullptr || lf == line.text + line.length - 1);
    check(line.ends_line || (lf == nullptr && line.length == sizeof line.text));
    if (line_start) {
      NameKey key = line_key(line);
      std::size_t expected = line.length < NAME_KEY_LENGTH ? line.length : NAME_KEY_LENGTH;
      check(key.length == expected && std::memcmp(key.bytes, line.text, expected) == 0);
    }
    line_start = line.ends_line;
    check(writer.write_line(line));
  }
  check(reader.read_line(&line) == ReadResult::END);
  reader.close();
  check(writer.close());
  check(read_whole(output) == expected_copy(data, size));
  return 0;
}
