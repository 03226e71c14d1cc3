/*
 * Folds and compares byte by byte, stopping at the first difference; zero length is equal.
 */
#include "datafiles/name_key.h"

bool equal_ignoring_ascii_case(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}
