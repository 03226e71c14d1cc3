// All of the tool's text goes to standard output as DOS text: each LF as
// CR LF.  On a character device but the null device every print reaches it
// before returning; redirected, the text goes out in blocks of
// LARGE_BLOCK_SIZE, which a sweep holds back behind the data it writes.
#ifndef VXSWEEP_APP_CONSOLE_H
#define VXSWEEP_APP_CONSOLE_H

#include <cstddef>
#include <cstdint>

class DosTextWriter;

void console_open();

// True on a terminal or another character device, but not the null device.
bool console_is_terminal();

// Output that cannot be written is dropped: the console only reports, and a
// closed or full one must not stop a sweep half-way.
void console_print(const char* text, std::size_t length);
void console_print(const char* text);

// The same for a text of at most 1024 bytes whose only LF, if any, is its
// last byte, such as a line's progress.
void console_print_line(const char* text, std::size_t length);

// Where the console is not a terminal: room for at least `length` bytes of
// text without an LF, straight in the console's block, its size in
// `*room`; or null when the text is dropped.  The text put there is printed
// once console_put_end is told where it ends.
char* console_put_room(std::size_t length, std::size_t* room);
void console_put_end(const char* end);

// Text that came from callers, such as a name.  On a terminal each control
// byte is shown as '?', so that no name can clear the screen or move the
// cursor; a last LF still ends the line.  Elsewhere the bytes go as they are.
void console_print_name(const char* text, std::size_t length);

// Until called again with null, the text held back goes out only once
// `data` has handed the file what it took before that text: a failure of
// that data, told at the console's position where it belongs, then shows
// before any text printed after it, and that text is dropped.  Only where
// the console is not a terminal.
void console_hold_behind(DosTextWriter* data);

// The bytes printed so far, as a position to take back to.
std::uint64_t console_position();

// Drops the text printed after `position`, which must still be held back,
// and lets later text through again.
void console_take_back(std::uint64_t position);

// Writes out what is held back; call before the process ends.
void console_flush();

// Drops what is held back, and every print from now on: for a standard
// output that must not take a byte.  Only before anything has gone out,
// where the console is not a terminal.
void console_silence();

#endif
