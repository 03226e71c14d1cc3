#include "app/console.h"

#include <cstring>

#include "datafiles/bank_file.h"
#include "platform/host.h"

namespace {

DosTextWriter console;
// A terminal, or another character device: it gets every print at once.
bool terminal = false;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

void console_open() {
  console.attach(platform::standard_output());
  terminal = platform::file_is_character_device(console.file());
}

void console_print(const char* text, std::size_t length) {
  (void)console.write(text, length);
  if (terminal) console_flush();
}

void console_print(const char* text) { console_print(text, std::strlen(text)); }

void console_print_name(const char* text, std::size_t length) {
  if (!terminal) {
    console_print(text, length);
    return;
  }
  // Bytes from 0x80 up are letters of the board's code page, shown as they are.
  while (length > 0) {
    char shown[NAME_KEY_LENGTH];
    std::size_t piece = length < sizeof shown ? length : sizeof shown;
    for (std::size_t i = 0; i < piece; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      bool line_end = c == '\n' && i + 1 == length;
      shown[i] = is_control(c) && !line_end ? '?' : static_cast<char>(c);
    }
    console_print(shown, piece);
    text += piece;
    length -= piece;
  }
}

void console_flush() { (void)console.flush(); }
