// All of the tool's text goes to standard output as DOS text: each LF as
// CR LF.  On a character device every print reaches it before returning;
// redirected, the text goes out in blocks of STREAM_BUFFER_SIZE.
#ifndef VXSWEEP_APP_CONSOLE_H
#define VXSWEEP_APP_CONSOLE_H

#include <cstddef>

void console_open();

// Output that cannot be written is dropped: the console only reports, and a
// closed or full one must not stop a sweep half-way.
void console_print(const char* text, std::size_t length);
void console_print(const char* text);

// Text that came from callers, such as a name.  On a terminal each control
// byte is shown as '?', so that no name can clear the screen or move the
// cursor; a last LF still ends the line.  Elsewhere the bytes go as they are.
void console_print_name(const char* text, std::size_t length);

// Writes out what is held back; call before the process ends.
void console_flush();

#endif
