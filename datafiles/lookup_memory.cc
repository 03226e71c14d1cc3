#include "datafiles/lookup_memory.h"

#include <cstdint>

namespace {

// The span a large page covers where the host has them; a host without
// them needs the memory only aligned for the look-up's words.
#ifndef VXSWEEP_LOOKUP_ALIGNMENT
#define VXSWEEP_LOOKUP_ALIGNMENT (2 * 1024 * 1024)
#endif
constexpr std::size_t LARGE_PAGE = VXSWEEP_LOOKUP_ALIGNMENT;

// Held in the program's zeroed data, which the host maps only as it is
// touched.
alignas(64) char reservation[LOOKUP_CEILING + LARGE_PAGE];

bool used[2] = {false, false};

}  // namespace

char* lookup_memory(LookupSide side, bool* zero) {
  const std::size_t mine = side == LookupSide::USER_KEYS ? 0 : 1;
  *zero = !used[1 - mine];
  used[mine] = true;
  used[1 - mine] = false;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(reservation);
  return reservation + ((at + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE - at);
}
