// Broken sources that once crashed or stalled the parser runtime: each is
// parsed in process (and under the sanitizers in that build), and the
// module keeps what its text gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/reader.h"
#include "support/temp_tree.h"

namespace railvane {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(BrokenInput, DeepErrorRecoveryParsesInProcess) {
  // Error recovery over a parse stack of 65,535 entries and more corrupted
  // the heap of older runtimes; 13,107 lines were enough to abort them.
  testing::TempTree tree;
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"unclosed.js", repeat("app.get('/x', h\n", 20000)},
      {"unclosed13107.ts", repeat("app.get('/x', h\n", 13107)},
      {"parens.js", "f" + repeat("(", 65535)},
      {"parens.tsx", "f" + repeat("(", 70000)},
  };
  std::vector<std::filesystem::path> paths;
  for (const auto& [name, text] : inputs)
    paths.push_back(tree.write(name, text));
  auto ok = tree.write("ok.js", "f();");
  paths.push_back(ok);
  JsIndexOptions options;
  options.threads = 2;
  auto index = build_js_module_index(tree.root(), paths, nullptr, options);
  ASSERT_EQ(index.modules.size(), paths.size());
  EXPECT_TRUE(index.diagnostics.empty());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const JsModule* m = index.find(paths[i]);
    ASSERT_NE(m, nullptr) << inputs[i].first;
    EXPECT_FALSE(m->syntax_ok) << inputs[i].first;
    EXPECT_EQ(m->source, inputs[i].second) << inputs[i].first;
  }
  EXPECT_TRUE(index.find(ok)->syntax_ok);
  EXPECT_EQ(index.find(ok)->calls.size(), 1u);
}

TEST(BrokenInput, RunawayErrorRecoveryIsCutByTheWorkBudget) {
  // Left alone, error recovery runs for minutes on this text; the budget
  // cuts it, and the module keeps the facts that come from the text.
  testing::TempTree tree;
  std::vector<std::filesystem::path> paths;
  for (int copies : {1500, 24000}) {
    const std::string text =
        "import x from './ok';\n" + repeat("xconst a: ", copies);
    paths.push_back(
        tree.write("runaway" + std::to_string(copies) + ".js", text));
  }
  auto ok = tree.write("ok.js", "f();");
  paths.push_back(ok);
  auto index = build_js_module_index(tree.root(), paths, nullptr);
  ASSERT_EQ(index.modules.size(), 3u);
  EXPECT_TRUE(index.diagnostics.empty());
  for (size_t i = 0; i < 2; ++i) {
    const JsModule* m = index.find(paths[i]);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->syntax_ok) << paths[i];
    EXPECT_TRUE(m->calls.empty());
    EXPECT_TRUE(m->function_spans.empty());
    ASSERT_EQ(m->imports.size(), 1u);
    EXPECT_TRUE(m->imports[0].resolved.has_value());
  }
  EXPECT_EQ(index.find(ok)->calls.size(), 1u);
}

TEST(BrokenInput, WorkBudgetLeavesLargeValidFilesWhole) {
  // Over a MB of dense valid code, with and without type annotations.
  for (const char* name : {"big.js", "big.ts"}) {
    const bool ts = std::string(name) == "big.ts";
    std::string big;
    const int n = 12000;
    for (int i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      big += "export const v" + k + (ts ? ": number[]" : "") + " = [" + k +
             ", a.b(" + k + ", {x: [1, 2, 3], y: `t${" + k +
             "}`})];\nfunction f" + k + "(p" + (ts ? ": string" : "") +
             ") { if (p) { return g.h(p, (q) => q + 1); } }\n";
    }
    ASSERT_GT(big.size(), 1200000u);
    auto facts = scan_js_syntax(name, big);
    EXPECT_TRUE(facts.syntax_ok) << name;
    EXPECT_EQ(facts.functions.size(), static_cast<size_t>(n)) << name;
    EXPECT_EQ(facts.function_spans.size(), static_cast<size_t>(2 * n)) << name;
    EXPECT_EQ(facts.calls.size(), static_cast<size_t>(2 * n)) << name;
  }
}

TEST(BrokenInput, ScanGivesTheSameFactsOnEveryThread) {
  // Parsers are kept per thread; a parse after a cut or broken one on the
  // same thread gives what a fresh thread gives.
  std::string big;
  for (int i = 0; i < 3000; ++i) {
    big += "function f" + std::to_string(i) + "() { return g.h(" +
           std::to_string(i) + "); }\n";
  }
  const JsSyntaxFacts fresh = scan_js_syntax("a.js", big);
  EXPECT_TRUE(fresh.syntax_ok);
  EXPECT_EQ(fresh.functions.size(), 3000u);
  ASSERT_EQ(fresh.calls.size(), 3000u);
  const size_t last = big.rfind("function");
  EXPECT_EQ(fresh.calls.back().enclosing_function,
            (Span{last, big.size() - 1}));
  EXPECT_FALSE(scan_js_syntax("b.js", repeat("xconst a: ", 24000)).syntax_ok);
  EXPECT_FALSE(
      scan_js_syntax("c.ts", repeat("app.get('/x', h\n", 200)).syntax_ok);
  const JsSyntaxFacts again = scan_js_syntax("a.js", big);
  EXPECT_EQ(again.calls, fresh.calls);
  EXPECT_EQ(again.function_spans, fresh.function_spans);
  EXPECT_EQ(again.functions, fresh.functions);
}

}  // namespace
}  // namespace railvane
