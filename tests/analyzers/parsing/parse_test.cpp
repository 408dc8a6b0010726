#include "analyzers/parsing/parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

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
  EXPECT_GT(parse_heap_budget(0), 0u);
  EXPECT_LT(parse_heap_budget(1000), parse_heap_budget(100000));
  // The heap budget stops growing: past a size, every text gets the same.
  EXPECT_EQ(parse_heap_budget(uint64_t{4} << 20),
            parse_heap_budget(uint64_t{8} << 20));
  EXPECT_EQ(parse_heap_budget(uint64_t{8} << 20),
            parse_heap_budget(std::numeric_limits<uint64_t>::max()));
}

TEST(Parse, HeapBudgetCutsRecoveryThatGrowsTheHeapTheSameWayEveryTime) {
  use_throwing_parser_allocator();
  Parser p;
  ASSERT_TRUE(ts_parser_set_language(p.parser, tree_sitter_typescript()));
  // Every unclosed type argument list deepens the stack that error recovery
  // walks: about 2 KB of heap per byte, far within the work budget.
  const std::string nested = repeat("f<a<", 10000);
  ParseResult first =
      parse_with_budget(p.parser, nested, parse_work_budget(nested.size()));
  EXPECT_TRUE(first.cut_by_budget);
  EXPECT_EQ(first.tree, nullptr);
  EXPECT_GT(first.heap, parse_heap_budget(nested.size()));
  EXPECT_LT(first.work * 4, parse_work_budget(nested.size()));
  ParseResult second =
      parse_with_budget(p.parser, nested, parse_work_budget(nested.size()));
  EXPECT_EQ(second.heap, first.heap);
  EXPECT_EQ(second.work, first.work);

  // Either budget alone cuts; without both, the text parses.
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  const std::string clean =
      repeat("const a = f(1, [2, 3], { b: `c${d}` });\n", 200);
  ParseResult whole = parse_with_budget(p.parser, clean, kNone, kNone);
  ASSERT_NE(whole.tree, nullptr);
  ts_tree_delete(whole.tree);
  EXPECT_GT(whole.heap, 0u);
  EXPECT_TRUE(
      parse_with_budget(p.parser, clean, kNone, whole.heap / 2).cut_by_budget);
  EXPECT_TRUE(
      parse_with_budget(p.parser, clean, whole.work / 2, kNone).cut_by_budget);
}

// Every node's symbol and extent, in pre-order.
std::string shape(TSTree* tree) {
  std::string out;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  for (bool more = true; more;) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    out += std::to_string(ts_node_symbol(node)) + ":" +
           std::to_string(ts_node_start_byte(node)) + "-" +
           std::to_string(ts_node_end_byte(node)) + " ";
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        more = false;
        break;
      }
    }
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

// The trees come from the parse region (see parse_region.h): they are
// whole, whichever trees live at once, and whichever thread frees them.
TEST(Parse, TreesAreWholeWhateverElseLives) {
  use_throwing_parser_allocator();
  Parser p;
  ASSERT_TRUE(ts_parser_set_language(p.parser, tree_sitter_javascript()));
  std::string large;
  constexpr int kFunctions = 6000;
  for (int i = 0; i < kFunctions; ++i) {
    large += "function f" + std::to_string(i) +
             "(a) { return g(a, [1, 2], { b: `c${a}` }); }\n";
  }
  const std::string small = "const a = f(1);\n";
  auto parse = [&](const std::string& text) {
    ParseResult r =
        parse_with_budget(p.parser, text, parse_work_budget(text.size()));
    EXPECT_NE(r.tree, nullptr);
    return r.tree;
  };

  TSTree* first = parse(large);
  ASSERT_NE(first, nullptr);
  const TSNode root = ts_tree_root_node(first);
  EXPECT_FALSE(ts_node_has_error(root));
  EXPECT_EQ(ts_node_named_child_count(root), uint32_t{kFunctions});
  const std::string expected = shape(first);
  // A small tree and a second large one while the first lives; freed out
  // of order.
  TSTree* between = parse(small);
  TSTree* second = parse(large);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(shape(second), expected);
  ts_tree_delete(first);
  ts_tree_delete(second);
  ts_tree_delete(between);
  // Once all is freed the region starts over, and serves as before.
  TSTree* third = parse(large);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(shape(third), expected);
  ts_tree_delete(third);
  // A tree freed on another thread leaves the parsing thread's trees whole.
  std::thread([&] {
    Parser own;
    ASSERT_TRUE(ts_parser_set_language(own.parser, tree_sitter_javascript()));
    auto parse_here = [&] {
      return parse_with_budget(own.parser, large,
                               parse_work_budget(large.size()))
          .tree;
    };
    TSTree* fourth = parse_here();
    ASSERT_NE(fourth, nullptr);
    std::thread([fourth] { ts_tree_delete(fourth); }).join();
    TSTree* fifth = parse_here();
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(shape(fifth), expected);
    ts_tree_delete(fifth);
  }).join();
}

// A tree that is all its thread's slot holds goes at once; one that shares
// the slot goes node by node, and leaves the other trees whole.
TEST(Parse, TreeAloneInItsSlotIsDeletedAtOnce) {
  use_throwing_parser_allocator();
  std::string large;
  for (int i = 0; i < 2000; ++i)
    large += "function f" + std::to_string(i) + "(a) { return g(a, [1]); }\n";
  const std::string small = "const a = f(1);\n";
  // On a thread of its own, whose slot starts empty.
  std::thread([&] {
    Parser p;
    ASSERT_TRUE(ts_parser_set_language(p.parser, tree_sitter_javascript()));
    auto parse = [&](const std::string& text) {
      return parse_with_budget(p.parser, text, parse_work_budget(text.size()));
    };
    ParseResult a = parse(large);
    ASSERT_NE(a.tree, nullptr);
    const parse_region::Holding alone = parse_region::holding();
    if (alone.slot < 0) {  // no region here (a sanitizer's build)
      delete_parse_tree(a);
      return;
    }
    EXPECT_GT(alone.live, 0u);
    EXPECT_EQ(a.region, alone);
    const std::string large_shape = shape(a.tree);

    // Made while `a` lives, `b` shares the slot: it goes node by node, and
    // `a`, whole, then goes at once.
    ParseResult b = parse(small);
    ASSERT_NE(b.tree, nullptr);
    EXPECT_EQ(b.region, parse_region::Holding{});
    const std::string small_shape = shape(b.tree);
    delete_parse_tree(b);
    EXPECT_EQ(b.tree, nullptr);
    EXPECT_EQ(parse_region::holding(), alone);
    EXPECT_EQ(shape(a.tree), large_shape);
    delete_parse_tree(a);
    EXPECT_EQ(a.tree, nullptr);
    EXPECT_EQ(parse_region::holding().live, 0u);

    // The slot serves as before. A tree deleted while a later one lives
    // goes node by node, and so does the later one.
    ParseResult c = parse(large);
    ASSERT_NE(c.tree, nullptr);
    EXPECT_EQ(c.region, parse_region::holding());
    EXPECT_EQ(shape(c.tree), large_shape);
    ParseResult d = parse(small);
    ASSERT_NE(d.tree, nullptr);
    delete_parse_tree(c);
    EXPECT_GT(parse_region::holding().live, 0u);
    EXPECT_EQ(shape(d.tree), small_shape);
    delete_parse_tree(d);
    EXPECT_EQ(parse_region::holding().live, 0u);
  }).join();
}

// Printable ASCII from a fixed generator, a line break in about 1 of 64.
std::string random_printable(size_t size) {
  std::string out(size, ' ');
  uint64_t state = 0x9e3779b97f4a7c15u;
  for (char& c : out) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const unsigned pick = static_cast<unsigned>(state >> 33);
    c = pick % 64 == 0 ? '\n' : static_cast<char>(' ' + pick % 95);
  }
  return out;
}

// Broken texts of the largest size a source may have, each slow in every
// parser operation; the heap budget cuts them long before the work budget.
TEST(SlowParse, LargeBrokenTextsAreCutByTheHeapBudget) {
  use_throwing_parser_allocator();
  constexpr size_t kSize = size_t{8} << 20;
  auto fill = [&](std::string_view piece) {
    std::string out = repeat(piece, static_cast<int>(kSize / piece.size()));
    out.resize(kSize, ' ');
    return out;
  };
  const struct {
    const char* name;
    const TSLanguage* language;
    std::string text;
  } cases[] = {
      {"unclosed calls, JavaScript", tree_sitter_javascript(),
       fill("app.get('/x', h\n")},
      {"unclosed calls, Python", tree_sitter_python(),
       fill("app.get('/x', h\n")},
      {"unclosed parentheses, TSX", tree_sitter_tsx(), fill("(")},
      {"unclosed type arguments", tree_sitter_typescript(), fill("f<a<")},
      {"random printable bytes", tree_sitter_typescript(),
       random_printable(kSize)},
  };
  Parser p;
  for (const auto& c : cases) {
    ASSERT_TRUE(ts_parser_set_language(p.parser, c.language));
    ParseResult r =
        parse_with_budget(p.parser, c.text, parse_work_budget(c.text.size()));
    EXPECT_TRUE(r.cut_by_budget) << c.name;
    EXPECT_EQ(r.tree, nullptr) << c.name;
    EXPECT_GT(r.heap, parse_heap_budget(c.text.size())) << c.name;
    EXPECT_LT(r.work * 4, parse_work_budget(c.text.size())) << c.name;
  }
}

}  // namespace
}  // namespace railvane
