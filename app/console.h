// All of the tool's text goes to standard output as DOS text: each LF as
// CR LF.  On a character device but the null device every print reaches it
// before returning.  Elsewhere the text is held in a block of
// LARGE_BLOCK_SIZE until the run lets it go, so that it can hold back the
// progress of lines whose data has not reached the file yet.
#ifndef VXSWEEP_APP_CONSOLE_H
#define VXSWEEP_APP_CONSOLE_H

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

// One less than the screen is wide, so that wiping a line never wraps it.
inline constexpr std::size_t CLEAR_WIDTH = 79;

void console_open();

// True on a terminal or another character device, but not the null device.
bool console_is_terminal();

// Output that cannot be written is dropped: the console only reports, and a
// closed or full one must not stop a sweep half-way.  Once standard output
// has refused a write nothing more goes to it.  Where the held block has no
// room for the text, what it holds goes out first.
void console_print(const char* text, std::size_t length);
void console_print(const char* text);

// Text that came from callers, such as a name.  On a terminal each control
// byte is shown as '?', so that no name can clear the screen or move the
// cursor, and so are 0x80 to 0x9F where the host says the terminal takes
// them for controls; a last LF still ends the line.  Elsewhere the bytes go
// as they are.
void console_print_name(const char* text, std::size_t length);

// Lets all of the held text go out; call before the process ends.
void console_flush();

// Why standard output refused a write, the first time it did; OK where it
// took all it was given.
const platform::Status& console_refusal();

// Drops what is held, and every print from now on: for a standard output
// that must not take a byte.  Only before anything has gone out, where the
// console is not a terminal.
void console_silence();

#endif
