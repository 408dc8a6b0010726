#include "analyzers/parsing/parse.h"

#include <gtest/gtest.h>

#include <string>

extern "C" const TSLanguage* tree_sitter_javascript(void);
extern "C" const TSLanguage* tree_sitter_typescript(void);
extern "C" const TSLanguage* tree_sitter_tsx(void);
extern "C" const TSLanguage* tree_sitter_python(void);

namespace railvane {
namespace {

struct Parser {
  TSParser* parser = ts_parser_new();
  ~Parser() { ts_parser_delete(parser); }
};

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Parse, EveryGrammarHasASupportedAbi) {
  for (const TSLanguage* language :
       {tree_sitter_javascript(), tree_sitter_typescript(), tree_sitter_tsx(),
        tree_sitter_python()}) {
    EXPECT_TRUE(language_abi_supported(language))
        << ts_language_abi_version(language);
  }
  EXPECT_FALSE(language_abi_supported(nullptr));
}

TEST(Parse, BudgetCountsWorkTheSameWayEveryTime) {
  Parser p;
  ASSERT_TRUE(ts_parser_set_language(p.parser, tree_sitter_javascript()));
  const std::string runaway = repeat("xconst a: ", 2000);
  const uint64_t budget = parse_work_budget(runaway.size());
  ParseResult first = parse_with_budget(p.parser, runaway, budget);
  EXPECT_TRUE(first.cut_by_budget);
  EXPECT_EQ(first.tree, nullptr);
  EXPECT_EQ(first.work, budget + 1);

  // The parser is reusable after a cut, and a clean text stays well inside
  // its budget, whatever came before.
  const std::string clean =
      repeat("const a = f(1, [2, 3], { b: `c${d}` });\n", 200);
  for (int round = 0; round < 2; ++round) {
    ParseResult ok =
        parse_with_budget(p.parser, clean, parse_work_budget(clean.size()));
    ASSERT_NE(ok.tree, nullptr);
    EXPECT_FALSE(ok.cut_by_budget);
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(ok.tree)));
    EXPECT_LT(ok.work * 4, parse_work_budget(clean.size()));
    ts_tree_delete(ok.tree);
  }
}

TEST(Parse, BudgetGrowsWithTheText) {
  EXPECT_GT(parse_work_budget(0), 0u);
  EXPECT_LT(parse_work_budget(1000), parse_work_budget(100000));
}

}  // namespace
}  // namespace railvane
