// The memory a look-up holds its side of the join in: the users' keys or a
// block of bank lines.  Reserved once, it costs nothing until touched, so a
// board takes only the pages its side fills.
#ifndef VXSWEEP_DATAFILES_LOOKUP_MEMORY_H
#define VXSWEEP_DATAFILES_LOOKUP_MEMORY_H

#include <cstddef>

#ifndef VXSWEEP_LOOKUP_CEILING
#define VXSWEEP_LOOKUP_CEILING (64 * 1024 * 1024)
#endif

// The most memory either side may take.  A test build may lower it, so that
// boards of a few thousand users outgrow it.
inline constexpr std::size_t LOOKUP_CEILING = VXSWEEP_LOOKUP_CEILING;

enum class LookupSide { USER_KEYS, LINE_BLOCK };

// LOOKUP_CEILING bytes, starting where a large page would, for `side`.
// `*zero` tells whether they are still all zero: true until the other side
// has used them.
char* lookup_memory(LookupSide side, bool* zero);

#endif
