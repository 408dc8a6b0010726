/*
 * Builds small Python trees on disk and checks the module index made from them: its modules,
 * diagnostics and dependency rule matches. The same package goes through the one-shot builder with
 * different thread counts and parse gates, and through the incremental feed, which takes batches
 * by add() and the final list by finish(); the results must be equal. Paths absent from the tree,
 * undecodable, oversized or deeply nested sources and non-regular files show what becomes a
 * diagnostic and what stays a module. Generated rule sets then drive the match count to its
 * budget.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analyzers/python/index.h"
#include "support/temp_tree.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;

TEST(PyModuleIndex, EmptyInput) {
  testing::TempTree tree;
  // Comparing the shared pointers below compares addresses, so the index must hold this very
  // object and not a copy of the rules.
  auto rules = std::make_shared<const CompiledDependencyRules>();
  auto index = build_py_module_index(tree.root(), {}, rules);
  EXPECT_TRUE(index.modules.empty());
  EXPECT_TRUE(index.diagnostics.empty());
  EXPECT_TRUE(index.rule_matches.empty());
  EXPECT_EQ(index.dependency_rules, rules);
}

// The brackets balance, so only the nesting is at issue: 200 levels against a walk that stops
// after 128.
std::string deep_source() {
  return std::string(200, '(') + "x" + std::string(200, ')') + "\n";
}

// A package of modules that import each other in a ring, and three that
// do not index cleanly; sorted, with a path that does not exist at the end.
std::vector<fs::path> write_package(testing::TempTree& tree) {
  // Needed on disk for the package but not added to the list, so it does not count among the
  // expected modules.
  tree.write("src/pkg/__init__.py", "");
  std::vector<fs::path> paths;
  for (int i = 0; i < 80; ++i) {
    const std::string n = std::to_string(i);
    // The remainder closes the ring: m79 imports m0, so the imports of every generated module have
    // a file to resolve to.
    const std::string next = std::to_string((i + 1) % 80);
    paths.push_back(tree.write(
        "src/pkg/m" + n + ".py",
        "from . import m" + next + "\nfrom pkg.m" + next + " import run" +
            next + " as go\nimport os, requests\n\n\ndb = get_db()\n\n" +
            "async def run" + n + "(req):\n    repo = Repo(db)\n" +
            "    return await go(lambda r: r.id, repo.find(" + n + "))\n"));
  }
  // \xc3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so this file fails to decode
  // and gives a diagnostic in place of a module. The next one decodes but does not parse, and is
  // still indexed.
  paths.push_back(tree.write("src/bad.py", "'\xc3("));
  paths.push_back(tree.write("src/broken.py", "def f(\n"));
  paths.push_back(tree.write("src/deep.py", deep_source()));
  std::sort(paths.begin(), paths.end());
  // Added after the sort on purpose: by name it would come before bad.py, so the list handed to
  // the builder is not fully in order.
  paths.push_back(tree.root() / "src/absent.py");
  return paths;
}

TEST(PyModuleIndex, SameIndexForOneAndManyThreads) {
  testing::TempTree tree;
  const std::vector<fs::path> paths = write_package(tree);

  PyIndexOptions one;
  one.threads = 1;
  PyIndexOptions many;
  many.threads = 8;
  PyIndexOptions gated = many;
  // The generated modules are each larger than 64 bytes, so a single file can exceed the whole
  // gate and must still be parsed, not wait forever.
  gated.max_parse_bytes = 64;  // the gate holds most workers back
  // A gate shared with another index is used in place of max_parse_bytes,
  // and left free again.
  ParseGate shared(64);
  PyIndexOptions sharing = many;
  sharing.max_parse_bytes = 1;
  // The options hold only a pointer, so the gate has to outlive the build that uses it.
  sharing.gate = &shared;
  auto a = build_py_module_index(tree.root(), paths, nullptr, one);
  auto b = build_py_module_index(tree.root(), paths, nullptr, many);
  auto c = build_py_module_index(tree.root(), paths, nullptr, gated);
  auto d = build_py_module_index(tree.root(), paths, nullptr, sharing);
  // Takes the full capacity of 64, which is to be had only if the build gave back everything it
  // held.
  const ParseGate::Hold whole(&shared, 64);
  // 82 is the 80 ring modules plus broken.py and deep.py. The 3 diagnostics come from bad.py,
  // deep.py and absent.py; a syntax error alone gives none.
  EXPECT_EQ(a.modules.size(), 82u);
  EXPECT_EQ(a.diagnostics.size(), 3u);
  EXPECT_TRUE(a.modules == b.modules);
  EXPECT_EQ(a.diagnostics, b.diagnostics);
  EXPECT_TRUE(a.modules == c.modules);
  EXPECT_EQ(a.diagnostics, c.diagnostics);
  EXPECT_TRUE(a.modules == d.modules);
  EXPECT_EQ(a.diagnostics, d.diagnostics);

  const PyModule* m0 = a.find(tree.root() / "src/pkg/m0.py");
  ASSERT_NE(m0, nullptr);
  EXPECT_EQ(m0->display_path, "src/pkg/m0.py");
  ASSERT_EQ(m0->imports.size(), 4u);
  // The relative import and the absolute one through pkg must reach the same file, although pkg
  // lies under src and not at the root.
  EXPECT_EQ(m0->imports[0].resolved, tree.root() / "src/pkg/m1.py");
  EXPECT_EQ(m0->imports[1].resolved, tree.root() / "src/pkg/m1.py");
  EXPECT_EQ(m0->imports[1].bindings[0].imported, "run1");
  // The calls are get_db, Repo, go and repo.find. The two spans are run0 and the lambda, and the
  // two aliases are db and repo.
  EXPECT_EQ(m0->calls.size(), 4u);
  EXPECT_EQ(m0->function_spans.size(), 2u);
  EXPECT_EQ(m0->aliases.size(), 2u);
  EXPECT_FALSE(a.find(tree.root() / "src/broken.py")->syntax_ok);
}

// What a feed gives must not depend on which files were handed over, in
// what order, how often or with what sizes, nor on the thread count.
TEST(PyModuleIndex, FeedGivesTheIndexOfItsFinalList) {
  testing::TempTree tree;
  const std::vector<fs::path> paths = write_package(tree);
  const fs::path stray = tree.write("stray.py", "not()\n");
  const PyModuleIndex expected =
      build_py_module_index(tree.root(), paths, nullptr);
  ASSERT_EQ(expected.modules.size(), 82u);
  ASSERT_EQ(expected.diagnostics.size(), 3u);

  std::vector<uint64_t> sizes;
  for (const fs::path& p : paths) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(p, ec);
    // The missing file has no size; the error code overload keeps it from throwing, and a 0 keeps
    // the sizes parallel to the paths.
    sizes.push_back(ec ? 0 : size);
  }
  const std::vector<fs::path> reversed(paths.rbegin(), paths.rend());
  const std::vector<fs::path> first_half(paths.begin(),
                                         paths.begin() + paths.size() / 2);
  const struct {
    const char* name;
    std::vector<std::vector<fs::path>> handed;  // one add() each
    bool with_sizes;
  } cases[] = {
      {"all in order, one at a time", {}, true},
      {"all at once", {paths}, true},
      {"all at once, no sizes", {paths}, false},
      {"reversed", {reversed}, false},
      {"half, then nothing more", {first_half}, true},
      {"twice, and a file not in the list", {paths, {stray}, paths}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<fs::path>> handed = c.handed;
    // An empty list stands for one batch per path, filled in here.
    if (handed.empty()) {
      for (const fs::path& p : paths) handed.push_back({p});
    }
    for (unsigned threads : {1u, 8u}) {
      PyIndexOptions options;
      options.threads = threads;
      PyModuleIndexFeed feed(tree.root(), nullptr, options);
      size_t at = 0;  // the sizes follow `paths` only where the batch does
      for (const auto& batch : handed) {
        // Sizes may be passed only if the batch is the very slice of paths starting at `at`; the
        // length test comes first so the comparison stays in range. In the last case the 84 paths
        // match and move `at` to 84, the stray file does not fit and resets it to 0, and the
        // second round of paths matches again.
        const bool in_order =
            c.with_sizes && at + batch.size() <= paths.size() &&
            std::equal(batch.begin(), batch.end(), paths.begin() + at);
        feed.add(batch, in_order ? std::span(sizes).subspan(at, batch.size())
                                 : std::span<const uint64_t>());
        at = in_order ? at + batch.size() : 0;
      }
      // The final list alone decides the content: in the half case finish() must still cover the
      // 42 paths never handed over, and the stray file must not appear.
      const PyModuleIndex index = feed.finish(paths);
      const std::string label =
          std::string(c.name) + " " + std::to_string(threads);
      EXPECT_TRUE(index.modules == expected.modules) << label;
      EXPECT_EQ(index.diagnostics, expected.diagnostics) << label;
    }
  }
}

// A run that stops early (a failed walk) drops its feed unfinished.
TEST(PyModuleIndex, FeedDroppedUnfinished) {
  testing::TempTree tree;
  const std::vector<fs::path> paths = write_package(tree);
  ParseGate gate(64);
  for (int i = 0; i < 4; ++i) {
    PyIndexOptions options;
    options.threads = 4;
    options.gate = &gate;
    // Declared inside the loop and after the gate, so each feed is destroyed with its work
    // possibly still running, while the gate it points to is alive.
    PyModuleIndexFeed feed(tree.root(), nullptr, options);
    feed.add(paths);
  }
  // Every parse let the gate go.
  const ParseGate::Hold whole(&gate, 64);
}

TEST(PyModuleIndex, DiagnosticsInDiagnosticOrder) {
  testing::TempTree tree;
  std::vector<fs::path> paths = {
      tree.write("a.py", "\xff"),
      tree.write("b.py", std::string(kPySourceBudget + 1, ' ')),
      tree.write("c.py", "ok()\n"),
      tree.write("d.py", deep_source()),
  };
  auto index = build_py_module_index(tree.root(), paths, nullptr);
  ASSERT_EQ(index.diagnostics.size(), 3u);
  // The order is not that of the files: d.py comes first, then b.py, then a.py.
  EXPECT_EQ(index.diagnostics[0].code, "python-syntax-depth");
  EXPECT_EQ(index.diagnostics[0].message,
            "Stopped traversing deeply nested syntax in d.py after 128 levels");
  EXPECT_EQ(index.diagnostics[0].source, (SourceLocation{"d.py", 1, 1}));
  EXPECT_EQ(index.diagnostics[1].code, "source-budget");
  EXPECT_EQ(index.diagnostics[2].code, "source-read");
  // The deep module stays in the index.
  EXPECT_EQ(index.modules.size(), 2u);
  EXPECT_TRUE(index.find(paths[3])->depth_limited);
}

TEST(PyModuleIndex, NonRegularFilesAreNeverOpened) {
  testing::TempTree tree;
  const fs::path fifo = tree.root() / "pipe.py";
  // Opening a pipe for reading blocks until a writer appears, so a builder that opened it would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(tree.root() / "dir.py");
  auto index = build_py_module_index(tree.root(),
                                     {tree.root() / "dir.py", fifo}, nullptr);
  EXPECT_TRUE(index.modules.empty());
  ASSERT_EQ(index.diagnostics.size(), 2u);
  for (const Diagnostic& d : index.diagnostics)
    EXPECT_EQ(d.code, "source-read");
}

TEST(PyModuleIndex, DuplicatePathKeepsOneModule) {
  testing::TempTree tree;
  auto p = tree.write("a.py", "f()\n");
  auto index = build_py_module_index(tree.root(), {p, p}, nullptr);
  EXPECT_EQ(index.modules.size(), 1u);
}

// Rules whose packages name many rules at once, to reach the match budget
// with few files: "big" matches rules [0, big), "small" rules [0, small).
std::shared_ptr<const CompiledDependencyRules> package_rules(size_t big,
                                                             size_t small) {
  auto rules = std::make_shared<CompiledDependencyRules>();
  // Sized to the larger count so that every index stored under either package refers to an
  // existing rule.
  rules->rules.resize(std::max(big, small));
  for (size_t i = 0; i < big; ++i) rules->packages["big"].push_back(i);
  for (size_t i = 0; i < small; ++i) rules->packages["small"].push_back(i);
  return rules;
}

TEST(PyModuleIndex, RuleMatchBudget) {
  struct Case {
    size_t big, small;
    size_t stored_b;
  };
  // 100 short of the budget with 150 more; exactly the budget.
  for (const Case& c : {Case{99900, 150, 100}, Case{99900, 100, 100}}) {
    testing::TempTree tree;
    std::vector<fs::path> paths = {
        tree.write("a.py", "import big\n"),
        tree.write("b.py", "\n\nfrom small.sub import x\n"),
        tree.write("c.py", "import small\n"),
        tree.write("d.py", "f()\n"),
    };
    auto index = build_py_module_index(tree.root(), paths,
                                       package_rules(c.big, c.small));
    ASSERT_EQ(index.rule_matches.size(), 2u);
    EXPECT_EQ(index.rule_matches.at(paths[0]).size(), c.big);
    const auto& b = index.rule_matches.at(paths[1]);
    EXPECT_EQ(b.size(), c.stored_b);
    // A rule for a package also matches its submodules, and the detail shows the module as
    // imported, not the configured name.
    EXPECT_EQ(b.front().detail, "Configured package match: small.sub");
    EXPECT_EQ(b.front().line, 3u);
    ASSERT_EQ(index.diagnostics.size(), 1u);
    const Diagnostic& d = index.diagnostics[0];
    EXPECT_EQ(d.code, "custom-rule-budget");
    EXPECT_EQ(d.severity, Severity::Warning);
    EXPECT_EQ(d.message,
              "Stopped indexing configured dependency matches after 100000 "
              "file/rule matches");
    EXPECT_EQ(d.source, (SourceLocation{"b.py", 1, 1}));
  }
}

TEST(PyModuleIndex, RulesWithoutMatchesAndWithoutRules) {
  testing::TempTree tree;
  std::vector<fs::path> paths = {tree.write("a.py", "import other\n")};
  auto index = build_py_module_index(tree.root(), paths, package_rules(3, 1));
  EXPECT_TRUE(index.rule_matches.empty());
  EXPECT_TRUE(index.diagnostics.empty());
  // This import would match the earlier rules, so an empty result now can only come from the empty
  // rule set.
  paths.push_back(tree.write("b.py", "import big\n"));
  auto none = build_py_module_index(
      tree.root(), paths, std::make_shared<CompiledDependencyRules>());
  EXPECT_TRUE(none.rule_matches.empty());
}

}  // namespace
}  // namespace railvane
