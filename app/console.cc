#include "app/console.h"
#include "app/console_held.h"

#include <cstring>

#include "datafiles/bank_file.h"
#include "platform/host.h"

namespace {

// A terminal, or another character device: it gets every print at once.
bool terminal = false;
// Standard output takes nothing at all.
bool silent = false;
// The first write standard output refused, after which it is written no
// more: the host has already waited out what it could, so what is left
// (a full disk, a reader gone, a device that failed) does not mend, and
// a DOS console that took less than it was given would be written past.
platform::Status refused = platform::OK_STATUS;
// The text held, and the bytes printed before it.  Zeroed, so that it
// takes no room in a program's file.
char held[LARGE_BLOCK_SIZE];
std::size_t used = 0;
std::uint64_t gone = 0;

// The most taken at once on a terminal, so that its LFs made CR LF fit.
constexpr std::size_t PRINT_PIECE = 256;

// Bytes 0x80 to 0x9F steer the terminal too.
bool c1_control = false;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f || (c1_control && c >= 0x80 && c <= 0x9f); }

void write_out(const char* text, std::size_t length) {
  std::size_t put = 0;
  if (length == 0 || !refused.ok()) return;
  refused = platform::file_write(platform::standard_output(), text, length, &put);
}

// Puts the text at `to`, each LF as CR LF; returns where it ends.
char* put_dos_text(char* to, const char* text, std::size_t length) {
  for (const char* const end = text + length; text != end;) {
    const void* lf = std::memchr(text, '\n', static_cast<std::size_t>(end - text));
    const char* plain_end = lf == nullptr ? end : static_cast<const char*>(lf);
    std::memcpy(to, text, static_cast<std::size_t>(plain_end - text));
    to += plain_end - text;
    text = plain_end;
    if (text == end) break;
    *to++ = '\r';
    *to++ = '\n';
    ++text;
  }
  return to;
}

}  // namespace

void console_open() {
  // Nobody sees what goes to the null device, as a cron job's output often
  // does: it takes blocks, as a file does.
  const platform::File output = platform::standard_output();
  refused.outcome = platform::Outcome::OK;
  terminal = platform::file_is_character_device(output) && !platform::file_is_null_device(output);
  c1_control = terminal && platform::console_c1_is_control();
}

bool console_is_terminal() { return terminal; }

void console_print(const char* text, std::size_t length) {
  if (silent) return;
  while (length > 0) {
    const std::size_t piece = length < PRINT_PIECE ? length : PRINT_PIECE;
    if (terminal) {
      char shown[2 * PRINT_PIECE];
      const std::size_t size = static_cast<std::size_t>(put_dos_text(shown, text, piece) - shown);
      write_out(shown, size);
      gone += size;
    } else {
      if (sizeof held - used < 2 * piece) console_flush();
      used = static_cast<std::size_t>(put_dos_text(held + used, text, piece) - held);
    }
    text += piece;
    length -= piece;
  }
}

void console_print(const char* text) { console_print(text, std::strlen(text)); }

void console_print_name(const char* text, std::size_t length) {
  if (!terminal) {
    console_print(text, length);
    return;
  }
  // Bytes from 0x80 up are letters of the board's code page, shown as they
  // are, but where the terminal takes 0x80 to 0x9F for controls.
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

std::uint64_t console_position() { return gone + used; }

std::size_t console_room_left() { return terminal ? ~std::size_t{0} : sizeof held - used; }

char* console_room() { return held + used; }

void console_put_end(const char* end) { used = static_cast<std::size_t>(end - held); }

void console_release(std::uint64_t through) {
  if (through < gone) return;
  const std::size_t shown = through - gone < used ? static_cast<std::size_t>(through - gone) : used;
  if (!silent) write_out(held, shown);
  gone += shown;
  used = 0;
}

void console_flush() { console_release(console_position()); }

void console_silence() {
  used = 0;
  silent = true;
}

const platform::Status& console_refusal() { return refused; }
