#include "app/console.h"

#include <cstring>

#include "datafiles/bank_file.h"
#include "platform/process.h"

namespace {

DosTextWriter console;
bool unbuffered = false;

}  // namespace

void console_open() {
  console.attach(platform::standard_output());
  unbuffered = platform::file_is_character_device(console.file());
}

void console_print(const char* text, std::size_t length) {
  (void)console.write(text, length);
  if (unbuffered) console_flush();
}

void console_print(const char* text) { console_print(text, std::strlen(text)); }

void console_flush() { (void)console.flush(); }
