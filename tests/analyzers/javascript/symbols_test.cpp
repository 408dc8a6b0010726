#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/reader.h"
#include "analyzers/javascript/symbols.h"
#include "support/cpu_clock.h"

namespace railvane {
namespace {

std::optional<std::string> fallback_text(std::string_view source,
                                         std::string_view name) {
  auto span = find_js_symbol_span(source, name);
  if (!span) return std::nullopt;
  return std::string(source.substr(span->start, span->end - span->start));
}

JsModule module_of(std::string source, std::string name = "a.ts") {
  JsModule m;
  m.path = name;
  m.display_path = name;
  auto facts = scan_js_syntax(m.path, source);
  m.functions = std::move(facts.functions);
  m.source = std::move(source);
  return m;
}

TEST(IsJsIdentifier, AsciiOnly) {
  for (std::string_view yes : {"a", "$", "_x1", "$router", "A_b$9"}) {
    EXPECT_TRUE(is_js_identifier(yes)) << yes;
  }
  for (std::string_view no : {"", "1a", "a-b", "café", "a.b", " a"}) {
    EXPECT_FALSE(is_js_identifier(no)) << no;
  }
}

TEST(FindMatchingBrace, StringsAndNesting) {
  struct Case {
    std::string text;
    size_t open;
    std::optional<size_t> close;
  };
  const std::vector<Case> cases = {
      {"{ a { b } }", 0, 10},
      {"function f() { return '}'; }", 13, 27},
      {"{ \"\\\"}\" }", 0, 8},
      {"{ `${ } ` }", 0, 10},  // a template is opaque up to its backtick
      {"{ // it's\n }", 0, std::nullopt},  // comments are not recognised
      {"{ never closed", 0, std::nullopt},
      {"x{}", 0, std::nullopt},
      {"{}", 5, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_matching_brace(c.text, c.open), c.close) << c.text;
}

TEST(FindJsSymbolSpan, Declarations) {
  struct Case {
    std::string source;
    std::string name;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"x;\nexport async function load(req) { return db.q(); }\n", "load",
       "export async function load(req) { return db.q(); }"},
      {"const handler = async (req, res) => { res.end(); };", "handler",
       "const handler = async (req, res) => { res.end(); }"},
      {"export default handler;\nfunction handler(req) { return 1; }",
       "default", "function handler(req) { return 1; }"},
      {"export default async function (req) { go(); }", "default",
       "export default async function (req) { go(); }"},
      {"export default default;", "default", std::nullopt},
      {"function f() { return '}'; }", "f", "function f() { return '}'; }"},
      {"function f() { if (x) {", "f", std::nullopt},
      {"function ({ a }) { }", "f", std::nullopt},
      // A destructured parameter's "{" is taken, as the text fallback does.
      {"function f({ a }) { }", "f", "function f({ a }"},
      {"function f() {}", "a-b", std::nullopt},
      {"function f() {}", "", std::nullopt},
      // A plain value never borrows a later, unrelated block.
      {"let prefix = '/x';\nfunction h() { return 1; }", "prefix",
       std::nullopt},
      {"const router = express.Router()\nfunction h() { return 1; }", "router",
       std::nullopt},
      {"const s = 'a;{b}';\nfunction h() { }", "s", std::nullopt},
      // Blocks inside brackets, or after a line break right behind "=", still
      // count.
      {"const h = wrap((req) => { a; b; });", "h",
       "const h = wrap((req) => { a; b; }"},
      {"export const h =\n  async (req) => { go(); };", "h",
       "export const h =\n  async (req) => { go(); }"},
      {"const cfg = {\n a: 1 };", "cfg", "const cfg = {\n a: 1 }"},
      // Function declarations are looked at before variables; the first of
      // a name wins.
      {"const f = () => { v; };\nfunction g() {}\nfunction f() { a; }\n"
       "function f() { b; }",
       "f", "function f() { a; }"},
      {"export default h;\nexport const h = (r) => { go(); };", "default",
       "export const h = (r) => { go(); }"},
      // Names that are only called, or only part of a longer name, declare
      // nothing; white space outside ASCII still separates.
      {"x.load(1);\nfunction loadAll() { a; }", "load", std::nullopt},
      {"var load = () => { v; };\nexport async function load() { a; }", "load",
       "export async function load() { a; }"},
      {"load(1);\nfunction\tload\n(r) { a; }", "load",
       "function\tload\n(r) { a; }"},
      {"function\u00a0load\u00a0(r) { a; }", "load",
       "function\u00a0load\u00a0(r) { a; }"},
      {"let\u3000h\u2028= () => { a; };", "h",
       "let\u3000h\u2028= () => { a; }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fallback_text(c.source, c.name), c.text)
        << c.source << " / " << c.name;
    // The table read once answers every look-up the same way.
    EXPECT_EQ(JsTextDefinitions(c.source).find(c.name),
              find_js_symbol_span(c.source, c.name))
        << c.source << " / " << c.name;
    // So does one table asked for every word of the text, twice: the second
    // time from the declarations the first time read.
    const JsTextDefinitions shared(c.source);
    std::vector<std::string> names{c.name};
    std::string word;
    for (char ch : c.source + " ") {
      if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' ||
          ch == '$') {
        word += ch;
      } else if (!word.empty()) {
        names.push_back(std::move(word));
        word.clear();
      }
    }
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& name : names) {
        EXPECT_EQ(shared.find(name), find_js_symbol_span(c.source, name))
            << c.source << " / " << name << " / pass " << pass;
        // Its table of declarable names agrees with the search of the text
        // on names (anything else it lets through), and never turns away a
        // name that find() answers (the default export is found another way).
        const bool word_only =
            !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
              return std::isalnum(static_cast<unsigned char>(ch)) ||
                     ch == '_' || ch == '$';
            });
        EXPECT_EQ(shared.may_declare(name),
                  !word_only || js_may_declare(c.source, name))
            << c.source << " / " << name;
        if (name != "default" && !shared.may_declare(name)) {
          EXPECT_FALSE(shared.find(name)) << c.source << " / " << name;
        }
      }
    }
  }
}

TEST(JsTextDefinitions, AgreeWithTheSearchOfTheWholeText) {
  // Declarations are searched for only around their keywords: prefixes in
  // any order, keywords inside longer words, and text outside ASCII where
  // white space or a name may be read all answer as the whole search does.
  const std::vector<std::string> sources = {
      "xconst y = () => { a; };\nconst y = () => { b; };",
      "export\n  default\n  async function f() { a; }",
      "async export function f() { a; }\ndefault  function g() { b; }",
      "exportx function f() { a; }\nexport const\tg = () => { b; };",
      "function function () { a; }\nfunction g() { b; }",
      "const a = 1, b = () => { c; };\nlet  letter = () => { d; };",
      "functionf() {}\nfunction  f  () { a; }\nvar\nvariable\n= { b };",
      "x.function f() {}; export const export = () => { a; };",
      "caf\u00e9 function f() { a; }\nfunction g() { b; }",
      "const\u00a0x = () => { a; };\nvar y\n= () => { b; };",
      "function f\u00e9() { a; }\nfunction g() { b; }",
      "let g\u00e9 = () => { a; };\nlet h = () => { b; };",
  };
  for (const std::string& source : sources) {
    const JsTextDefinitions definitions(source);
    std::string word;
    for (char ch : source + " ") {
      if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' ||
          ch == '$') {
        word += ch;
        continue;
      }
      if (word.empty()) continue;
      EXPECT_EQ(definitions.find(word), find_js_symbol_span(source, word))
          << source << " / " << word;
      word.clear();
    }
  }
}

// A module asked for many names, by one route of many schemas or by many
// routes of one file, reads its text once: a search of the whole text per
// name took minutes here.
TEST(JsTextDefinitions, ManyLookUpsReadTheTextOnce) {
  constexpr int kNames = 20000;
  std::string source = "function h(req) { go(); }\n";
  for (int i = 0; i < kNames; ++i)
    source += "app.get('/r', h, s" + std::to_string(i) + ");\n";
  const JsTextDefinitions definitions(source);

  const auto start = testing::CpuClock::now();
  size_t found = 0;
  for (int i = 0; i < kNames; ++i) {
    found += definitions.find("h").has_value();
    found += definitions.find("s" + std::to_string(i)).has_value();
    found += definitions.may_declare("s" + std::to_string(i));
  }
  EXPECT_LT(testing::CpuClock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(found, static_cast<size_t>(kNames));
  EXPECT_EQ(definitions.find("h"), find_js_symbol_span(source, "h"));
}

TEST(JsSymbolSource, TreeSpanWinsOverText) {
  // The text pattern would find the earlier `function handler` mention in the
  // string first; the syntax tree's span is used.
  auto m = module_of(
      "const note = 'function handler() {}';\n"
      "const handler = async (req, res) => { res.send(note); };\n");
  EXPECT_EQ(js_symbol_source(m, "handler"),
            "async (req, res) => { res.send(note); }");
  // Falls back to the text for names the tree did not give.
  auto plain =
      module_of("export default handler;\nfunction handler() { go(); }");
  plain.functions.erase("default");
  EXPECT_EQ(js_symbol_source(plain, "default"), "function handler() { go(); }");
  EXPECT_EQ(js_symbol_source(plain, "missing"), std::nullopt);
  // A span that does not fit the source gives nothing.
  plain.functions["bad"] = Span{3, 1000};
  EXPECT_EQ(js_symbol_source(plain, "bad"), std::nullopt);
}

}  // namespace
}  // namespace railvane
