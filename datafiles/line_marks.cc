#include "datafiles/line_marks.h"

#include <cstring>

namespace {

unsigned char bit_of(std::size_t line) { return static_cast<unsigned char>(1u << (line % 8)); }

}  // namespace

bool LineMarks::reserve(std::uint64_t backup_bytes) {
  release();
  const std::uint64_t wanted = backup_bytes / 8 + 1;
  const std::size_t bytes = wanted < MARKS_CEILING ? static_cast<std::size_t>(wanted) : MARKS_CEILING;
  // Taken anew, the memory comes zeroed: no line is marked.
  if (!memory_.take(bytes).ok()) return false;
  lines_ = bytes * 8;
  return true;
}

void LineMarks::release() {
  memory_.give_back();
  lines_ = 0;
}

void LineMarks::clear() {
  if (lines_ > 0) std::memset(memory_.bytes(), 0, lines_ / 8);
}

bool LineMarks::mark_found(std::size_t first, const bool* found, std::size_t count) {
  if (first > lines_ || count > lines_ - first) return false;
  unsigned char* marks = reinterpret_cast<unsigned char*>(memory_.bytes());
  for (std::size_t i = 0; i < count; ++i) {
    if (found[i]) marks[(first + i) / 8] |= bit_of(first + i);
  }
  return true;
}

void LineMarks::add_marked(std::size_t first, bool* found, std::size_t count) const {
  // Unreserved, as where the keys fit at once, nothing is marked.
  if (first >= lines_) return;
  const unsigned char* marks = reinterpret_cast<const unsigned char*>(memory_.bytes());
  const std::size_t within = count < lines_ - first ? count : lines_ - first;
  for (std::size_t i = 0; i < within; ++i) {
    if ((marks[(first + i) / 8] & bit_of(first + i)) != 0) found[i] = true;
  }
}
