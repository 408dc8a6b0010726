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

// The search for a word stops at its rarest byte, which may be anywhere in
// it: a word at either end of the text, or cut short there, is still told.
TEST(MayHoldSequence, FindsWordsAtTheEndsOfTheText) {
  struct Case {
    std::string text;
    bool holds;
  } cases[] = {
      {"express", true},           {"express(", true},
      {"xpress()", false},         {"a = expres", false},
      {"const e = express", true}, {"x", false},
      {"expresexpress", true},     {"e", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_hold_sequence(c.text, {{"express"}}), c.holds) << c.text;
  }
  EXPECT_TRUE(may_hold_sequence("require('express')",
                                {{"require"}, {"("}, {"'express'"}, {")"}}));
  EXPECT_FALSE(may_hold_sequence("require('expres')",
                                 {{"require"}, {"("}, {"'express'"}, {")"}}));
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
