// Whole files compared and carried over, a small block at a time: for the
// rare steps that take a file as a sysop or a door left it, where a run's
// large buffers are not at hand and speed is no matter.
#ifndef VXSWEEP_APP_FILE_COPY_H
#define VXSWEEP_APP_FILE_COPY_H

#include "platform/status.h"

// Puts every byte of `from` after the last one of `to`, and makes them
// durable.  On failure `to` may hold some of them.
platform::Status append_file(const char* from, const char* to);

// Whether the two files hold the same bytes.  OK with `*same` set, or the
// cause where either cannot be read.
platform::Status same_contents(const char* a, const char* b, bool* same);

#endif
