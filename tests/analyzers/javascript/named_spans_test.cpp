/*
 * Exercises the map from function name to span, first by hand and then as the syntax scan fills
 * it. Iteration follows the byte order of the names and each name occurs once, which lookup,
 * insertion and removal all have to preserve.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/reader.h"

namespace railvane {
namespace {

std::vector<std::string> names(const NamedSpans& spans) {
  std::vector<std::string> out;
  for (const auto& [name, span] : spans) out.emplace_back(name);
  return out;
}

TEST(NamedSpans, LooksUpAndEditsByName) {
  NamedSpans spans({{"GET", Span{1, 2}}, {"handler", Span{3, 9}}});
  EXPECT_EQ(spans.find("handler")->second, (Span{3, 9}));
  // The absent names probe each place a search can end: before the first entry, between the two,
  // and past the last. "handlers" also checks that a shared prefix is no match.
  for (const char* absent : {"", "A", "POST", "handlers", "z"})
    EXPECT_EQ(spans.find(absent), spans.end()) << absent;
  EXPECT_EQ(spans.count("GET"), 1u);

  spans["POST"] = Span{4, 5};  // between the two, order kept
  spans["GET"] = Span{0, 7};   // replaced, not added
  EXPECT_EQ(names(spans), (std::vector<std::string>{"GET", "POST", "handler"}));
  EXPECT_EQ(spans.find("GET")->second, (Span{0, 7}));
  EXPECT_EQ(spans.erase("POST"), 1u);
  EXPECT_EQ(spans.erase("POST"), 0u);
  EXPECT_EQ(names(spans), (std::vector<std::string>{"GET", "handler"}));
}

// Of a name defined twice the wider definition wins, and of two as wide
// the first.
TEST(NamedSpans, OneSpanPerNameFromTheSyntaxTree) {
  const std::string src =
      "function b() { return 2; }\n"
      "function b() { return 1; }\n"
      "function a() {}\n"
      "function a() { return 1; }\n";
  const JsSyntaxFacts facts = scan_js_syntax("a.js", src);
  EXPECT_EQ(names(facts.functions), (std::vector<std::string>{"a", "b"}));
  // Here the second definition is wider, so it replaces the first.
  const size_t wide_a = src.find("function a() { return");
  EXPECT_EQ(facts.functions.find("a")->second.start, wide_a);
  EXPECT_EQ(facts.functions.find("b")->second.start, 0u);
}

}  // namespace
}  // namespace railvane
