/*
 * Checks the text helpers for UTF-8 repair and counting, word search, white-space trimming and
 * splitting, and cutting out the middle, largely by running literal inputs through them. Non-ASCII
 * text is mostly spelled as byte escapes, so a reader can see which bytes must survive. Offsets
 * and prefix lengths are in bytes, while count_chars and the limit of cut_middle are in
 * characters. The tests share no state and can run in any order.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace railvane {
namespace {

TEST(Utf8, RepairsMaximalSubparts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"a\xE2\x82", "a\xEF\xBF\xBD"},
      // Surrogates and overlongs are ill-formed byte by byte.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Around runs of eight ASCII bytes, which are read a word at a time.
      {"0123456789\xFF"
       "abcdefghij",
       "0123456789\xEF\xBF\xBD"
       "abcdefghij"},
      {"1234567\xC3\xA9"
       "abcdefgh",
       "1234567\xC3\xA9"
       "abcdefgh"},
      {"abcdefghijklmnop\xE2\x82", "abcdefghijklmnop\xEF\xBF\xBD"},
      {"abcdefgh\xED\xA0\x80", "abcdefgh\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    // A text is valid exactly when repairing it changes nothing, so one table serves both
    // functions.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Text, FindsWordsAsStringFindDoes) {
  struct Case {
    std::string_view text, word;
    size_t from, key;
  } cases[] = {
      {"const x; constant const", "const", 0, 0},
      {"const x; constant const", "const", 1, 0},
      {"const x; constant const", "const", 10, 4},
      {"export export", "export", 1, 1},  // key byte before `from` + key
      {"xport export", "export", 0, 1},   // key byte with no room before it
      {"expor", "export", 0, 1},          // shorter than the word
      {"ccccconst", "const", 0, 0},
      {"abc", "", 2, 0},
      {"abc", "", 3, 0},
      {"abc", "", 4, 0},
      {"abc", "c", 3, 0},
      {"", "a", 0, 0},
  };
  for (const auto& c : cases) {
    // string_view::find is the reference and takes no key, so the key must not change the result.
    // Matches need no word boundary: "const" from 1 is found at 9, inside "constant". An empty
    // word is found at `from` up to the end, 3 in "abc", and from 4 the result is npos.
    EXPECT_EQ(find_word(c.text, c.word, c.from, c.key),
              c.text.find(c.word, c.from))
        << c.text << " / " << c.word << " from " << c.from;
  }
}

TEST(Utf8, CountsAndCutsOnCharacters) {
  EXPECT_EQ(count_chars("caf\xC3\xA9"), 4u);
  EXPECT_EQ(count_chars("\xF0\x9F\x98\x80x"), 2u);
  EXPECT_EQ(prefix_bytes_for_chars("\xE6\x97\xA5\xE6\x9C\xAC", 1), 3u);
  // Asking for more characters than there are gives the whole length in bytes.
  EXPECT_EQ(prefix_bytes_for_chars("ab", 5), 2u);
}

TEST(Unicode, TrimsWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\xC2\xA0name\xE3\x80\x80\n"), "name");
  // U+200B ZERO WIDTH SPACE is not White_Space.
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  EXPECT_EQ(trim_white_space("   "), "");
  // Broken sequences next to white space stay, and are never split.
  EXPECT_EQ(trim_white_space("\xE3\x80 "), "\xE3\x80");
  EXPECT_EQ(trim_white_space("a\xE3\xE3\x80\x80"), "a\xE3");
  EXPECT_EQ(trim_white_space("\x80\x80\x80\x80\xC2\xA0"), "\x80\x80\x80\x80");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xC2"), "\xC2");
  EXPECT_EQ(ascii_upper("users\xC3\xA9"), "USERS\xC3\xA9");
}

TEST(Unicode, SkipsAndSplitsAtWhiteSpace) {
  // Two newlines, two spaces and one three-byte space make 7, as the result is a byte offset.
  EXPECT_EQ(skip_white_space("\n\n  \xE3\x80\x80"
                             "from",
                             0),
            7u);
  EXPECT_EQ(skip_white_space("a  b", 1), 3u);
  EXPECT_EQ(skip_white_space(" \t", 0), 2u);
  // A start past the end gives the length, not the start.
  EXPECT_EQ(skip_white_space("ab", 5), 2u);
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space(" x  as\xC2\xA0y\r\n"), (Words{"x", "as", "y"}));
  EXPECT_EQ(split_white_space(" \t "), Words{});
  EXPECT_EQ(split_white_space("\xE2\x80\x8Bz"), Words{"\xE2\x80\x8Bz"});
}

}  // namespace
TEST(CutMiddle, KeepsBothEndsAroundAnEllipsis) {
  const struct {
    std::string text;
    size_t max;
    std::string expected;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "ab\u2026efg"},
      {"abcdefg", 1, "\u2026"},
      {"abc", 0, ""},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9", 4, "\u00e9\u2026\u00e9\u00e9"},
  };
  for (const auto& c : cases) {
    // The ellipsis counts as one of the max characters and the tail gets the odd one: 7 cut to 6
    // leaves 5, two in front and three behind.
    EXPECT_EQ(cut_middle(c.text, c.max), c.expected) << c.text << " " << c.max;
    EXPECT_LE(count_chars(cut_middle(c.text, c.max)), c.max);
  }
}

}  // namespace railvane
