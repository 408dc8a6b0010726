/*
 * Builds module indexes from files in temporary trees and compares modules, diagnostics and rule
 * matches. The index comes either from one call to build_js_module_index or from a
 * JsModuleIndexFeed, which is constructed, given batches of paths through add, and closed by
 * finish with the final list. The one-call result serves as the yardstick for the feed under
 * different batches and thread counts. Rule sets are filled in by hand, so no rule text has to be
 * compiled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/reader.h"
#include "support/temp_tree.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;

TEST(JsModuleIndex, EmptyInput) {
  testing::TempTree tree;
  auto rules = std::make_shared<const CompiledDependencyRules>();
  auto index = build_js_module_index(tree.root(), {}, rules);
  EXPECT_TRUE(index.modules.empty());
  EXPECT_TRUE(index.diagnostics.empty());
  EXPECT_TRUE(index.rule_matches.empty());
  // Compares the pointers: the index shares the caller's rule set even when there is nothing to
  // index.
  EXPECT_EQ(index.dependency_rules, rules);
}

TEST(JsModuleIndex, SameIndexForOneAndManyThreads) {
  testing::TempTree tree;
  // Maps "@/" to src, so the imports below resolve through the path mapping while the re-exports
  // resolve as relative paths.
  tree.write("tsconfig.json",
             R"({"compilerOptions": {"paths": {"@/*": ["./src/*"]}}})");
  std::vector<fs::path> paths;
  // The modules form a ring: module i imports i + 1 and re-exports i + 7, both modulo 60, so m59
  // imports m0 and every target exists.
  for (int i = 0; i < 60; ++i) {
    std::string n = std::to_string(i);
    paths.push_back(
        tree.write("src/m" + n + ".ts",
                   "import { h" + n + " } from '@/m" +
                       std::to_string((i + 1) % 60) + "';\nexport * from './m" +
                       std::to_string((i + 7) % 60) + "';\nexport const h" + n +
                       " = async (req) => { const db = getDb(); return db.q(" +
                       n + "); };\n"));
  }
  // The byte 0xc3 opens a two-byte UTF-8 sequence that "(" cannot continue, so this file cannot be
  // read as text.
  paths.push_back(tree.write("src/bad.js", "\xc3("));
  paths.push_back(tree.write("src/jsx.js", "const a = <b/>;"));
  std::sort(paths.begin(), paths.end());
  // Added after the sort, so the list ends with a path that is out of order as well as absent.
  paths.push_back(tree.root() / "src/absent.ts");

  JsIndexOptions one;
  one.threads = 1;
  JsIndexOptions many;
  many.threads = 8;
  // Each generated module is longer than 64 bytes, so the equality below also needs files above
  // the whole allowance to be parsed rather than left waiting.
  many.max_parse_bytes = 64;  // forces the gate to hold most workers back
  auto a = build_js_module_index(tree.root(), paths, nullptr, one);
  auto b = build_js_module_index(tree.root(), paths, nullptr, many);
  // The 60 ring modules and jsx.js. The two diagnostics belong to bad.js and absent.ts, which give
  // no module.
  EXPECT_EQ(a.modules.size(), 61u);
  EXPECT_EQ(a.diagnostics.size(), 2u);
  EXPECT_TRUE(a.modules == b.modules);
  EXPECT_EQ(a.diagnostics, b.diagnostics);

  const JsModule* m0 = a.find(tree.root() / "src/m0.ts");
  ASSERT_NE(m0, nullptr);
  EXPECT_EQ(m0->display_path, "src/m0.ts");
  ASSERT_EQ(m0->imports.size(), 1u);
  EXPECT_EQ(m0->imports[0].resolved, tree.root() / "src/m1.ts");
  ASSERT_EQ(m0->reexports.size(), 1u);
  EXPECT_EQ(m0->reexports[0].target, tree.root() / "src/m7.ts");
  EXPECT_TRUE(m0->functions.count("h0"));
  // A syntax error is no reason to drop a file: the module stays, marked, and adds no diagnostic.
  EXPECT_FALSE(a.find(tree.root() / "src/jsx.js")->syntax_ok);
}

TEST(JsModuleIndex, DiagnosticsInDiagnosticOrder) {
  testing::TempTree tree;
  std::vector<fs::path> paths = {
      tree.write("a.js", "\xff"),
      tree.write("b.js", std::string(kJsSourceBudget + 1, ' ')),
      tree.write("c.js", "ok();"),
  };
  auto index = build_js_module_index(tree.root(), paths, nullptr);
  // The unreadable a.js is listed first, yet the budget diagnostic of b.js must come out ahead of
  // it, so the order is not that of the paths.
  ASSERT_EQ(index.diagnostics.size(), 2u);
  EXPECT_EQ(index.diagnostics[0].code, "source-budget");
  EXPECT_EQ(index.diagnostics[1].code, "source-read");
  EXPECT_EQ(index.modules.size(), 1u);
}

TEST(JsModuleIndex, DuplicatePathKeepsOneModule) {
  testing::TempTree tree;
  auto p = tree.write("a.js", "f();");
  // Were the second copy added as well, lookups by path would be ambiguous and the module count
  // would depend on how often a path is listed.
  auto index = build_js_module_index(tree.root(), {p, p}, nullptr);
  EXPECT_EQ(index.modules.size(), 1u);
}

// Rules whose packages name many rules at once, to reach the match budget
// with few files: "big" matches rules [0, big), "small" rules [0, small).
std::shared_ptr<const CompiledDependencyRules> package_rules(size_t big,
                                                             size_t small) {
  auto rules = std::make_shared<CompiledDependencyRules>();
  // Sized by the larger package so that every index stored below names an existing rule. Both
  // packages count from 0 and so share their first rules.
  rules->rules.resize(std::max(big, small));
  for (size_t i = 0; i < big; ++i) rules->packages["big"].push_back(i);
  for (size_t i = 0; i < small; ++i) rules->packages["small"].push_back(i);
  return rules;
}

TEST(JsModuleIndex, RuleMatchBudget) {
  struct Case {
    size_t big, small;
    // Matches expected for b.js. In both cases a.js uses 99900 of the 100000, which leaves 100.
    size_t stored_b;
  };
  // 100 short of the budget with 150 more; exactly the budget.
  for (const Case& c : {Case{99900, 150, 100}, Case{99900, 100, 100}}) {
    testing::TempTree tree;
    std::vector<fs::path> paths = {
        tree.write("a.js", "import x from 'big'\n"),
        tree.write("b.js", "import y from 'small'\n"),
        tree.write("c.js", "import z from 'small'\n"),
        tree.write("d.js", "f();\n"),
    };
    auto index = build_js_module_index(tree.root(), paths,
                                       package_rules(c.big, c.small));
    // Only a.js and b.js have entries: the budget is used up before c.js, and d.js imports
    // nothing.
    ASSERT_EQ(index.rule_matches.size(), 2u);
    EXPECT_EQ(index.rule_matches.at(paths[0]).size(), c.big);
    // In the first case b.js has 150 matches and keeps 100 of them. In the second it has exactly
    // 100, all of them kept.
    EXPECT_EQ(index.rule_matches.at(paths[1]).size(), c.stored_b);
    EXPECT_EQ(index.rule_matches.at(paths[1]).front().detail,
              "Configured package match: small");
    ASSERT_EQ(index.diagnostics.size(), 1u);
    const Diagnostic& d = index.diagnostics[0];
    EXPECT_EQ(d.code, "custom-rule-budget");
    EXPECT_EQ(d.severity, Severity::Warning);
    EXPECT_EQ(d.message,
              "Stopped indexing configured dependency matches after 100000 "
              "file/rule matches");
    // The warning names the file in which the budget ran out, and it is given once although c.js
    // would have matched too. Reaching the budget exactly is enough to raise it.
    EXPECT_EQ(d.source, (SourceLocation{"b.js", 1, 1}));
  }
}

TEST(JsModuleIndex, RulesWithoutMatchesAndWithoutRules) {
  testing::TempTree tree;
  std::vector<fs::path> paths = {tree.write("a.js", "import x from 'other'\n")};
  auto index = build_js_module_index(tree.root(), paths, package_rules(3, 1));
  // A module without matches gets no entry at all, so an empty map means that nothing matched.
  EXPECT_TRUE(index.rule_matches.empty());
  EXPECT_TRUE(index.diagnostics.empty());
  // A rule set that is present but holds no rules must behave like one that matches nothing.
  auto none = build_js_module_index(
      tree.root(), paths, std::make_shared<CompiledDependencyRules>());
  EXPECT_TRUE(none.rule_matches.empty());
}

// Modules src/m0.ts... that each import the next and a package, and a
// file that is not UTF-8: sorted, as the walk gives them.
std::vector<fs::path> write_module_chain(testing::TempTree& tree, int count) {
  // The last module imports a file that is not written. Sorting is by text, so bad.js comes first,
  // m10 stands before m2, and with 40 modules m9 is the last.
  std::vector<fs::path> paths;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    paths.push_back(tree.write("src/m" + n + ".ts",
                               "import a from './m" + std::to_string(i + 1) +
                                   "';\nimport b from 'big';\nexport const h" +
                                   n + " = () => call" + n + "();\n"));
  }
  paths.push_back(tree.write("src/bad.js", "\xff"));
  std::sort(paths.begin(), paths.end());
  return paths;
}

// What a feed gives must not depend on which files were handed over, in
// what order or how often, nor on the thread count.
TEST(JsModuleIndex, FeedGivesTheIndexOfItsFinalList) {
  testing::TempTree tree;
  std::vector<fs::path> paths = write_module_chain(tree, 30);
  paths.push_back(tree.root() / "src/absent.ts");
  const fs::path stray = tree.write("stray.js", "not();");
  auto rules = package_rules(2, 1);
  const JsModuleIndex expected =
      build_js_module_index(tree.root(), paths, rules);
  // 30 modules, each with matches because each imports 'big'. The two diagnostics come from bad.js
  // and absent.ts.
  ASSERT_EQ(expected.modules.size(), 30u);
  ASSERT_EQ(expected.diagnostics.size(), 2u);
  ASSERT_EQ(expected.rule_matches.size(), 30u);

  const std::vector<fs::path> reversed(paths.rbegin(), paths.rend());
  // 16 of the 32 paths, so finish has to supply the other half itself.
  const std::vector<fs::path> first_half(paths.begin(),
                                         paths.begin() + paths.size() / 2);
  const struct {
    const char* name;
    std::vector<std::vector<fs::path>> handed;  // one add() each
  } cases[] = {
      {"all in order, one at a time", {}},
      {"all at once", {paths}},
      {"reversed", {reversed}},
      {"half, then nothing more", {first_half}},
      {"twice, and a file not in the list", {paths, {stray}, paths}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<fs::path>> handed = c.handed;
    // An empty list stands for one batch per path, which the table cannot spell out because the
    // paths are made at run time.
    if (handed.empty()) {
      for (const fs::path& p : paths) handed.push_back({p});
    }
    for (unsigned threads : {1u, 8u}) {
      JsIndexOptions options;
      options.threads = threads;
      JsModuleIndexFeed feed(tree.root(), rules, options);
      for (const auto& batch : handed) feed.add(batch);
      // The list given here decides what the index holds: stray.js was handed over and read, yet
      // must leave no trace.
      const JsModuleIndex index = feed.finish(paths);
      const std::string label =
          std::string(c.name) + " " + std::to_string(threads);
      EXPECT_TRUE(index.modules == expected.modules) << label;
      EXPECT_EQ(index.diagnostics, expected.diagnostics) << label;
      EXPECT_TRUE(index.rule_matches == expected.rule_matches) << label;
      EXPECT_EQ(index.dependency_rules, rules);
    }
  }
}

// Until a module asks for syntax the modules keep their text alone; once
// one does, the index is the one that parsed everything, whichever module
// asked and whenever it was read.
TEST(JsModuleIndex, FeedParsesOnceAModuleWantsSyntax) {
  testing::TempTree tree;
  const std::vector<fs::path> paths = write_module_chain(tree, 40);
  auto rules = package_rules(2, 1);
  const JsModuleIndex parsed = build_js_module_index(tree.root(), paths, rules);
  ASSERT_EQ(parsed.modules.size(), 40u);
  // The one diagnostic is for bad.js. It must appear whether or not anything is parsed, since
  // reading the text already fails.
  ASSERT_EQ(parsed.diagnostics.size(), 1u);

  using Wanted = bool (*)(const JsModule&);
  const struct {
    const char* name;
    Wanted wanted;
    // Whether the predicate holds for at least one module, and therefore whether the whole index
    // must be parsed.
    bool parses;
  } cases[] = {
      {"none", [](const JsModule&) { return false; }, false},
      {"the first",
       [](const JsModule& m) { return m.display_path == "src/m0.ts"; }, true},
      {"the last",
       [](const JsModule& m) { return m.display_path == "src/m9.ts"; }, true},
      {"by its text",
       [](const JsModule& m) {
         // Only m23.ts contains this call, so the wish for syntax comes from a single module in
         // the middle of the list.
         return m.source.find("call23()") != std::string::npos;
       },
       true},
  };
  // Handed over at once, one at a time, or twice (each path read by two
  // workers, one of which finds its module already in the index).
  enum class Handing { AtOnce, OneAtATime, Twice };
  for (const auto& c : cases) {
    for (const Handing handing :
         {Handing::AtOnce, Handing::OneAtATime, Handing::Twice}) {
      for (const unsigned threads : {1u, 8u}) {
        JsIndexOptions options;
        options.threads = threads;
        options.syntax_wanted = c.wanted;
        JsModuleIndexFeed feed(tree.root(), rules, options);
        if (handing == Handing::OneAtATime) {
          // A batch of one, viewed in place inside paths, which outlives the feed.
          for (const fs::path& p : paths) feed.add({&p, 1});
        } else {
          feed.add(paths);
          if (handing == Handing::Twice) feed.add(paths);
        }
        const JsModuleIndex index = feed.finish(paths);
        const std::string label = std::string(c.name) + " " +
                                  std::to_string(static_cast<int>(handing)) +
                                  " " + std::to_string(threads);
        EXPECT_EQ(index.diagnostics, parsed.diagnostics) << label;
        // One module asking is enough: all modules must then equal the parsed ones, including
        // those read before it asked.
        if (c.parses) {
          EXPECT_TRUE(index.modules == parsed.modules) << label;
          continue;
        }
        ASSERT_EQ(index.modules.size(), parsed.modules.size()) << label;
        for (const auto& [path, module] : index.modules) {
          // With nobody asking, a module must equal a fresh read of its text alone, so no fact
          // found by the parser or by the import scan may have slipped in.
          auto text = read_js_text(tree.root(), path);
          ASSERT_TRUE(text.has_value()) << label;
          EXPECT_TRUE(module == *text) << label << " " << module.display_path;
          EXPECT_TRUE(module.imports.empty() && module.calls.empty());
        }
      }
    }
  }
}

// A run that stops early (a failed walk) drops its feed unfinished.
TEST(JsModuleIndex, FeedDroppedUnfinished) {
  testing::TempTree tree;
  std::vector<fs::path> paths;
  for (int i = 0; i < 200; ++i)
    paths.push_back(tree.write("m" + std::to_string(i) + ".js", "f();"));
  // Each round destroys the feed right after add, when work may still be under way, so the
  // destructor has to cope with paths in any state. Repeating it varies how far the work has got.
  for (int round = 0; round < 5; ++round) {
    JsModuleIndexFeed feed(tree.root(), nullptr);
    feed.add(paths);
  }
  // Neither add nor finish is called, so construction and destruction must work by themselves.
  JsModuleIndexFeed never_fed(tree.root(), nullptr);
}

}  // namespace
}  // namespace railvane
