// The process's own host services: standard output and its ending.
#ifndef VXSWEEP_PLATFORM_PROCESS_H
#define VXSWEEP_PLATFORM_PROCESS_H

#include "platform/file.h"

namespace platform {

// Prepares standard output to take bytes as they are.  Call once, first.
void process_startup();

File standard_output();

// True when `file` is a terminal or another character device; false when it
// cannot be told.
bool file_is_character_device(File file);

[[noreturn]] void process_exit(int status);

}  // namespace platform

#endif
