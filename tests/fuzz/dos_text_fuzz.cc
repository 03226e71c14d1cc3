// Any bytes read as DOS text, every piece written out again, in small
// blocks or large ones, the lines that lie whole in what was read taken
// there some at a time or none: the result is the input without its CRs,
// cut at its first Ctrl-Z, each LF as CR LF; and every piece and line is
// what the reader promises.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board.h"
#include "datafiles/bank_file.h"
#include "datafiles/user_keys.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz_file("vaultix.bak");
  const std::string output = fuzz_file("vaultix.dat");
  write_whole(input, data, size);
  // The writer makes its file new, as the run does after removing the old one.
  std::remove(output.c_str());
  DosTextReader reader;
  DosTextWriter writer;
  check(reader.open(input.c_str()).ok());
  // The block size leaves no trace in the bytes written.
  check(writer.create(output.c_str(), size % 2 == 0 ? STREAM_BUFFER_SIZE : LARGE_BLOCK_SIZE).ok());
  // How many lines at a time are taken where they lie: none, one, or more.
  const std::size_t plain_lines = size == 0 ? 0 : data[0] % 4 == 3 ? LOOK_UP_BATCH : data[0] % 4;
  PlainLine plain[LOOK_UP_BATCH];
  BankLine line;
  for (;;) {
    const std::size_t taken = reader.take_plain_lines(plain, plain_lines);
    for (std::size_t i = 0; i < taken; ++i) {
      check(plain[i].length >= NAME_KEY_LENGTH && plain[i].length < sizeof line.text);
      check(std::memchr(plain[i].text, '\r', plain[i].length) == nullptr);
      check(std::memchr(plain[i].text, '\n', plain[i].length) == nullptr);
      check(std::memchr(plain[i].text, 0x1a, plain[i].length) == nullptr);
      check(writer.write_plain_line(plain[i].text, plain[i].length).ok());
    }
    if (taken > 0) continue;
    check(reader.read_line(&line).ok());
    if (line.length == 0) break;
    check(line.length > 0 && line.length <= sizeof line.text);
    check(std::memchr(line.text, '\r', line.length) == nullptr);
    check(std::memchr(line.text, 0x1a, line.length) == nullptr);
    const void* lf = std::memchr(line.text, '\n', line.length);
    // An LF only ever ends a piece, and a piece that does not end its line is full.
    check(lf == nullptr || lf == line.text + line.length - 1);
    check(line.ends_line || (lf == nullptr && line.length == sizeof line.text));
    check(writer.write_line(line).ok());
  }
  check(reader.read_line(&line).ok() && line.length == 0);
  reader.close();
  check(writer.close().ok());
  check(read_whole(output) == with_crlf(as_read(std::string(reinterpret_cast<const char*>(data), size))));
  return 0;
}
