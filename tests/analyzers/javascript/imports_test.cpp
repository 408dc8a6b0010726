/*
 * Runs the text-level extraction of imports, re-exports and aliases over short snippets and
 * compares the records with rows written by hand. The fixture passes each snippet off as
 * src/mod.ts in a temporary tree, so a relative specifier is looked up beside that path and a test
 * has to write its target files before it calls extract. The last test checks the search for the
 * narrowest span around an offset, with plain numbers and no source text.
 */
#include "analyzers/javascript/imports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;
using Bindings =
    std::vector<std::pair<std::string, std::string>>;  // imported, local

// Keeps the record's own order, so the comparison also checks how bindings are sorted: by imported
// name in byte order, which puts "*" before "default" and "B" before "a".
Bindings bindings_of(const ImportRecord& r) {
  Bindings out;
  for (const auto& b : r.bindings) out.emplace_back(b.imported, b.local);
  return out;
}

class ImportsTest : public ::testing::Test {
 protected:
  // Without spans no alias can have an enclosing function. The snippet itself is not written to
  // the tree; only its path matters, as the place relative specifiers start from.
  JsTextRecords extract(std::string_view text, std::vector<Span> spans = {}) {
    ModuleResolver resolver(tree.root());
    LineIndex lines(text);
    return extract_js_text_records(
        text, tree.root(), tree.root() / "src/mod.ts", resolver, lines, spans);
  }
  testing::TempTree tree;
};

TEST_F(ImportsTest, ImportClauses) {
  struct Case {
    std::string source;
    std::string specifier;
    Bindings bindings;
  };
  // Names that are no plain ASCII identifiers ("9z", "é") and entries left half written ("a: ,")
  // are dropped while their neighbours stay. Of two bindings with the same local name the first is
  // kept. An array pattern still gives a record, with no bindings.
  const std::vector<Case> cases = {
      {"import a, { b as c } from './x'",
       "./x",
       {{"default", "a"}, {"b", "c"}}},
      {"import type { A } from './types'", "./types", {{"A", "A"}}},
      {"import React, * as All from 'react'",
       "react",
       {{"*", "All"}, {"default", "React"}}},
      {"import { a, type B, c as d } from './x'",
       "./x",
       {{"B", "B"}, {"a", "a"}, {"c", "d"}}},
      {"import * as ns from \"pkg/sub\";", "pkg/sub", {{"*", "ns"}}},
      {"import { a as x, b as x, 9z, é } from 'm'", "m", {{"a", "x"}}},
      {"import {\n  a,\n  b,\n} from './multi'",
       "./multi",
       {{"a", "a"}, {"b", "b"}}},
      {"import './polyfill'", "./polyfill", {}},
      {"const { a, b: c } = require('./x')", "./x", {{"a", "a"}, {"b", "c"}}},
      {"const db = require('./db')", "./db", {{"default", "db"}}},
      {"const [a] = require('x')", "x", {}},
      {"let { a: , b } = require(\"y\")", "y", {{"b", "b"}}},
  };
  for (const auto& c : cases) {
    auto records = extract(c.source);
    ASSERT_EQ(records.imports.size(), 1u) << c.source;
    const auto& r = records.imports[0];
    EXPECT_EQ(r.specifier, c.specifier) << c.source;
    EXPECT_EQ(bindings_of(r), c.bindings) << c.source;
    // The local names must follow the bindings one for one, in the same order.
    std::vector<std::string> locals;
    for (const auto& b : c.bindings) locals.push_back(b.second);
    EXPECT_EQ(r.local_names, locals) << c.source;
    EXPECT_EQ(r.line, 1u) << c.source;
  }
}

TEST_F(ImportsTest, LinesOrderAndDuplicates) {
  std::string src =
      "import x from './a'\n"  // line 1
      "import x from './a'\n"  // line 2: a record of its own
      "\n"
      "\n"
      "import './side'\n"  // the match starts at line 3's blank
      // The clause pattern runs over line ends up to the first ";", so the
      // import of 'z' is matched from line 5; imports later on a line are not.
      "import {\n  q\n} from 'z'; const k = require('b'); import y from 'a'\n";
  auto records = extract(src);
  std::vector<std::pair<uint32_t, std::string>> got;
  for (const auto& r : records.imports) got.emplace_back(r.line, r.specifier);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, std::string>>{
                     {1, "./a"}, {2, "./a"}, {3, "./side"}, {5, "z"}}));
}

TEST_F(ImportsTest, ResolvesLocalSpecifiers) {
  // The specifier './x' has no extension, so the resolver has to find src/x.ts by itself. The bare
  // name 'pkg' matches no file and stays unresolved.
  auto target = tree.write("src/x.ts", "");
  auto records = extract("import { a } from './x'\nimport b from 'pkg'\n");
  ASSERT_EQ(records.imports.size(), 2u);
  EXPECT_EQ(records.imports[0].resolved, target);
  EXPECT_FALSE(records.imports[1].resolved.has_value());
}

TEST_F(ImportsTest, ReExports) {
  auto x = tree.write("src/x.ts", "");
  auto api = tree.write("src/api.ts", "");
  auto t = tree.write("src/t.ts", "");
  std::string src =
      "export { default as Api } from './api'\n"
      "export { a, b as c, type T } from './x';\n"
      "export * from './x'\n"
      "export { a } from './x'\n"  // same record: the first line remains
      "export { a, b as c } from 'pkg'\n"
      "export * from './missing'\n"
      "export {type T} from './t'\n";
  auto records = extract(src);
  std::vector<std::tuple<std::string, std::string, fs::path, uint32_t>> got;
  for (const auto& r : records.reexports)
    got.emplace_back(r.exported, r.imported, r.target, r.line);
  using Row = std::tuple<std::string, std::string, fs::path, uint32_t>;
  // Rows are sorted by exported name, imported name and target: T from t.ts comes before T from
  // x.ts though it is written later. 'pkg' and './missing' resolve to no file and give no row.
  EXPECT_EQ(got, (std::vector<Row>{{"*", "*", x, 3},
                                   {"Api", "default", api, 1},
                                   {"T", "T", t, 7},
                                   {"T", "T", x, 2},
                                   {"a", "a", x, 2},
                                   {"c", "b", x, 2}}));
}

TEST_F(ImportsTest, AliasesAndTheirEnclosingFunctions) {
  std::string src =
      "const users = db.users;\n"
      "function outer() {\n"
      "  let client = new Client();\n"
      "  const inner = () => { var q = query(1); };\n"
      "}\n"
      "let x = y;\n"
      "const é = a.b; const z = w.v\n";
  // Both ends are exclusive: the added 1 and 2 step just past the closing brace of each function.
  Span outer{src.find("function outer"), src.find("}\nlet") + 1};
  Span inner{src.find("() => {"), src.find(" };\n}") + 2};
  auto records = extract(src, {outer, inner});
  std::vector<std::tuple<std::string, std::string, std::optional<Span>>> got;
  for (const auto& a : records.aliases)
    got.emplace_back(a.local, a.target, a.enclosing_function);
  using Row = std::tuple<std::string, std::string, std::optional<Span>>;
  // The target is the first name of the value, after any "new": db.users gives db. A bare "y", an
  // arrow function and the non-ASCII name é give no alias.
  EXPECT_EQ(got, (std::vector<Row>{{"users", "db", std::nullopt},
                                   {"client", "Client", outer},
                                   {"q", "query", inner},
                                   {"z", "w", std::nullopt}}));
  // The offset is that of the declaring keyword, not of the name or the indentation before it.
  EXPECT_EQ(records.aliases[0].offset, 0u);
  EXPECT_EQ(records.aliases[1].offset, src.find("let client"));
}

TEST(NarrowestEnclosingSpans, NestedAndDisjoint) {
  std::vector<Span> spans = {{0, 100}, {10, 20}, {10, 50}, {30, 40}, {60, 70}};
  std::vector<uint64_t> offsets = {0, 10, 19, 20, 35, 45, 55, 65, 100};
  // Spans include their start and not their end: 19 lies in {10, 20}, but 20 falls to {10, 50} and
  // 100 to none. At 10 two spans start together and the narrower wins. Results line up with the
  // offsets by index.
  std::vector<std::optional<Span>> expected = {
      Span{0, 100}, Span{10, 20}, Span{10, 20}, Span{10, 50}, Span{30, 40},
      Span{10, 50}, Span{0, 100}, Span{60, 70}, std::nullopt};
  EXPECT_EQ(narrowest_enclosing_spans(spans, offsets), expected);
}

}  // namespace
}  // namespace railvane
