// Listing of the current directory, so that callers can find names whose
// case differs from the one they ask for.
#ifndef VXSWEEP_PLATFORM_DIRECTORY_H
#define VXSWEEP_PLATFORM_DIRECTORY_H

namespace platform {

using NameVisitor = void (*)(const char* name, void* context);

// Calls `visit` once for every entry of the current directory, "." and ".."
// left out.  False when the directory could not be listed in full.
bool directory_each_name(NameVisitor visit, void* context);

}  // namespace platform

#endif
