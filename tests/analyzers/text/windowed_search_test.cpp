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

// Each run scan stops at the first ASCII byte its run cannot hold, reading
// forwards (the end) or backwards (the start); bytes past ASCII may be any
// of a pattern's word or space characters, so every run goes on over them.
// A dotted name's run holds names, dots and white space; a word's, ASCII
// word characters; white space's, ASCII controls and the space.
TEST(RunEnds, StopAtTheFirstAsciiByteTheRunCannotHold) {
  struct Case {
    size_t (*scan)(std::string_view, size_t);
    std::string text;
    size_t from;
    size_t end;
  } cases[] = {
      {end_of_name_run, "auth . wrap (h)", 0, 12},
      {end_of_name_run,
       "a$b_9\t\n\r\x0b\x0c"
       "c(",
       0, 11},
      {end_of_name_run, "caf\xc3\xa9\xc2\xa0x(", 0, 8},
      {end_of_name_run, "name", 0, 4},
      {end_of_name_run, "=x", 0, 0},
      {end_of_name_run, "x = y(", 3, 5},
      {end_of_name_run, "ab", 2, 2},
      {end_of_word_run, "caf\xc3\xa9_1 = x", 0, 7},
      {end_of_word_run, "a$b", 0, 1},
      {end_of_word_run, "ab", 5, 2},
      {end_of_space_run, "export \t\n default", 6, 10},
      {end_of_space_run,
       "a\xc2\xa0\xe2\x80\x83"
       "b",
       1, 6},
      {end_of_space_run, "x", 0, 0},
      {end_of_space_run, "  ", 0, 2},
      {end_of_space_run, "ab", 5, 2},
      // The same runs read backwards, from `from` down.
      {start_of_name_run, "x(a . b\t", 8, 2},
      {start_of_name_run, "(caf\xc3\xa9", 6, 1},
      {start_of_name_run, "=ab", 1, 1},
      {start_of_name_run, "ab", 9, 0},
      {start_of_space_run,
       "a \t\xc2\xa0"
       "(",
       5, 1},
      {start_of_space_run, "ab", 2, 2},
      {start_of_space_run, "a ", 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.scan(c.text, c.from), c.end);
  }
}

}  // namespace
}  // namespace railvane
