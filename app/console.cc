#include "app/console.h"

#include <cstring>
#include <new>

#include "datafiles/dos_text.h"
#include "platform/host.h"

namespace {

// The console lasts as long as the process and is never destroyed, so that
// no exit handler is registered for it: on ARM that alone would make the
// program load the C++ runtime.  It is made in console_open.
alignas(DosTextWriter) unsigned char console_storage[sizeof(DosTextWriter)];
DosTextWriter& console = *reinterpret_cast<DosTextWriter*>(console_storage);
// A terminal, or another character device: it gets every print at once.
bool terminal = false;
// The data the text held back waits behind, and whether that data failed
// at a point the text has passed: the text after it is dropped.
DosTextWriter* ahead = nullptr;
bool past_failure = false;
// Standard output takes nothing at all.
bool silent = false;

// The most taken at once, so that its LFs made CR LF fit a block.
constexpr std::size_t PRINT_PIECE = 1024;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Lets the text held back go, once the data before it has gone.
void release() {
  if (ahead != nullptr && !ahead->catch_up()) {
    console.take_back(ahead->failed_mark());
    past_failure = true;
  }
  (void)console.flush();
}

}  // namespace

void console_open() {
  static bool made = false;
  if (!made) new (console_storage) DosTextWriter;
  made = true;
  console.attach(platform::standard_output(), LARGE_BLOCK_SIZE);
  // Nobody sees what goes to the null device, as a cron job's output often
  // does: it takes blocks, as a file does.
  const platform::File output = console.file();
  terminal = platform::file_is_character_device(output) && !platform::file_is_null_device(output);
  if (terminal) console.attach(platform::standard_output());
}

bool console_is_terminal() { return terminal; }

void console_print(const char* text, std::size_t length) {
  if (silent) return;
  while (length > 0 && !past_failure) {
    const std::size_t piece = length < PRINT_PIECE ? length : PRINT_PIECE;
    if (console.room() < 2 * piece) release();
    if (past_failure) return;
    (void)console.write(text, piece);
    text += piece;
    length -= piece;
  }
  if (terminal) console_flush();
}

void console_print_line(const char* text, std::size_t length) {
  if (terminal || length > PRINT_PIECE) {
    console_print(text, length);
    return;
  }
  if (length == 0 || past_failure || silent) return;
  if (console.room() < 2 * length) release();
  if (past_failure) return;
  (void)console.write_line(text, length);
}

char* console_put_room(std::size_t length, std::size_t* room) {
  if (past_failure || silent) return nullptr;
  if (console.room() < length) release();
  *room = past_failure ? 0 : console.room();
  return past_failure ? nullptr : console.put_room(length);
}

void console_put_end(const char* end) { console.put_end(end); }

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

void console_hold_behind(DosTextWriter* data) { ahead = terminal ? nullptr : data; }

std::uint64_t console_position() { return console.position(); }

void console_take_back(std::uint64_t position) {
  console.take_back(position);
  past_failure = false;
}

void console_silence() {
  console.discard();
  silent = true;
}

void console_flush() {
  if (!silent) (void)console.flush();
}
