/*
 * Opens an input, then asks the host its size.
 */
#include "datafiles/input_size.h"

platform::Status open_noting_size(const char* name, platform::File* file, std::uint64_t* size) {
  *size = 0;
  platform::Status opened = platform::file_open_read(name, file);
  // A failed size query does not fail the open.
  if (opened.ok()) (void)platform::file_size(*file, size);
  return opened;
}
