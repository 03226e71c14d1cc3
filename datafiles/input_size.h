// The size an input had when it was opened.  A file that ends short of it
// was cut short by another program while the run read it, and its end would
// pass for the end of the data: a read that ends short of that size fails
// instead, bytes and all, with the cause SHRANK, as a read that failed
// there would (failure_points.h).
#ifndef VXSWEEP_DATAFILES_INPUT_SIZE_H
#define VXSWEEP_DATAFILES_INPUT_SIZE_H

#include <cstdint>

#include "platform/host.h"

// Opens the file as file_open_read does, and notes its size in `*size`: 0
// where the host cannot tell it, when any end is the end.  One function for
// both inputs, so that a DOS build's segment holds it once.
platform::Status open_noting_size(const char* name, platform::File* file, std::uint64_t* size);

#endif
