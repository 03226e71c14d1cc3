// The console's held block, as the sweep's output alone reaches it
// (sweep_output.h): it puts a line's progress there itself, and lets it go
// only as far as the new data file's failure rule allows.
#ifndef VXSWEEP_APP_CONSOLE_HELD_H
#define VXSWEEP_APP_CONSOLE_HELD_H

#include <cstddef>
#include <cstdint>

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

#endif
