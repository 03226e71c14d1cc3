// The look-up a line at a time, as the tool once made it: each bank line's
// key asked of the user file from its first record, through a buffer as
// large as the tool's, with every read going through the host's table.
// The one model of the matching rule, which the block and table look-ups,
// and the whole run's model in sweep_model.h, are held to.  Built for DOS
// too, for the rescanning bench.
#ifndef VXSWEEP_TESTS_LINE_BY_LINE_H
#define VXSWEEP_TESTS_LINE_BY_LINE_H

#include "datafiles/bank_file.h"
#include "datafiles/name_key.h"
#include "datafiles/user_file.h"
#include "platform/host.h"

enum class UserLookUp { FOUND, NOT_FOUND, READ_FAILED };

// At most NAME_KEY_LENGTH bytes, not terminated: a NUL is data like any other.
struct NameKey {
  char bytes[NAME_KEY_LENGTH];
  std::size_t length = 0;
};

// The key of the user whose record starts at `record` (USER_RECORD_SIZE
// bytes): the name before its NUL, cut at NAME_KEY_LENGTH, blank-filled to it.
NameKey user_key(const char* record);

// Whether the record names the user of this key.
bool record_names(const char* record, const NameKey& key);

// A line's key (line_key) as a copy of its own, as the rescans take it.
NameKey key_of(const KeyText& text);

class LineByLineUsers {
 public:
  // False when the file cannot be opened for reading.
  bool open(const char* name);

  // Rescans the file from its first record, a buffer at a time; a short
  // piece at the end is no record.  READ_FAILED when a buffer cannot be read
  // before a matching record was found.
  UserLookUp find_user(const NameKey& key);

  void close();

 private:
  platform::File file_;
  char buffer_[USER_SCAN_BUFFER_SIZE];
};

#endif
