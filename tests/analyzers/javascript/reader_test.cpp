/*
 * Feeds source text to the JavaScript and TypeScript syntax scan and checks the facts it returns:
 * named functions, function spans, calls with their callee chains, comments and the verdict on
 * syntax. The file name handed over matters only for its extension, which selects the grammar.
 * Later tests blank comments out of a module's text and read real files through read_js_module,
 * which adds lines, columns and display paths or returns a diagnostic. Offsets count bytes, while
 * columns count characters.
 */
#include "analyzers/javascript/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analyzers/javascript/code_text.h"
#include "support/temp_tree.h"

namespace railvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Chain = CalleeChain;

// Runs from the first occurrence of the opening text to just past the first occurrence of the
// closing text after it. Both must occur, and the closing text must be long enough not to match
// too early.
Span span_of(std::string_view text, std::string_view from,
             std::string_view to_inclusive) {
  size_t start = text.find(from);
  size_t end = text.find(to_inclusive, start) + to_inclusive.size();
  return {start, end};
}

// Keeps the iteration order, so the ElementsAre checks also verify that names come out sorted.
std::vector<std::string> keys(const NamedSpans& functions) {
  std::vector<std::string> out;
  for (const auto& [k, v] : functions) out.emplace_back(k);
  return out;
}

TEST(JsSyntax, NamesFunctionsThroughDeclaratorsAndDefaultExport) {
  {
    std::string src = "const handler = async (req, res) => { res.end(); };";
    auto facts = scan_js_syntax("a.js", src);
    EXPECT_THAT(keys(facts.functions), ElementsAre("handler"));
    // The span is that of the function alone: it starts at "async", not at "const", and leaves out
    // the final semicolon.
    EXPECT_EQ(facts.functions["handler"], span_of(src, "async", "}"));
  }
  {
    std::string src = "export default function GET() { return 1; }";
    auto facts = scan_js_syntax("a.js", src);
    EXPECT_THAT(keys(facts.functions), ElementsAre("GET", "default"));
    // One function recorded under two names, its own and "default", with the same span.
    EXPECT_EQ(facts.functions["GET"], facts.functions["default"]);
    EXPECT_EQ(facts.functions["GET"], span_of(src, "function", "}"));
  }
  {
    // The longer of the two functions wins "default"; an object key is no
    // name. A method's function starts at its parameters.
    std::string src =
        "export default { async GET() { return 1; }, POST: () => { return 2; } "
        "}";
    auto facts = scan_js_syntax("a.js", src);
    EXPECT_THAT(keys(facts.functions), ElementsAre("default"));
    // The arrow function is 19 bytes long and the method, counted from its parameters, 16.
    EXPECT_EQ(facts.functions["default"], span_of(src, "() => {", "}"));
    EXPECT_THAT(facts.function_spans,
                ElementsAre(span_of(src, "() { return 1", "}"),
                            span_of(src, "() => {", "}")));
  }
  {
    std::string src = "const { a } = () => { return 1; };";
    // A destructuring pattern is no single name, so the function stays unnamed.
    EXPECT_THAT(keys(scan_js_syntax("a.js", src).functions), IsEmpty());
  }
  {
    std::string src = "const outer = () => { const { a } = () => {}; };";
    auto facts = scan_js_syntax("a.js", src);
    EXPECT_THAT(keys(facts.functions), ElementsAre("outer"));
    // The inner function is unnamed too, and its pattern must not disturb the name of the outer
    // one. The closing text is "}; }" because a lone "}" would already match at the end of "{ a
    // }".
    EXPECT_EQ(facts.functions["outer"], span_of(src, "() => { const", "}; }"));
  }
  {
    // A named function expression records both names.
    std::string src = "var x = function inner(a) { return a; };";
    EXPECT_THAT(keys(scan_js_syntax("a.js", src).functions),
                ElementsAre("inner", "x"));
  }
}

TEST(JsSyntax, TypeScriptSignaturesAndTypedDeclarators) {
  std::string src =
      "export function load(a: string): void;\n"
      "export function load(a: number): void;\n"
      "export function load(a: any) { return a; }\n"
      "declare function ambient(x: number): string;\n"
      "abstract class Base {\n"
      "  abstract run(): void;\n"
      "  step(): void;\n"
      "  step(n?: number) { this.run(); }\n"
      "}\n"
      "interface Api { call(): void; }\n"
      "const h: RequestHandler = (req, res) => { res.send(); };\n";
  auto facts = scan_js_syntax("a.ts", src);
  EXPECT_TRUE(facts.syntax_ok);
  // A signature without a body gives a span but no name: ambient is missing here although it is
  // counted below. Methods give no name either, so load stands for its implementation alone.
  EXPECT_THAT(keys(facts.functions), ElementsAre("h", "load"));
  EXPECT_EQ(facts.functions["load"],
            span_of(src, "function load(a: any)", "}"));
  // Two overloads, the implementation, `declare function`, the abstract
  // method, the method overload, the method and the arrow function; the
  // interface's method signature is no function.
  EXPECT_EQ(facts.function_spans.size(), 8u);
  // Spans must arrive already sorted, with nothing left for the caller to order.
  std::vector<Span> expected = facts.function_spans;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(facts.function_spans, expected);
}

// The two lists run in parallel, one entry for each call in the order the scan reports them.
struct CalleeCase {
  std::string source;
  std::vector<Chain> chains;
  std::vector<bool> computed;
};

TEST(JsSyntax, CalleeChains) {
  // A chain holds the plain names from the start of the callee and stops at the first thing that
  // is none. A call on the result of another call gives one record for both, so a.b()() counts
  // once. An index anywhere along the callee, even among inner arguments as in foo(a[0]).bar(),
  // sets computed. Tagged templates, import() and a callee such as (0, fn) give no call.
  const std::vector<CalleeCase> cases = {
      {"app.get('/x', h);", {{"app", "get"}}, {false}},
      {"a?.b.c();", {{"a", "b", "c"}}, {false}},
      {"async function f() { (await db).x(); }", {{"await"}}, {false}},
      {"x[0].y();", {{"x"}}, {true}},
      {"new Foo();", {{"Foo"}}, {false}},
      {"new Foo;", {{"Foo"}}, {false}},
      {"foo(a[0]).bar();", {{"foo"}}, {true}},
      {"a.b()();", {{"a", "b"}}, {false}},
      {"!function () {}();", {{"function"}}, {false}},
      {"(0, fn)();", {}, {}},
      {"db\n  .user\n  ?.findMany();", {{"db", "user", "findMany"}}, {false}},
      {"sql`select 1`; tag.x`y`;", {}, {}},
      {"import('./lazy'); f();", {{"f"}}, {false}},
      {"a!.b();", {{"a", "b"}}, {false}},
  };
  for (const auto& c : cases) {
    // The "!" after a name is TypeScript syntax, so only the row that uses it is read as a.ts.
    const bool ts = c.source.find("!.") != std::string::npos;
    auto facts = scan_js_syntax(ts ? "a.ts" : "a.js", c.source);
    std::vector<Chain> chains;
    std::vector<bool> computed;
    for (const auto& call : facts.calls) {
      chains.push_back(call.callee);
      computed.push_back(call.computed);
    }
    EXPECT_EQ(chains, c.chains) << c.source;
    EXPECT_EQ(computed, c.computed) << c.source;
  }
}

TEST(JsSyntax, CallsKnowTheirEnclosingFunction) {
  std::string src =
      "top();\n"
      "function outer() {\n"
      "  inner();\n"
      "  const g = () => deep();\n"
      "}\n";
  auto facts = scan_js_syntax("a.js", src);
  ASSERT_EQ(facts.calls.size(), 3u);
  // A call at the top level has no enclosing function, which is told apart from a span by the
  // empty optional.
  EXPECT_FALSE(facts.calls[0].enclosing_function.has_value());
  EXPECT_EQ(facts.calls[1].enclosing_function,
            (Span{src.find("function outer"), src.rfind('}') + 1}));
  // The innermost function wins: deep() belongs to the arrow function and not to outer. An arrow
  // function without braces ends with its expression, before the semicolon.
  EXPECT_EQ(facts.calls[2].enclosing_function,
            span_of(src, "() => deep", "deep()"));
  EXPECT_EQ(facts.calls[2].offset, src.find("deep"));

  // A method's key and decorators lie outside its function.
  std::string cls =
      "function wrap() {\n"
      "  return class { @log() [key()]() { body(); } };\n"
      "}\n";
  auto in_class = scan_js_syntax("a.ts", cls);
  ASSERT_EQ(in_class.calls.size(), 3u);
  // The class lies inside wrap, so the decorator and the computed key run as part of wrap, and
  // only the call in the body belongs to the method.
  const Span wrap{0, cls.rfind('}') + 1};
  const Span method = span_of(cls, "() { body", "}");
  EXPECT_EQ(in_class.calls[0].callee, Chain{"log"});
  EXPECT_EQ(in_class.calls[0].enclosing_function, wrap);
  EXPECT_EQ(in_class.calls[1].callee, Chain{"key"});
  EXPECT_EQ(in_class.calls[1].enclosing_function, wrap);
  EXPECT_EQ(in_class.calls[2].enclosing_function, method);
}

TEST(JsSyntax, JsxIsAnErrorOnlyWhereTheExtensionForbidsIt) {
  std::string src = "const el = <div onClick={() => go()}>hi</div>;\nrun();";
  for (const char* name : {"a.js", "a.mjs", "a.cjs"}) {
    auto facts = scan_js_syntax(name, src);
    EXPECT_FALSE(facts.syntax_ok) << name;
    EXPECT_EQ(facts.calls.size(), 2u) << name;  // recovery keeps what it found
  }
  EXPECT_TRUE(scan_js_syntax("a.jsx", src).syntax_ok);
  EXPECT_TRUE(scan_js_syntax("a.tsx", src).syntax_ok);
  // TypeScript cannot hold JSX: the same text is an error, and generics are
  // no JSX.
  EXPECT_FALSE(scan_js_syntax("a.ts", src).syntax_ok);
  auto generic = scan_js_syntax(
      "a.ts", "const m = new Map<K, Array<() => V>>();\nif (a < b) f<T>(c);");
  EXPECT_TRUE(generic.syntax_ok);
  // The calls are new Map and f with its type argument. The comparison a < b must not be taken for
  // the start of type arguments.
  EXPECT_EQ(generic.calls.size(), 2u);
}

TEST(JsSyntax, SyntaxErrorsKeepWhatWasFound) {
  std::string src = "function ok() { call(); }\nconst = ;\nlater();";
  auto facts = scan_js_syntax("a.js", src);
  EXPECT_FALSE(facts.syntax_ok);
  EXPECT_THAT(keys(facts.functions), ElementsAre("ok"));
  // Only a lower bound, because whether later() is found depends on how the parser recovers from
  // the broken line.
  EXPECT_GE(facts.calls.size(), 1u);
}

TEST(JsSyntax, DeeplyNestedTreesDoNotExhaustTheStack) {
  // Visiting a tree 200,000 levels deep by recursion would overflow the stack, so the walk has to
  // keep its own list of pending nodes or follow links.
  const size_t depth = 200000;
  std::string src =
      "x = " + std::string(depth, '[') + "f()" + std::string(depth, ']') + ";";
  auto facts = scan_js_syntax("a.js", src);
  EXPECT_TRUE(facts.syntax_ok);
  ASSERT_EQ(facts.calls.size(), 1u);
  // Four bytes of "x = " and then one byte for each bracket.
  EXPECT_EQ(facts.calls[0].offset, 4 + depth);

  std::string arrows;
  for (size_t i = 0; i < 20000; ++i) arrows += "() => ";
  arrows += "g();";
  auto nested = scan_js_syntax("b.js", arrows);
  EXPECT_EQ(nested.function_spans.size(), 20000u);
  ASSERT_EQ(nested.calls.size(), 1u);
  // Each "() => " takes 6 bytes, so the innermost of the 20,000 arrows starts at 6 * 19999. Its
  // end leaves out the semicolon.
  EXPECT_EQ(nested.calls[0].enclosing_function,
            (Span{6 * 19999, arrows.size() - 1}));
}

// One source with the number of comments and functions and the chains it must yield. The name is
// part of the case since the same text can be valid under one extension and an error under
// another, as <br/> is.
struct OwnMarkCase {
  std::string name;
  std::string source;
  size_t comments;
  std::vector<Chain> chains;
  size_t functions;
  bool syntax_ok;
};

// Each fact sits in a subtree holding no other "(", "=>", "//", "/*", "<",
// "new" or "-->", so the walk must look into subtrees for these alone.
TEST(JsSyntax, FactsWhoseOnlyMarkIsTheirOwn) {
  // The walk skips a subtree that shows no mark of a fact. In these rows a single mark is all that
  // tells it to go in, so a mark missing from its list would lose exactly one fact. A "-->" at the
  // start of a line opens a comment in plain JavaScript.
  const std::vector<OwnMarkCase> cases = {
      {"a.js", "import { a /* note */, b } from 'x';", 1, {}, 0, true},
      {"a.js", "export default { k: new Foo };", 0, {{"Foo"}}, 0, true},
      {"a.js", "export default { k: x => y };", 0, {}, 1, true},
      {"a.ts", "export default { k: 1 } as T; // end", 1, {}, 0, true},
      {"a.js", "export default <br/>;", 0, {}, 0, false},
      {"a.jsx", "export default <br/>;", 0, {}, 0, true},
      {"a.js", "{\n--> note\n}", 1, {}, 0, true},
      {"a.ts", "export default { k: a / b < c, d: x => y };", 0, {}, 1, true},
      {"a.ts", "export const t: A<B> = { k: 1 / 2 }; /* c */", 1, {}, 0, true},
  };
  for (const auto& c : cases) {
    auto facts = scan_js_syntax(c.name, c.source);
    // Stops here if the list is absent, since the next line dereferences it.
    ASSERT_TRUE(facts.comment_spans) << c.source;
    EXPECT_EQ(facts.comment_spans->size(), c.comments) << c.source;
    std::vector<Chain> chains;
    for (const auto& call : facts.calls) chains.push_back(call.callee);
    EXPECT_EQ(chains, c.chains) << c.source;
    EXPECT_EQ(facts.function_spans.size(), c.functions) << c.source;
    EXPECT_EQ(facts.syntax_ok, c.syntax_ok) << c.source;
  }
}

// Has no field for the syntax verdict, because some sources are broken on purpose and only the
// facts around the error are compared.
struct SiblingCase {
  std::string source;
  size_t comments;
  std::vector<Chain> chains;
  size_t functions;
};

// Facts first, last and between siblings that hold nothing: the walk passes
// over such siblings, but never over a fact, in clean and broken code.
TEST(JsSyntax, FactsAmongSiblingsThatHoldNothing) {
  // Moving the fact to the front, the middle and the end catches a skip that goes one sibling too
  // far. Parentheses that call nothing are mixed in as well: "(l)" in template text and "(a)"
  // around an argument must give no call, while "(c)(d)" is one.
  const std::vector<SiblingCase> cases = {
      {"f(a, b, c); x; y; z;", 0, {{"f"}}, 0},
      {"a; b; c; d; e.g(1, 2, h);", 0, {{"e", "g"}}, 0},
      {"x = [1, 2, 3, 4]; // tail", 1, {}, 0},
      {"const o = { a: 1, b: 2, c: () => k(), d: 4, e: 5 };", 0, {{"k"}}, 1},
      {"x = { a: 1, b: [2, 3], c: [4, { d: new D }], e: 6 };", 0, {{"D"}}, 0},
      {"class A { x = 1; y = 2; m() { n(); } z = 3; }", 0, {{"n"}}, 1},
      {"let q = 1 2 3 4; a b c; r();", 0, {{"r"}}, 0},
      {"if (a) { b; c } else { d; e; /* c */ }", 1, {}, 0},
      {"x = `a ${b} c ${d(e)} f`;", 0, {{"d"}}, 0},
      {"x = (a, b); y = (c)(d); z = ((e) => 1);", 0, {{"c"}}, 1},
      {"f((a), (b) => c, (g.h)(i), (/* c */ j));", 1, {{"f"}, {"g", "h"}}, 1},
      {"a.b(c, d); e(f)(g); h?.(i); tag`${j(k)} (l)`;",
       0,
       {{"a", "b"}, {"e"}, {"h"}, {"j"}},
       0},
      {"tag`${j(k)} x`; new K(k);", 0, {{"j"}, {"K"}}, 0},
  };
  for (const auto& c : cases) {
    // Each source has to give the same facts under both grammars.
    for (const char* name : {"a.js", "a.ts"}) {
      auto facts = scan_js_syntax(name, c.source);
      ASSERT_TRUE(facts.comment_spans) << c.source;
      EXPECT_EQ(facts.comment_spans->size(), c.comments) << c.source;
      std::vector<Chain> chains;
      for (const auto& call : facts.calls) chains.push_back(call.callee);
      EXPECT_EQ(chains, c.chains) << name << ": " << c.source;
      EXPECT_EQ(facts.function_spans.size(), c.functions) << c.source;
    }
  }
}

// The text is searched for marks many bytes at a time: a mark (or the byte
// that makes it one) at every place in such a block, and in the last bytes
// of the text, is found all the same. Each source is read again behind 1 to
// 40 spaces, which move every fact by as many bytes and change nothing else.
TEST(JsSyntax, MarksAnywhereAreFound) {
  // Several rows hold near misses that must stay silent however they are aligned: "new" inside
  // renew, anew and news, "--" without ">", "==", and single slashes that divide.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a.js", "f(x); let k = y => y; const o = new O; /* c */ z(1)"},
      {"a.js", "x = a == b ? c : d; e = f--; g = h - -i; --> note\nj()"},
      {"a.js", "<!-- old\nr = /ab+c/.test(s); q = t / u / v; w = n; e(ne)"},
      {"a.jsx", "const v = <div onClick={() => go()}>{new Date()}</div>;"},
      {"a.js", "const v = <div>{x}</div>; m(n => n)"},
      {"a.ts", "type T = A<B>; const g = <T,>(t: T) => t; // end"},
      {"a.js", "renew(anew); news = 1; kind => 2"},
  };
  // Moves spans back by the padding. Nothing can be found inside the spaces, so each start is at
  // least as large as the padding and the unsigned subtraction cannot wrap.
  auto shifted = [](std::vector<Span> spans, size_t by) {
    for (Span& span : spans) {
      span.start -= by;
      span.end -= by;
    }
    return spans;
  };
  for (const auto& [name, source] : cases) {
    // The unpadded scan is the yardstick, so the table needs no expected values of its own.
    const JsSyntaxFacts plain = scan_js_syntax(name, source);
    for (size_t pad = 1; pad <= 40; ++pad) {
      const JsSyntaxFacts facts =
          scan_js_syntax(name, std::string(pad, ' ') + source);
      // Names the source and the padding in each failure inside this round, since the checks alone
      // would not tell which of the 40 shifts went wrong.
      SCOPED_TRACE(std::string(name) + " behind " + std::to_string(pad) +
                   " spaces: " + source);
      ASSERT_EQ(facts.calls.size(), plain.calls.size());
      for (size_t i = 0; i < facts.calls.size(); ++i) {
        EXPECT_EQ(facts.calls[i].callee, plain.calls[i].callee);
        EXPECT_EQ(facts.calls[i].offset - pad, plain.calls[i].offset);
      }
      EXPECT_EQ(shifted(facts.function_spans, pad), plain.function_spans);
      ASSERT_EQ(facts.comment_spans.has_value(),
                plain.comment_spans.has_value());
      if (plain.comment_spans) {
        EXPECT_EQ(shifted(*facts.comment_spans, pad), *plain.comment_spans);
        EXPECT_EQ(shifted(*facts.regex_spans, pad), *plain.regex_spans);
      }
      EXPECT_EQ(facts.syntax_ok, plain.syntax_ok);
    }
  }
}

// Comments come from the tree: "//" and "/*" in strings, templates, regular
// expressions and JSX text are no comments.
TEST(JsSyntax, CommentSpansAndCodeText) {
  const std::string src =
      "const a = '//x', b = \"/*y*/\", c = `// ${d /* in */}`;\n"
      "const r = /\\/\\//g; // app.get('/old', h)\n"
      "/* export async function DELETE() {}\n"
      "   \u00e9 */ const el = <p>// text</p>;\n"
      "<!-- html\n";
  // Read as JSX because the text holds an element. The "// text" between its tags is content and
  // must not become a comment.
  auto facts = scan_js_syntax("a.jsx", src);
  ASSERT_TRUE(facts.comment_spans);
  // A line comment ends before its newline, and "<!--" opens one just as "//" does.
  EXPECT_THAT(*facts.comment_spans, ElementsAre(span_of(src, "/* in", "*/"),
                                                span_of(src, "// app", "h)"),
                                                span_of(src, "/* export", "*/"),
                                                span_of(src, "<!--", "html")));

  JsModule module;
  module.source = src;
  // Without a comment list the text must come back untouched, since guessing at comments could
  // blank out strings.
  EXPECT_EQ(js_code_text(module), src) << "comments unknown: unchanged";
  module.comment_spans = facts.comment_spans;
  const std::string code = js_code_text(module);
  // Comments are overwritten and not cut out, so every offset into the source stays valid for the
  // code text as well. The newline inside the block comment survives too, which keeps line numbers
  // right.
  ASSERT_EQ(code.size(), src.size());
  EXPECT_EQ(std::count(code.begin(), code.end(), '\n'), 5);
  EXPECT_EQ(code.find("app.get"), std::string::npos);
  EXPECT_EQ(code.find("DELETE"), std::string::npos);
  EXPECT_EQ(code.find("in */"), std::string::npos);
  EXPECT_NE(code.find("'//x'"), std::string::npos);
  EXPECT_NE(code.find("// text"), std::string::npos);
  // The nine blanks are three spaces, two bytes for "é", a space, the two bytes of the comment's
  // end and the space after it. Blanking per character would give eight.
  EXPECT_NE(code.find("\n         const el"), std::string::npos);  // bytes kept
}

TEST(JsModuleReader, ColumnsCountCharacters) {
  testing::TempTree tree;
  auto path =
      tree.write("a.js", "let x;\nconst é = f(); g();\n  h();\né = k()\n");
  ModuleResolver resolver(tree.root());
  auto module = read_js_module(tree.root(), path, resolver);
  ASSERT_TRUE(module.has_value());
  ASSERT_EQ(module->calls.size(), 4u);
  EXPECT_EQ(module->calls[0].line, 2u);
  EXPECT_EQ(module->calls[0].column, 11u);  // "const é = " is 10 characters
  // Five characters after f, for "f(); ". Counted in bytes both columns on this line would be one
  // higher.
  EXPECT_EQ(module->calls[1].column, 16u);
  EXPECT_EQ(module->calls[2].line, 3u);
  EXPECT_EQ(module->calls[2].column, 3u);
  EXPECT_EQ(module->calls[3].line, 4u);
  EXPECT_EQ(module->calls[3].column, 5u);  // "é" is one character, two bytes
  EXPECT_EQ(module->display_path, "a.js");
  EXPECT_EQ(module->path, path);
}

TEST(JsModuleReader, SourceBudgetAndReadErrors) {
  testing::TempTree tree;
  ModuleResolver resolver(tree.root());
  // The budget is inclusive: a file of exactly kJsSourceBudget bytes is read whole, and one more
  // byte turns it into a warning.
  auto at_limit = tree.write("big/at.js", std::string(kJsSourceBudget, ' '));
  auto over = tree.write("big/over.js", std::string(kJsSourceBudget + 1, ' '));
  auto bad = tree.write("bad.js", "const a = '\xff';");

  auto read_at = read_js_module(tree.root(), at_limit, resolver);
  ASSERT_TRUE(read_at.has_value());
  EXPECT_EQ(read_at->source.size(), kJsSourceBudget);

  auto read_over = read_js_module(tree.root(), over, resolver);
  ASSERT_FALSE(read_over.has_value());
  EXPECT_EQ(read_over.error().code, "source-budget");
  EXPECT_EQ(read_over.error().message,
            "Skipped big/over.js: source exceeds the 8 MiB budget");
  EXPECT_EQ(read_over.error().severity, Severity::Warning);
  // The diagnostic concerns the file as a whole, so it carries no position; the path is in the
  // message.
  EXPECT_FALSE(read_over.error().source.has_value());

  auto read_bad = read_js_module(tree.root(), bad, resolver);
  ASSERT_FALSE(read_bad.has_value());
  EXPECT_EQ(read_bad.error().code, "source-read");
  EXPECT_EQ(read_bad.error().message,
            "Could not read bad.js: stream did not contain valid UTF-8");

  auto missing =
      read_js_module(tree.root(), tree.root() / "missing.js", resolver);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, "source-read");
  // Only the start is compared, as the rest of the message is the reason for the failed read.
  EXPECT_THAT(missing.error().message,
              ::testing::StartsWith("Could not read missing.js: "));
}

TEST(JsModuleReader, FileOutsideTheRootKeepsItsFullPath) {
  testing::TempTree tree;
  auto path = tree.write(tree.outside() / "x.js", "f();");
  ModuleResolver resolver(tree.root());
  auto module = read_js_module(tree.root(), path, resolver);
  ASSERT_TRUE(module.has_value());
  // No path relative to the root describes this file, so the full path is shown. Being outside is
  // no error here and the module is read as usual.
  EXPECT_EQ(module->display_path, path.string());
}

}  // namespace
}  // namespace railvane
