/*
 * Checks parsing in a helper process: the byte format its facts travel in, the outcome reported
 * when the helper finishes or dies, and the descriptors it holds. Facts from scan_js_syntax in
 * this process serve as the yardstick for the helper's. Further tests build whole indexes over
 * text that kills the parser or makes it run on, and require the other files to come through
 * unharmed. The descriptor test reads /proc and so depends on Linux.
 */
#include "analyzers/javascript/isolated_parse.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analyzers/javascript/index.h"
#include "temp_tree.h"

namespace railvane {
namespace {

// Fills optional fields both ways, one call with an enclosing function and one without, one
// computed and one not, so that a field lost or swapped in the byte format shows up.
JsSyntaxFacts sample_facts() {
  JsSyntaxFacts facts;
  facts.syntax_ok = false;
  facts.function_spans = {{0, 10}, {2, 5}};
  facts.functions = {{"a", {0, 10}}, {"default", {2, 5}}};
  CallSite call;
  call.enclosing_function = Span{2, 5};
  call.callee = {"db", "user", "findMany"};
  call.offset = 3;
  call.computed = true;
  facts.calls = {call, CallSite{std::nullopt, {"f"}, 12, 1, 1, false}};
  facts.comment_spans = std::vector<Span>{{13, 20}};
  return facts;
}

void expect_same(const JsSyntaxFacts& a, const JsSyntaxFacts& b) {
  EXPECT_EQ(a.syntax_ok, b.syntax_ok);
  EXPECT_EQ(a.function_spans, b.function_spans);
  EXPECT_EQ(a.functions, b.functions);
  EXPECT_EQ(a.calls, b.calls);
  EXPECT_EQ(a.comment_spans, b.comment_spans);
}

TEST(IsolatedParse, WireFormatRoundTripsAndRejectsTruncation) {
  const JsSyntaxFacts facts = sample_facts();
  const std::string wire = serialize_facts(facts);
  JsSyntaxFacts back;
  ASSERT_TRUE(deserialize_facts(wire, back));
  expect_same(back, facts);
  // Nothing, a few bytes, half, and all but the last byte. Even one missing byte has to be
  // refused, or facts from a helper that died while writing could pass for complete.
  for (size_t cut : {size_t{0}, size_t{7}, wire.size() / 2, wire.size() - 1}) {
    JsSyntaxFacts partial;
    EXPECT_FALSE(
        deserialize_facts(std::string_view(wire).substr(0, cut), partial))
        << cut;
  }
}

TEST(IsolatedParse, HelperMatchesInProcessAndIsReplacedAfterACrash) {
  // Kind 0 is JavaScript. Small texts are scanned in process by
  // scan_js_syntax; the helper must give the same facts.
  const std::string text =
      "const h = async (req) => { db.q(req?.x); };\nfunction g() { h(); } // g";
  const JsSyntaxFacts local = scan_js_syntax("a.js", text);
  auto first = run_isolated(0, text);
  ASSERT_EQ(first.outcome, IsolationOutcome::Done);
  expect_same(first.facts, local);

  // 20,000 calls that are never closed, each nested in the one before, drive the parser's stack
  // deep enough to abort it. Only the helper dies; this process reads the outcome.
  std::string crashing;
  for (int i = 0; i < 20000; ++i) crashing += "app.get('/x', h\n";
  auto crashed = run_isolated(0, crashing);
  EXPECT_EQ(crashed.outcome, IsolationOutcome::Crashed);
  EXPECT_TRUE(crashed.facts.calls.empty());

  // The crash must not stick to the thread: the next request gets a working helper and full facts.
  auto again = run_isolated(0, text);
  ASSERT_EQ(again.outcome, IsolationOutcome::Done);
  expect_same(again.facts, local);
}

// Descriptors open in the helper processes that this process started.
std::map<std::string, std::set<std::string>> helper_descriptors() {
  namespace fs = std::filesystem;
  std::map<std::string, std::set<std::string>> out;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, ppid;
    // A process's stat file begins with its id, name, state and parent id. Entries of /proc that
    // are no process have no such file, so the read fails and they are skipped, as is any process
    // that is not a direct child.
    if (!(stat >> pid >> name >> state >> ppid) || ppid != self) continue;
    std::set<std::string> fds;
    for (const auto& fd : fs::directory_iterator(entry.path() / "fd", ec)) {
      fds.insert(fd.path().filename().string());
    }
    out.emplace(pid, std::move(fds));
  }
  return out;
}

TEST(IsolatedParse, HelperInheritsOnlyItsSocket) {
  // Helpers started by earlier tests may still be running, so their ids are noted here and taken
  // out of the later list.
  std::map<std::string, std::set<std::string>> before = helper_descriptors();
  std::map<std::string, std::set<std::string>> seen;
  // A thread of its own gets a helper of its own, started while the stray descriptor is open,
  // which is the moment it could be inherited.
  std::thread worker([&] {
    // A descriptor opened without close-on-exec, as other code may do.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    auto facts = run_isolated(0, "f();");
    EXPECT_EQ(facts.outcome, IsolationOutcome::Done);
    seen = helper_descriptors();
    ::close(stray);
  });
  // Joining makes it sound to read seen here, and it also ends the thread whose helper must be
  // gone below.
  worker.join();
  for (const auto& [pid, fds] : before) seen.erase(pid);
  ASSERT_EQ(seen.size(), 1u);
  // The three standard streams and the socket. An inherited stray would show as a further number.
  EXPECT_EQ(seen.begin()->second, (std::set<std::string>{"0", "1", "2", "3"}));
  // The thread's helper went with it, reaped.
  EXPECT_EQ(helper_descriptors().count(seen.begin()->first), 0u);
}

TEST(IsolatedParse, LargeFilesGiveTheSameFactsAsSmallOnes) {
  std::string big;
  for (int i = 0; i < 3000; ++i) {
    big += "function f" + std::to_string(i) + "() { return g.h(" +
           std::to_string(i) + "); }\n";
  }
  // Guards the premise: a shorter text would not count as a large file and the test would prove
  // nothing.
  ASSERT_GT(big.size(), 65536u);
  auto facts = scan_js_syntax("a.js", big);
  EXPECT_TRUE(facts.syntax_ok);
  EXPECT_EQ(facts.functions.size(), 3000u);
  EXPECT_EQ(facts.function_spans.size(), 3000u);
  ASSERT_EQ(facts.calls.size(), 3000u);
  const size_t last = big.rfind("function");
  // The end leaves out the final newline.
  EXPECT_EQ(facts.calls.back().enclosing_function,
            (Span{last, big.size() - 1}));
  EXPECT_EQ(facts.calls.back().callee, (std::vector<std::string>{"g", "h"}));
}

TEST(IsolatedParse, RuntimeCrashLeavesAModuleWithoutSyntaxFacts) {
  // Error recovery on a parse stack this deep aborts the 0.20.7 runtime.
  testing::TempTree tree;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "app.get('/x', h\n";
  auto path = tree.write("unclosed.js", text);
  auto ok = tree.write("ok.js", "f();");
  auto big = tree.write("big.js", std::string(40000, ' ') + "g();");
  JsIndexOptions options;
  options.threads = 2;
  auto index =
      build_js_module_index(tree.root(), {big, ok, path}, nullptr, options);
  // The file that aborts the parser still has its module and its whole source, and the two others
  // keep their calls.
  ASSERT_EQ(index.modules.size(), 3u);
  const JsModule* m = index.find(path);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->syntax_ok);
  EXPECT_EQ(m->source.size(), text.size());
  EXPECT_EQ(index.find(ok)->calls.size(), 1u);
  EXPECT_EQ(index.find(big)->calls.size(), 1u);
}

TEST(IsolatedParse, RunawayErrorRecoveryIsCutByTheWorkBudget) {
  // Left alone, error recovery runs for minutes on this text; the budget
  // cuts it both in process (small file) and in the helper (large file),
  // and the module keeps the facts that come from the text.
  testing::TempTree tree;
  std::vector<std::filesystem::path> paths;
  // Each copy adds 10 bytes, so the files hold about 15 KB and 240 KB, one for each way of
  // parsing.
  for (int copies : {1500, 24000}) {
    std::string text = "import x from './ok';\n";
    for (int i = 0; i < copies; ++i) text += "xconst a: ";
    paths.push_back(
        tree.write("runaway" + std::to_string(copies) + ".js", text));
  }
  auto ok = tree.write("ok.js", "f();");
  paths.push_back(ok);
  auto index = build_js_module_index(tree.root(), paths, nullptr);
  ASSERT_EQ(index.modules.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    const JsModule* m = index.find(paths[i]);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->syntax_ok) << paths[i];
    EXPECT_TRUE(m->calls.empty());
    // Imports are read from the text and not from the syntax tree, so this one survives the cut
    // and still resolves to ok.js.
    ASSERT_EQ(m->imports.size(), 1u);
    EXPECT_TRUE(m->imports[0].resolved.has_value());
  }
  EXPECT_EQ(index.find(ok)->calls.size(), 1u);
}

TEST(IsolatedParse, WorkBudgetLeavesLargeValidFilesWhole) {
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
    // Each round gives one named function, two function spans (f and the arrow inside it) and two
    // calls (a.b and g.h).
    EXPECT_EQ(facts.functions.size(), static_cast<size_t>(n)) << name;
    EXPECT_EQ(facts.function_spans.size(), static_cast<size_t>(2 * n)) << name;
    EXPECT_EQ(facts.calls.size(), static_cast<size_t>(2 * n)) << name;
  }
}

}  // namespace
}  // namespace railvane
