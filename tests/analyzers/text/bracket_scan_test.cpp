// Quote- and bracket-aware scans of JavaScript text, one start at a time and
// many at once.

#include "analyzers/text/bracket_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analyzers/text/paren_index.h"

namespace railvane {
namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(SplitJsTopLevel, SplitsAtTopLevelCommasOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"'/a,b', [x, y], {k: 1}, (p, q) => p",
       {"'/a,b'", "[x, y]", "{k: 1}", "(p, q) => p"}},
      {R"(a, (b, c), "d,e" ,)", {"a", "(b, c)", R"("d,e")"}},
      {"x: z.object({ a: 1, b: [1, 2] }), y: 'q,'",
       {"x: z.object({ a: 1, b: [1, 2] })", "y: 'q,'"}},
      // The depth goes below zero before the comma: it never splits again.
      {"a), b", {"a), b"}},
      // Mismatched kinds share one counter: "(]" is depth 0 again.
      {"(], a", {"(]", "a"}},
      {R"('a\',b', c)", {R"('a\',b')", "c"}},
      // An unclosed string swallows the rest.
      {"a, 'b, c", {"a", "'b, c"}},
      {"a,,b", {"a", "b"}},
      {" , ,", {}},
      {"", {}},
      {"`x,${y}`, z", {"`x,${y}`", "z"}},
      {"  \n ", {}},
      {"a /* , */ b", {"a /*", "*/ b"}},  // comments are not recognised
      {"\xC2\xA0"
       "a\xC2\xA0,\tb",
       {"a", "b"}},  // NBSP is white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strings(split_js_top_level(c.text)), c.items) << c.text;
  }
}

TEST(FindJsTopLevel, FirstOutsideQuotesAndBrackets) {
  struct Case {
    std::string text;
    std::optional<size_t> at;
  } cases[] = {
      {"name: z.string()", 4},
      {"'a:b': 1", 5},
      {"[a ? b : c]: d", 11},
      {"{ a: 1 }", std::nullopt},
      {"...rest", std::nullopt},
      {"x) : y", std::nullopt},  // below depth 0 stays below
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_js_top_level(c.text, ':'), c.at) << c.text;
  }
}

TEST(FindClosingParen, SkipsStringsAndNestedParentheses) {
  const std::string source = "f(a, ')', g(\"(\"), `)`) + x)";
  EXPECT_EQ(find_closing_paren(source, 1), source.find(") + x"));
  EXPECT_EQ(find_closing_paren("f(a, '", 1), std::nullopt);
  EXPECT_EQ(find_closing_paren("f(a, (b)", 1), std::nullopt);
  // Brackets and braces do not count.
  EXPECT_EQ(find_closing_paren("f([)", 1), 3u);
  EXPECT_EQ(find_closing_paren("f('\\')')", 1), 7u);
}

// Texts made of nothing but the bytes that matter, with a fixed seed.
std::vector<std::string> random_texts(std::string_view alphabet, int count) {
  std::mt19937 random(20261214);
  std::vector<std::string> texts;
  for (int round = 0; round < count; ++round) {
    std::string text;
    const size_t length = 1 + random() % 40;
    for (size_t i = 0; i < length; ++i) {
      text += alphabet[random() % alphabet.size()];
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

void expect_paren_index_agrees(const std::string& source) {
  const ParenIndex index(source);
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] != '(') continue;
    ASSERT_EQ(index.closing(i), find_closing_paren(source, i))
        << source << " at " << i;
  }
}

// The one-pass index must answer exactly like a walk from each parenthesis,
// also for parentheses inside quoted text and for calls that never close.
TEST(ParenIndex, AgreesWithFindClosingParen) {
  const std::vector<std::string> sources = {
      "app.get('/a(', h(x), `)`); app.use((r) => r(\")\"))",
      "f(a, 'it\\'s (', g(b)) + h(",
      "x = '(a)'; y(\"('\"); z(`(`, ')') )) ((",
      "app.get(app.get(app.get(",
      "a(b[c(d)]{e(f)}) 'unclosed ( string",
      // Walks from quoted text that end, then start again further on.
      "`${f(a)}` + g(b) + `${h(c, ')')}` + '(' + k(\"(\")",
      "s = '\\(' + t('\\)') + u(')' + `(`)",
  };
  for (const std::string& source : sources) expect_paren_index_agrees(source);
  // Long plain runs too, which the pass skips.
  for (std::string_view alphabet : {"(()))'\"`\\x", "()'\"`\\xxxxxxxxxxxx"}) {
    for (const std::string& source : random_texts(alphabet, 3000)) {
      expect_paren_index_agrees(source);
    }
  }
  // Not a "(": the walk from there.
  EXPECT_EQ(ParenIndex("a)b").closing(0), 1u);
}

// One walk at a time, as the many-walk pass must answer.
size_t walk_to_end(std::string_view text, size_t start) {
  const std::string_view rest = text.substr(start);
  size_t end = text.size();
  for (char c : {';', '\n'}) {
    if (auto at = find_js_top_level(rest, c)) end = std::min(end, start + *at);
  }
  return end;
}

TEST(TopLevelEnds, AgreesWithOneWalkPerStart) {
  auto ends = [](std::string_view text) {
    return [text](size_t i) { return text[i] == ';' || text[i] == '\n'; };
  };
  const std::string text = "a = f(x;\n); b = '; ' + [\n]; c = (";
  const std::vector<size_t> starts = {0, 4, 13, 28, 29, text.size()};
  const std::vector<size_t> found = top_level_ends(text, starts, ends(text));
  EXPECT_EQ(found, (std::vector<size_t>{10, 10, 26, text.size(), text.size(),
                                        text.size()}));

  std::mt19937 random(7);
  std::vector<std::string> sources = random_texts("([{)]};\n'\"`\\x", 3000);
  for (std::string& source :
       random_texts("([{)]};\n'\"`\\xxxxxxxxxxxx", 3000)) {
    sources.push_back(std::move(source));
  }
  for (const std::string& source : sources) {
    std::vector<size_t> from;
    for (size_t i = 0; i < source.size(); ++i) {
      if (random() % 3 == 0) from.push_back(i);
    }
    const std::vector<size_t> got = top_level_ends(source, from, ends(source));
    ASSERT_EQ(got.size(), from.size());
    for (size_t k = 0; k < from.size(); ++k) {
      ASSERT_EQ(got[k], walk_to_end(source, from[k]))
          << source << " from " << from[k];
    }
  }
}

}  // namespace
}  // namespace railvane
