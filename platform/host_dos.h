// What the DOS host does as the program ends, which no other host needs:
// DOS gives back handles and memory, but leaves files where they stand.
#ifndef VXSWEEP_PLATFORM_HOST_DOS_H
#define VXSWEEP_PLATFORM_HOST_DOS_H

namespace platform {

// Lets go of the directory's lock, if this process holds it, and removes
// the lock's file, unless another run holds it by then.
void dos_directory_unlock();

}  // namespace platform

#endif
