// The current directory as a whole: its lock, its listing, the durability
// of its entries.
#ifndef VXSWEEP_PLATFORM_DIRECTORY_H
#define VXSWEEP_PLATFORM_DIRECTORY_H

namespace platform {

enum class LockResult {
  TAKEN,
  BUSY,         // another process holds it
  UNSUPPORTED,  // the file system cannot lock at all
  FAILED,
};

// Locks the current directory against every other process that asks, until
// this one ends, however it ends.  Leaves no file behind.
LockResult directory_lock();

// Makes the current directory's entries durable.  False where that failed.
bool directory_sync();

using NameVisitor = void (*)(const char* name, void* context);

// Calls `visit` once for every entry of the current directory, "." and ".."
// left out.  False when the directory could not be listed in full.
bool directory_each_name(NameVisitor visit, void* context);

}  // namespace platform

#endif
