/*
 * Pins the text helpers for the renderer: XML escaping, cutting a label to a column budget, and
 * number formatting. The first two tests run tables of inputs with exact expected bytes and stream
 * the failing input into the message; the last calls each formatter through a small lambda that
 * starts from an empty string. Non-ASCII text is mostly spelled as UTF-8 bytes, so ill-formed
 * input can sit beside valid input.
 */
#include "renderer/svg_text.h"

#include <string>

#include <gtest/gtest.h>

namespace railvane {
namespace {

TEST(EscapeXml, SpecialsForbiddenCharactersAndInvalidBytes) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The explicit length 5 keeps the embedded NUL, where conversion from a plain literal would
  // stop. Replacement is per rejected byte in the ill-formed rows: the encoded surrogate's three
  // bytes give three U+FFFD, while C3 before "(" gives one and the "(" survives.
  const Case cases[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
      {"\x01\x08\x0B\x0C\x1F",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"del\x7F", "del\x7F"},  // allowed by XML 1.0
      {"\xEF\xBF\xBE\xEF\xBF\xBF",
       "\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE, U+FFFF
      {"\xED\x9F\xBF\xEE\x80\x80",
       "\xED\x9F\xBF\xEE\x80\x80"},              // U+D7FF, U+E000
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // astral characters stay
      {"bad\xC3(", "bad\xEF\xBF\xBD("},          // truncated sequence
      {"\xED\xA0\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xFF", "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_xml(c.input), c.expected) << c.input;
  }
}

TEST(TruncateLabel, CutsByDisplayWidthOnCharacterBoundaries) {
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    std::string input;
    size_t columns;
    std::string expected;
  };
  const std::string ascii31 = "/abcdefghijklmnopqrstuvwxyz0123";
  const std::string cjk = "\xE6\xBC\xA2";  // 漢, two columns
  std::string cjk20;
  for (int i = 0; i < 20; ++i) cjk20 += cjk;
  std::string cjk14;
  for (int i = 0; i < 14; ++i) cjk14 += cjk;
  // The ellipsis is paid for out of the budget: 31 columns cut to 30 keep 29 characters, and text
  // that fits exactly stays whole. Literals are split after \x01 and \xFF because a hex escape
  // would swallow a following "a" or "b" as another digit.
  const Case cases[] = {
      {ascii31, 30, ascii31.substr(0, 29) + ellipsis},
      {ascii31.substr(0, 30), 30, ascii31.substr(0, 30)},
      {"nineteen-characters", 18, "nineteen-characte" + ellipsis},
      {"eighteen-character", 18, "eighteen-character"},
      // 14 wide characters take 28 columns; a 15th would leave no room.
      {cjk20, 30, cjk14 + ellipsis},
      // Control characters take no columns and are kept.
      {"a\x01"
       "b",
       2,
       "a\x01"
       "b"},
      // An ill-formed byte counts as one character of width one.
      {"\xFF"
       "abc",
       3,
       "\xFF"
       "a" +
           ellipsis},
      {"", 30, ""},
  };
  for (const Case& c : cases) {
    const std::string result = truncate_label(c.input, c.columns);
    EXPECT_EQ(result, c.expected) << c.input;
    // An upper bound, not an equality: 14 wide characters and the ellipsis fill only 29 of 30
    // columns.
    EXPECT_LE(display_width(result), c.columns) << c.input;
  }
}

TEST(NumberForms, FixedAndShortest) {
  auto fixed1 = [](float v) {
    std::string s;
    append_fixed1(s, v);
    return s;
  };
  auto fixed0 = [](float v) {
    std::string s;
    append_fixed0(s, v);
    return s;
  };
  // The auto parameter keeps float and double apart. Widened to double first, 0.1f would need far
  // more digits than "0.1" to round-trip.
  auto shortest = [](auto v) {
    std::string s;
    append_shortest(s, v);
    return s;
  };
  auto count02 = [](size_t v) {
    std::string s;
    append_count_02(s, v);
    return s;
  };
  EXPECT_EQ(fixed1(430.0f), "430.0");
  EXPECT_EQ(fixed1(-1.1f), "-1.1");
  EXPECT_EQ(fixed1(208.25f), "208.2");  // exact tie, rounds to even
  EXPECT_EQ(fixed1(208.35f), "208.4");  // stored just above the tie
  EXPECT_EQ(fixed0(1360.0f), "1360");
  // Another exact tie, settled towards the even 502 rather than 503.
  EXPECT_EQ(fixed0(502.5f), "502");
  EXPECT_EQ(shortest(-350.0f), "-350");
  EXPECT_EQ(shortest(43.5f), "43.5");
  EXPECT_EQ(shortest(0.1f), "0.1");
  EXPECT_EQ(shortest(-360.0), "-360");
  EXPECT_EQ(shortest(16777216.0f), "16777216");
  EXPECT_EQ(count02(3), "03");
  EXPECT_EQ(count02(12), "12");
  // Two digits are a minimum width, so a longer count is not cut.
  EXPECT_EQ(count02(140), "140");
}

}  // namespace
}  // namespace railvane
