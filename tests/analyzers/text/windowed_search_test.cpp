#include "analyzers/text/windowed_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace railvane {
namespace {

// Each case's windows hold every match of the pattern, so the windowed
// search must give the whole-text search's matches: a word boundary at a
// window's start still sees the byte before it, and a match is not found
// twice where windows overlap.
TEST(FindAllInWindows, EqualsTheWholeTextSearch) {
  struct Case {
    std::string pattern;
    std::string text;
    std::vector<TextWindow> windows;
  } cases[] = {
      {R"(\bfoo\()", "xfoo( foo(", {{1, 5}, {6, 10}}},
      {R"(\bfoo\()", "foo(foo(", {{0, 4}, {4, 8}}},
      {R"(a+)", "baaab", {{1, 4}, {2, 4}}},
      {R"(\bé\w*)", "é1 xé2", {{0, 3}, {5, 8}}},
      {R"(q)", "no match", {{0, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto pattern = UnicodeRegex::compile(c.pattern);
    ASSERT_TRUE(pattern);
    const std::vector<RegexMatch> whole = pattern->find_all(c.text);
    // With the windows, and with none told (the whole text).
    for (const std::vector<RegexMatch>& windowed :
         {find_all_in_windows(*pattern, c.text, c.windows),
          find_all_in_windows(*pattern, c.text,
                              std::optional<std::vector<TextWindow>>())}) {
      ASSERT_EQ(windowed.size(), whole.size());
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(windowed[i].start(), whole[i].start());
        EXPECT_EQ(windowed[i].end(), whole[i].end());
      }
    }
  }
}

// A run ends at the first ASCII byte that is neither part of a dotted name
// nor white space; bytes past ASCII may be either, so the run goes on.
TEST(EndOfNameRun, StopsAtTheFirstOtherAsciiByte) {
  struct Case {
    std::string text;
    size_t from;
    size_t end;
  } cases[] = {
      {"auth . wrap (h)", 0, 12},
      {"a$b_9\t\n\r\x0b\x0c"
       "c(",
       0, 11},
      {"caf\xc3\xa9\xc2\xa0x(", 0, 8},
      {"name", 0, 4},
      {"=x", 0, 0},
      {"x = y(", 3, 5},
      {"ab", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(end_of_name_run(c.text, c.from), c.end);
  }
}

// A run of white space goes on over every byte a pattern's white space may
// be in any form: ASCII controls and the space, and every byte past ASCII.
TEST(EndOfSpaceRun, StopsAtTheFirstAsciiByteAboveTheSpace) {
  struct Case {
    std::string text;
    size_t from;
    size_t end;
  } cases[] = {
      {"export \t\n default", 6, 10},
      {"a\xc2\xa0\xe2\x80\x83"
       "b",
       1, 6},
      {"x", 0, 0},
      {"  ", 0, 2},
      {"ab", 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(end_of_space_run(c.text, c.from), c.end);
  }
}

}  // namespace
}  // namespace railvane
