#include "datafiles/line_marks.h"

#include <gtest/gtest.h>

#include "memory_host.h"

namespace {

// Marks set a batch at a time, across the bytes that hold them, come back
// only for the lines marked; a batch reaching past the lines the marks were
// taken for marks nothing.
TEST(LineMarks, MarkedLinesAreFoundAndOnlyThey) {
  MemoryHost host;
  LineMarks marks;
  // A backup of 20 bytes holds at most 20 lines: three bytes of marks.
  ASSERT_TRUE(marks.reserve(20));
  const bool found[] = {true, false, false, true, true, false, true};
  ASSERT_TRUE(marks.mark_found(5, found, 7));
  EXPECT_FALSE(marks.mark_found(20, found, 5)) << "past the lines taken for";

  bool answers[24] = {};
  marks.add_marked(0, answers, 24);
  for (std::size_t line = 0; line < 24; ++line) {
    const bool marked = line >= 5 && line < 12 && found[line - 5];
    EXPECT_EQ(answers[line], marked) << "line " << line;
  }
  // Lines found already stay found.
  bool kept[] = {true, true};
  marks.add_marked(6, kept, 2);
  EXPECT_TRUE(kept[0] && kept[1]);

  marks.release();
  bool none[3] = {};
  marks.add_marked(8, none, 3);
  EXPECT_FALSE(none[0] || none[1] || none[2]) << "released";
}

}  // namespace
