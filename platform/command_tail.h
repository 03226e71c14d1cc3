// The words of a DOS command tail, as the program's PSP holds it.
#ifndef VXSWEEP_PLATFORM_COMMAND_TAIL_H
#define VXSWEEP_PLATFORM_COMMAND_TAIL_H

#include <cstddef>

namespace platform {

// The number of words in the first `length` bytes of `tail`, which end
// early at a CR.  Blanks and tabs split words; double quotes group what
// stands between them, blanks included, into the word they stand in; a
// quote left open runs to the end.  A word of nothing but quotes, such as
// an empty pair, is no word, so that a tail of blanks alone holds none.
int command_tail_words(const char* tail, std::size_t length);

}  // namespace platform

#endif
