/*
 * Keeps one bit per bank line, eight to a byte with the lowest line in the lowest bit. Batches set
 * bits through mark_found(), and add_marked() merges them into later answers.
 */
#include "datafiles/line_marks.h"

namespace {

unsigned char bit_of(std::uint64_t line) { return static_cast<unsigned char>(1u << (line % 8)); }

}  // namespace

bool LineMarks::reserve(std::uint64_t backup_bytes) {
  release();
  // One byte more than the division gives covers the remainder: 100 bytes take 13, for 104 lines.
  const std::uint64_t wanted = backup_bytes / 8 + 1;
  const std::size_t bytes = wanted < LOOKUP_CEILING ? static_cast<std::size_t>(wanted) : LOOKUP_CEILING;
  // Taken anew, the memory comes zeroed: no line is marked.
  if (!memory_.take(bytes).ok()) return false;
  lines_ = std::uint64_t{bytes} * 8;
  return true;
}

void LineMarks::release() {
  memory_.give_back();
  lines_ = 0;
}

bool LineMarks::mark_found(std::uint64_t first, const bool* found, std::size_t count) {
  // Subtracting after the first test keeps a huge `first` from wrapping the sum.
  if (first > lines_ || count > lines_ - first) return false;
  unsigned char* marks = reinterpret_cast<unsigned char*>(memory_.bytes());
  for (std::size_t i = 0; i < count; ++i) {
    if (found[i]) marks[(first + i) / 8] |= bit_of(first + i);
  }
  return true;
}

void LineMarks::add_marked(std::uint64_t first, bool* found, std::size_t count) const {
  // Unreserved, as where the keys fit at once, nothing is marked.
  if (first >= lines_) return;
  const unsigned char* marks = reinterpret_cast<const unsigned char*>(memory_.bytes());
  const std::size_t within = count < lines_ - first ? count : static_cast<std::size_t>(lines_ - first);
  for (std::size_t i = 0; i < within; ++i) {
    // Only ever sets, so answers already true survive.
    if ((marks[(first + i) / 8] & bit_of(first + i)) != 0) found[i] = true;
  }
}
