/*
 * Checks how LineIndex turns a byte offset into a line and a column, both counted from 1. The
 * index records where each line starts; column_of is given the text again, since columns count
 * characters while offsets count bytes.
 */
#include "analyzers/text/line_index.h"

#include <gtest/gtest.h>

#include <string>

namespace railvane {
namespace {

// A line starts at 0 and after each line feed, so text ending in one has an empty last line. In
// "\r\n\n" the starts are 0, 2 and 3: the carriage return opens no line.
TEST(LineIndexTest, LineStarts) {
  EXPECT_EQ(LineIndex("").line_starts, (std::vector<size_t>{0}));
  EXPECT_EQ(LineIndex("a\nb").line_starts, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(LineIndex("a\n").line_starts, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(LineIndex("\r\n\n").line_starts, (std::vector<size_t>{0, 2, 3}));
  EXPECT_TRUE(LineIndex("abc\n").all_ascii);
  EXPECT_FALSE(LineIndex("\xC3\xA9").all_ascii);
  EXPECT_EQ(LineIndex().line_starts, (std::vector<size_t>{0}));
}

TEST(LineIndexTest, LinesAndColumns) {
  // In the longest case the second line starts at 2, "€" takes bytes 2 to 4 and the emoji 5 to 8,
  // so "y" at 9 is in column 3.
  const struct {
    std::string text;
    size_t offset;
    uint32_t line;
    uint32_t column;
  } cases[] = {
      {"", 0, 1, 1},
      {"", 5, 1, 1},
      {"a\nb", 0, 1, 1},
      {"a\nb", 1, 1, 2},  // the line feed belongs to its line
      {"a\nb", 2, 2, 1},
      {"a\nb", 3, 2, 2},
      {"a\nb", 99, 2, 2},   // past the end: clamped to the last line
      {"a\n", 2, 2, 1},     // the empty last line
      {"a\r\nb", 2, 1, 3},  // a carriage return is an ordinary byte
      {"a\r\nb", 3, 2, 1},
      // Columns count characters, not bytes.
      {"\xC3\xA9x", 2, 1, 2},
      {"\xC3\xA9x", 3, 1, 3},
      {"x\n\xE2\x82\xAC\xF0\x9F\x98\x80y", 9, 2, 3},
      {"\xF0\x9F\x98\x80\n\xC3\xA9", 5, 2, 1},
      {"\xF0\x9F\x98\x80\n\xC3\xA9", 7, 2, 2},
  };
  for (const auto& c : cases) {
    const LineIndex index(c.text);
    EXPECT_EQ(index.line_of(c.offset), c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(index.column_of(c.text, c.offset), c.column)
        << c.text << " @" << c.offset;
  }
}

TEST(LineIndexTest, ManyLinesUseBinarySearch) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "line\n";
  const LineIndex index(text);
  EXPECT_EQ(index.line_starts.size(), 1001u);
  EXPECT_EQ(index.line_of(0), 1u);
  EXPECT_EQ(index.line_of(5 * 500), 501u);
  EXPECT_EQ(index.line_of(5 * 500 - 1), 500u);
  EXPECT_EQ(index.column_of(text, 5 * 500 + 3), 4u);
  // The end of the text, 5000, is the start of the empty line after the last line feed.
  EXPECT_EQ(index.line_of(text.size()), 1001u);
}

}  // namespace
}  // namespace railvane
