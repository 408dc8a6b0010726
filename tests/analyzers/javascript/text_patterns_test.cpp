/*
 * Checks the fast pattern search against a reference: for the same text, find_js_text_pattern must
 * give the same matches and group offsets as running the pattern's regex over the whole text. Both
 * tests feed texts to expect_same_as_regex, which tries each pattern with and without a LineIndex.
 * One test uses hand-picked edge cases, the other random text assembled from fragments, with a
 * running count per pattern to show that the comparison was not made on empty results alone.
 */
#include "analyzers/javascript/text_patterns.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace railvane {
namespace {

// The enumerator values also index the `found` counters, whose size is taken from this array, so
// each value must stay below the number of entries here.
constexpr JsTextPattern kPatterns[] = {
    JsTextPattern::Alias,
    JsTextPattern::ImportFrom,
    JsTextPattern::SideEffectImport,
    JsTextPattern::Require,
    JsTextPattern::StarReexport,
    JsTextPattern::NamedReexport,
};

using Groups = std::vector<std::vector<std::tuple<size_t, size_t, bool>>>;

// Reduces matches to plain tuples that gtest can compare. The matched flag is kept beside the
// offsets so that a group that took no part differs from one that matched an empty string.
Groups groups_of(const std::vector<RegexMatch>& matches) {
  Groups out;
  for (const auto& m : matches) {
    auto& row = out.emplace_back();
    for (const auto& g : m.groups) row.emplace_back(g.start, g.end, g.matched);
  }
  return out;
}

// The search from candidate starts finds exactly what a search of the whole
// text finds. Counts the matches of each pattern into `found`.
void expect_same_as_regex(const std::string& text, size_t* found = nullptr) {
  for (JsTextPattern p : kPatterns) {
    // The regex result is the reference for both comparisons below, so a wrong regex would not be
    // noticed here.
    const auto expected = js_text_pattern_regex(p).find_all(text);
    EXPECT_EQ(groups_of(find_js_text_pattern(p, text)), groups_of(expected))
        << "pattern " << static_cast<int>(p) << " in \"" << text << "\"";
    // The overload that takes a LineIndex must not change the result, so it is held to the same
    // expectation.
    EXPECT_EQ(groups_of(find_js_text_pattern(p, text, LineIndex(text))),
              groups_of(expected))
        << "pattern " << static_cast<int>(p) << " with lines in \"" << text
        << "\"";
    // Adds to the counter instead of setting it, so totals build up over many texts. The caller
    // must zero the array first.
    if (found) found[static_cast<size_t>(p)] += expected.size();
  }
}

// The cases put ASCII and non-ASCII characters right before keywords, use Unicode spaces and line
// separators, spread statements over several lines, and cut them off at the end of the text. No
// counters are passed, since several of these texts are meant to match nothing.
TEST(JsTextPatterns, SameMatchesAsAWholeTextSearch) {
  const std::vector<std::string> cases = {
      "const a = b(1); let c = new D.e; var f = g.h\n",
      "$const a = b(); xconst a = b(); _let a = b(); 9var a = b();",
      "éconst a = b(); \u00a0const a = b(); ĳlet a=b.c",
      "const\u00a0a = b(); const a\u2028= b(); const a = new\u3000B()",
      "const a = new (b); const a = new.target; const a = newer()",
      "const a = b\n(); let\n\nx\n=\ny\n.z",
      "import x from './a'\nimport x from './a'\n\n\nimport './side'\n",
      "  \t import {\n  q\n} from 'z'; const k = require('b'); import y from "
      "'a'",
      "\n\u00a0\n import 'x'\n\u2028import \"y\"\nimport\u3000'z'",
      "import './a'\nimport b from 'b'\nimport(\"c\")\nimportx 'd'",
      "const { a, b: c } = require('./x')\nlet\n d =\n require( \"y\" )",
      "var x = requir('a')\nconst = require('b')\nconst a = require('c'",
      "export * from './x'\nexport{a,b as c}from\"./y\"\nexport\t*\tfrom'z'",
      "xexport * from 'a'; $export * from 'b'; éexport { a } from 'c'",
      "export { a } from\nexport { b } from 'm'\nexport {}\nexport * as ns",
      "import a,\n{ b } from 'x'; import * as c from \"y\"\r\nimport d from "
      "'z'",
      "\r\nimport 'a'\r\n  const a = require('b')\r\n",
      "const  \n= require('x')\nconst a = b = require('y')",
      "let a\n  =\n require('z')\nvar b\nc = require('w')\nvar d e\n= "
      "require('v')",
      std::string("const a") + '\0' + "b = require('x')",
      // Clauses that only match with white space of their own, or not at
      // all (each first in its text, where a failed search stops reading).
      "import   from 'x'\nimport  a  from 'z'",
      "import \tfrom  from \"y\"",
      "import afrom 'b' from 'c'",
      "import a\r\nfrom 'b' from 'c'\nimport {a} from\n'd'",
      "import a;from 'b'\nimport a from 'c'",
      "import a from ''\nimport a from 'c'",
      "import a from 'b\"\nimport a from\t\t'c\n",
      "import a from 'é'\nimport é from 'a'",
      "import a from 'b" + std::string(300, 'c') + "'",
      "\n\n  const a = require('x')\nlet  b\t= require ('y')",
      "cvar a = require('x')\nconst a = require('y')",
      "const a\n= require('x')",
      "const a = require('x' )\nvar a = b = require(\"y\")\n",
      "const  = require('x')\nlet a = require('')\nvar b = require('c'",
      "let { a,\n b } = require('x')\nconst c = require('d') ;",
      "const é = require('x')\nconst a = require('é')",
      "",
      "const",
      "export",
  };
  for (const auto& text : cases) expect_same_as_regex(text);
}

TEST(JsTextPatterns, SameMatchesOnGeneratedText) {
  // Single tokens give near misses when joined at random, while the longer fragments can complete
  // each other: "const a" followed by " = b" and "(" makes an alias-like call.
  std::vector<std::string> pieces = {
      "const",
      "let",
      "var",
      "export",
      "import",
      "require(",
      "from",
      "new",
      "as",
      "type",
      " ",
      "  ",
      "\t",
      "\n",
      "\r\n",
      "\n\n",
      "=",
      "(",
      ")",
      ".",
      "{",
      "}",
      "*",
      "'",
      "\"",
      ";",
      ",",
      "$",
      "_",
      "x",
      "a1",
      "./m",
      "é",
      "\u00a0",
      "\u2028",
      "\u3000",
      "ĳ",
      "9",
      // Whole statements and their halves, so that matches are common.
      "const a = b(",
      "let x=new Y.",
      "var $ = q .",
      "const a",
      " = b",
      "import a from 'b'",
      "import { a, b as c } from \"./d\"",
      "import 'c'",
      "export * from 'd'",
      "export { a as b } from 'e'",
      "export {",
      "const { a } = require('f')",
      "let g = require(\"h\")",
      "} from 'i'",
      "import {a}",
      " from ",
      "\tfrom\t",
  };
  // Added apart from the list because a string built from a literal would end at the NUL and come
  // out empty.
  pieces.push_back(std::string(1, '\0'));
  // A fixed seed repeats the same engine output on each run, so a failure can be reproduced with
  // the same standard library.
  std::mt19937 random(20261214);
  // The upper bound is inclusive, hence the minus one. It is fixed here, so pieces added later
  // would not be picked.
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 48);
  size_t found[std::size(kPatterns)] = {};
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    // The length is drawn once, as the loop starts, giving 1 to 48 pieces for each text.
    for (int i = length(random); i > 0; --i) text += pieces[pick(random)];
    expect_same_as_regex(text, found);
    // Stops at the first differing text, so one defect does not print thousands of failures.
    if (HasFailure()) return;
  }
  // The text is made so that every pattern matches often.
  for (size_t count : found) EXPECT_GT(count, 100u);
}

}  // namespace
}  // namespace railvane
