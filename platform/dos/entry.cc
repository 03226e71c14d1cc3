// The entry on DOS, called by the start code: the words of the command tail
// in the program's PSP are the arguments the run counts.  The run's lock is
// a file, which DOS would leave behind.
#include "app/purge_run.h"
#include "platform/command_tail.h"
#include "platform/host_dos.h"

// The PSP lies at the start of the segment, where the linker puts this name.
extern "C" const char __psp[256];

extern "C" int dos_main() {
  constexpr unsigned TAIL = 0x80;
  const auto length = static_cast<unsigned char>(__psp[TAIL]);
  const int status = purge_run(platform::command_tail_words(__psp + TAIL + 1, length < 127 ? length : 127));
  platform::dos_directory_unlock();
  return status;
}
