// The pre-check must hold wherever the patterns it guards could match.

#include "analyzers/text/word_sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "analyzers/text/unicode_regex.h"

namespace railvane {
namespace {

TEST(MayHoldSequence, FindsWordsWithAnyWhiteSpaceBetween) {
  struct Case {
    std::string text;
    bool holds;
  } cases[] = {
      {"export { GET }", true},
      {"export{GET}", true},
      {"export\n\t {", true},
      {"x = 1; export\xC2\xA0{ a }", true},  // NBSP between
      {"export function f() {}", false},
      {"exports = {}", false},
      {"", false},
      {"{ export", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_hold_sequence(c.text, {{"export"}, {"{"}}), c.holds)
        << c.text;
  }
  // Alternatives at each step; a later occurrence can be the one.
  EXPECT_TRUE(may_hold_sequence("export const a = 1; export let { b } = c",
                                {{"export"}, {"const", "let", "var"}, {"{"}}));
  EXPECT_FALSE(may_hold_sequence("export const a = { b }",
                                 {{"export"}, {"const", "let", "var"}, {"{"}}));
}

// Wherever one of the guarded patterns matches, its check holds.
TEST(MayHoldSequence, HoldsWhereverTheGuardedPatternMatches) {
  const UnicodeRegex chain =
      *UnicodeRegex::compile(R"(\b([A-Za-z_$][\w$]*)\s*\.\s*route\s*\()");
  const UnicodeRegex parse = *UnicodeRegex::compile(
      R"(\b([A-Za-z_$][\w$]*)\s*\.\s*(parse|safeParse)\s*\()");
  for (std::string text : {"app.route('/a')", "app .\n route\u3000(",
                           "router.get(a); r.route ("}) {
    ASSERT_FALSE(chain.find_all(text).empty()) << text;
    EXPECT_TRUE(may_hold_sequence(text, {{"route"}, {"("}})) << text;
  }
  EXPECT_FALSE(may_hold_sequence("router.get('/a', h)", {{"route"}, {"("}}));
  for (std::string text : {"S.parse(x)", "S\n  .\u00A0safeParse (x)"}) {
    ASSERT_FALSE(parse.find_all(text).empty()) << text;
    EXPECT_TRUE(may_hold_sequence(text, {{"."}, {"parse", "safeParse"}, {"("}}))
        << text;
  }
  EXPECT_FALSE(may_hold_sequence("JSON.parse; parse(x)",
                                 {{"."}, {"parse", "safeParse"}, {"("}}));
}

}  // namespace
}  // namespace railvane
