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

// The bytes printed so far, held or gone out, each LF counted as two.
std::uint64_t console_position();

// How many bytes the held block can still take; where the console is a
// terminal, which holds nothing, as many as any text needs.
std::size_t console_room_left();

// Where the console is not a terminal: where text without an LF can go
// straight into the held block, console_room_left() bytes of it.  The text
// put there is printed once console_put_end is told where it ends.
char* console_room();
void console_put_end(const char* end);

// Lets the held text printed before position `through` go out, and drops
// the text after it, which is then never shown.
void console_release(std::uint64_t through);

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
