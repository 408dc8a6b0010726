#include "analyzers/python/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Chain = CalleeChain;

// The span from the first `from` to the end of the first `to` after it.
Span span_of(std::string_view text, std::string_view from,
             std::string_view to_inclusive) {
  const size_t start = text.find(from);
  const size_t end = text.find(to_inclusive, start) + to_inclusive.size();
  return {start, end};
}

struct CallCase {
  const char* source;
  std::vector<Chain> callees;  // in call order
  std::vector<bool> computed;
};

TEST(PySyntax, CalleeChains) {
  const CallCase cases[] = {
      {"\", \".join(x)\n", {{"join"}}, {false}},
      {"(lambda: 0)()\n", {}, {}},
      {"make()()\n", {{"make"}}, {false}},
      {"items[0].save()\n", {{"items", "save"}}, {true}},
      // Same start: the outer call first.
      {"a.b().c()\n", {{"a", "b", "c"}, {"a", "b"}}, {false, false}},
      {"f(g(x))\n", {{"f"}, {"g"}}, {false, false}},
      {"(client).get(url)\n", {{"client", "get"}}, {false}},
      {"await session.db.query(1)\n", {{"session", "db", "query"}}, {false}},
      {"x = obj.method(1).other\n", {{"obj", "method"}}, {false}},
      {"m[k]()\n", {{"m"}}, {true}},
      // Calls inside interpolations; none in plain strings or imports.
      {"x = f'{load()}' + 'a(b)' + \"{c()}\"\nimport d\n", {{"load"}}, {false}},
      // Many arguments, in source order.
      {"f(a(), b(), c(), d(), e(), g(), h())\n",
       {{"f"}, {"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"g"}, {"h"}},
       std::vector<bool>(8, false)},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.source);
    auto facts = scan_py_syntax(c.source);
    EXPECT_TRUE(facts.syntax_ok);
    std::vector<Chain> callees;
    std::vector<bool> computed;
    for (const CallSite& call : facts.calls) {
      callees.push_back(call.callee);
      computed.push_back(call.computed);
    }
    EXPECT_EQ(callees, c.callees);
    EXPECT_EQ(computed, c.computed);
  }
}

TEST(PySyntax, ChainCutAtSixtyFourLevels) {
  // Attribute levels: 70 deep, read to the 64th and marked computed.
  std::string src = "a";
  for (int i = 0; i < 70; ++i) src += ".m";
  src += "()\n";
  auto facts = scan_py_syntax(src);
  ASSERT_EQ(facts.calls.size(), 1u);
  EXPECT_TRUE(facts.calls[0].computed);
  EXPECT_EQ(facts.calls[0].callee.size(), 64u);
  EXPECT_EQ(facts.calls[0].callee.back(), "m");
}

TEST(PySyntax, FunctionSpansAndEnclosingFunctions) {
  const std::string src =
      "@app.get('/x')\n"
      "async def handler():\n"
      "    key = lambda item: item.key()\n"
      "    return load()\n"
      "class Repo:\n"
      "    def find(self):\n"
      "        return self.db.get()\n"
      "top()\n";
  auto facts = scan_py_syntax(src);
  EXPECT_TRUE(facts.syntax_ok);
  const Span handler = span_of(src, "async def", "load()");
  const Span lambda = span_of(src, "lambda", "key()");
  const Span find = span_of(src, "def find", "get()");
  EXPECT_THAT(facts.function_spans, ElementsAre(handler, lambda, find));

  ASSERT_EQ(facts.calls.size(), 5u);
  // The decorator lies outside its function.
  EXPECT_EQ(facts.calls[0].callee, (Chain{"app", "get"}));
  EXPECT_EQ(facts.calls[0].enclosing_function, std::nullopt);
  EXPECT_EQ(facts.calls[1].callee, (Chain{"item", "key"}));
  EXPECT_EQ(facts.calls[1].enclosing_function, lambda);
  EXPECT_EQ(facts.calls[2].callee, Chain{"load"});
  EXPECT_EQ(facts.calls[2].enclosing_function, handler);
  EXPECT_EQ(facts.calls[3].enclosing_function, find);
  EXPECT_EQ(facts.calls[4].callee, Chain{"top"});
  EXPECT_EQ(facts.calls[4].enclosing_function, std::nullopt);
  // Lines and byte columns of the callee's start.
  EXPECT_EQ(facts.calls[2].line, 4u);
  EXPECT_EQ(facts.calls[2].column, 12u);
  EXPECT_EQ(facts.calls[2].offset, src.find("load()"));
}

TEST(PySyntax, ColumnsCountBytes) {
  auto facts = scan_py_syntax("x = \"\xC3\xA9\xC3\xA9\"; f()\n");
  ASSERT_EQ(facts.calls.size(), 1u);
  EXPECT_EQ(facts.calls[0].line, 1u);
  EXPECT_EQ(facts.calls[0].column, 13u);  // 10 characters, 12 bytes before
}

TEST(PySyntax, SyntaxErrorsKeepWhatTheTreeHolds) {
  auto facts = scan_py_syntax("def f():\n    x = = 1\n    g(1)\n");
  EXPECT_FALSE(facts.syntax_ok);
  ASSERT_EQ(facts.calls.size(), 1u);
  EXPECT_EQ(facts.calls[0].callee, Chain{"g"});
}

// `levels` parentheses around a call: the call node lies levels + 2 below
// the root (module, expression statement, the parentheses), its children
// one further.
std::string nested_call(int levels) {
  return std::string(levels, '(') + "f()" + std::string(levels, ')') +
         "\ng()\n";
}

TEST(PySyntax, DepthLimitSkipsNodesBelowLevel128) {
  {
    // Deepest node at level 128: everything walked.
    auto facts = scan_py_syntax(nested_call(124));
    EXPECT_FALSE(facts.depth_limited);
    EXPECT_EQ(facts.calls.size(), 2u);
  }
  {
    // Level 129 reached: the parts of the call there are skipped, the call
    // itself (level 127) still seen.
    auto facts = scan_py_syntax(nested_call(125));
    EXPECT_TRUE(facts.depth_limited);
    EXPECT_EQ(facts.calls.size(), 2u);
  }
  {
    // The call itself at level 129: skipped; the shallow one stays.
    auto facts = scan_py_syntax(nested_call(127));
    EXPECT_TRUE(facts.depth_limited);
    ASSERT_EQ(facts.calls.size(), 1u);
    EXPECT_EQ(facts.calls[0].callee, Chain{"g"});
  }
  {
    // Far deeper than a recursive walk would take; an unclosed one too.
    auto facts = scan_py_syntax("x = " + std::string(20000, '[') +
                                std::string(20000, ']') + "\n");
    EXPECT_TRUE(facts.depth_limited);
    EXPECT_TRUE(facts.syntax_ok);
    EXPECT_FALSE(scan_py_syntax(std::string(100000, '[')).syntax_ok);
  }
}

// The walk passes over the nodes whose text holds no "(", "#", quote,
// "lambda" or "import", and enters the others only from the child that
// holds the first of them to the one that holds the last: every function,
// import, string, comment and call is still found, however far into a
// statement it stands; nested brackets near the depth limit are marked as
// before.
TEST(PySyntax, NodesWithoutMarksKeepWhatTheyHold) {
  struct Case {
    std::string source;
    size_t functions, imports, inert, calls;
  };
  const Case cases[] = {
      {"x = lambda: 0\n", 1, 0, 0, 0},
      {"if a: import os\n", 0, 1, 0, 0},
      {"if a: from b import c\n", 0, 1, 0, 0},
      {"y = b.c  # note\n", 0, 0, 1, 0},
      {"z = [a, 'q']\n", 0, 0, 1, 0},
      {"w = a.b.c[d](e)\n", 0, 0, 0, 1},
      {"v: List[int] = a.b + c - d\n", 0, 0, 0, 0},
      // Marks far into long statements and blocks.
      {"total = first.value + second.value + third.value + g(1)\n", 0, 0, 0, 1},
      {"items = [alpha, beta, gamma, delta, epsilon, zeta, eta, 'q']\n", 0, 0,
       1, 0},
      {"result = alpha.beta.gamma + delta.epsilon  # the last note\n", 0, 0, 1,
       0},
      {"handler = first_choice or second_choice or (lambda x: x)\n", 1, 0, 0,
       0},
      {"if alpha and beta and gamma and delta:\n    import os\n", 0, 1, 0, 0},
      {"class A:\n    a: int = 0\n    b: str = ''\n    def f(self): pass\n", 1,
       0, 1, 0},
      {"def f():\n    x = 1\n    y = x + 2\n    return g(y)\n", 1, 0, 0, 1},
      {"x = f'{a.b}-{g(c)}'\n", 0, 0, 1, 1},
      // Words that only look like marks.
      {"important = lambda_value + imports\n", 0, 0, 0, 0},
      // A syntax error: every child is read.
      {"x = = g(1)\ny = h(2)\n", 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const PySyntaxFacts facts = scan_py_syntax(c.source);
    EXPECT_EQ(facts.syntax_ok, c.source.find("= =") == std::string::npos);
    EXPECT_EQ(facts.function_spans.size(), c.functions);
    EXPECT_EQ(facts.imports.size(), c.imports);
    EXPECT_EQ(facts.inert_spans.size(), c.inert);
    EXPECT_EQ(facts.calls.size(), c.calls);
  }
  // The innermost list lies at level k + 2 and has children: marked from
  // k = 126 on.
  for (const int k : {100, 125, 126, 140}) {
    const PySyntaxFacts facts = scan_py_syntax("x = " + std::string(k, '[') +
                                               std::string(k, ']') + "\n");
    EXPECT_EQ(facts.depth_limited, k >= 126) << k;
  }
}

class PyReader : public ::testing::Test {
 protected:
  PyModule read(const fs::path& relative, std::string_view source) {
    const fs::path path = tree.write(relative, source);
    auto result = read_py_module(tree.root(), path, resolver);
    EXPECT_TRUE(result.has_value());
    return std::move(result).value();
  }

  testing::TempTree tree;
  PyModuleResolver resolver{tree.root()};
};

struct ImportRow {
  std::string specifier;
  std::string imported;
  std::string local;
  uint32_t line;
};

std::vector<ImportRow> rows(const PyModule& module) {
  std::vector<ImportRow> out;
  for (const ImportRecord& r : module.imports) {
    EXPECT_EQ(r.bindings.size(), 1u);
    EXPECT_EQ(r.local_names, std::vector<std::string>{r.bindings[0].local});
    out.push_back(
        {r.specifier, r.bindings[0].imported, r.bindings[0].local, r.line});
  }
  return out;
}

bool operator==(const ImportRow& a, const ImportRow& b) {
  return a.specifier == b.specifier && a.imported == b.imported &&
         a.local == b.local && a.line == b.line;
}

void PrintTo(const ImportRow& r, std::ostream* os) {
  *os << "{" << r.specifier << ", " << r.imported << ", " << r.local << ", "
      << r.line << "}";
}

TEST_F(PyReader, ImportRecords) {
  struct Case {
    const char* source;
    std::vector<ImportRow> rows;
  };
  const Case cases[] = {
      // `import a.b` binds `a`, as Python does.
      {"import os.path\n", {{"os.path", "*", "os", 1}}},
      {"import a.b as c, e  # two\n",
       {{"a.b", "*", "c", 1}, {"e", "*", "e", 1}}},
      {"import a,\n", {{"a", "*", "a", 1}}},
      {"from ..pkg.mod import x as y, z\n",
       {{"pkg.mod", "x", "y", 1}, {"pkg.mod", "z", "z", 1}}},
      {"from x import (a, b)\n", {{"x", "a", "a", 1}, {"x", "b", "b", 1}}},
      // Every name of a parenthesised import, comments and trailing commas
      // skipped.
      {"from x import (\n    a,  # first\n    b as c,\n)\n",
       {{"x", "a", "a", 1}, {"x", "b", "c", 1}}},
      {"try:\n    from .y import (\n        z\n    )\nexcept Exception:\n"
       "    pass\n",
       {{"y", "z", "z", 2}}},
      // A cut statement still gives what the text shows.
      {"from x import (a,\n", {{"x", "a", "a", 1}}},
      {"from x import *\n", {{"x", "*", "*", 1}}},
      {"from . import thing\n", {{"", "thing", "thing", 1}}},
      // Blank lines above a statement are not its line; nor is the line of
      // an indented statement anything but its own.
      {"\n\n\nfrom x import y\n", {{"x", "y", "y", 4}}},
      {"x = 1\n\n   \n  import json\n", {{"json", "*", "json", 4}}},
      {"def f():\n\n\n    import b, a\n",
       {{"a", "*", "a", 4}, {"b", "*", "b", 4}}},
      // Line, then specifier.
      {"import z\nfrom b import c\nimport a\n",
       {{"z", "*", "z", 1}, {"b", "c", "c", 2}, {"a", "*", "a", 3}}},
      {"print('import nothing')\n", {}},
      // White space is Unicode White_Space, and line feeds count as white
      // space between the words; the names are never a comment.
      {"from\u3000x\u3000import\u3000y\n", {{"x", "y", "y", 1}}},
      {"from x import\n  y\n", {{"x", "y", "y", 1}}},
      {"import\n\nos\n", {{"os", "*", "os", 1}}},
      {"import  # nothing\n", {{"", "*", "", 1}}},
      {"import\u3000#\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(rows(read("pkg/mod.py", c.source)), c.rows);
  }
}

TEST_F(PyReader, ResolvedImportsAndModuleBindings) {
  tree.write("services/__init__.py", "def helper():\n    pass\n");
  const fs::path user_service =
      tree.write("services/user_service.py", "def load():\n    pass\n");
  const fs::path views = tree.write("app/views.py", "");
  PyModule m = read("app/main.py",
                    "from services import user_service\n"
                    "from services import helper\n"
                    "from services import user_service as us\n"
                    "from . import views\n"
                    "import services.user_service as svc\n"
                    "import requests\n");
  ASSERT_EQ(m.imports.size(), 6u);
  const fs::path init = tree.root() / "services/__init__.py";
  // A name that is a module binds the module, like a plain import.
  EXPECT_EQ(m.imports[0].bindings[0], (ImportBinding{"*", "user_service"}));
  EXPECT_EQ(m.imports[0].specifier, "services");
  EXPECT_EQ(m.imports[0].resolved, user_service);
  EXPECT_EQ(m.imports[1].bindings[0], (ImportBinding{"helper", "helper"}));
  EXPECT_EQ(m.imports[1].resolved, init);
  EXPECT_EQ(m.imports[2].bindings[0], (ImportBinding{"*", "us"}));
  EXPECT_EQ(m.imports[2].resolved, user_service);
  EXPECT_EQ(m.imports[3].bindings[0], (ImportBinding{"*", "views"}));
  EXPECT_EQ(m.imports[3].resolved, views);
  EXPECT_EQ(m.imports[4].bindings[0], (ImportBinding{"*", "svc"}));
  EXPECT_EQ(m.imports[4].resolved, user_service);
  EXPECT_EQ(m.imports[5].resolved, std::nullopt);
}

TEST_F(PyReader, Aliases) {
  const std::string src =
      "db = get_db()\n"
      "def outer():\n"
      "    client = http.Client(1)\n"
      "    def inner():\n"
      "        repo = Repo()\n"
      "        return repo\n"
      "    return inner\n"
      "x = y\n"
      "value = other.attr\n";
  PyModule m = read("a.py", src);
  ASSERT_EQ(m.aliases.size(), 4u);
  const Span outer = span_of(src, "def outer", "return inner");
  const Span inner = span_of(src, "def inner", "return repo");
  // By name, as the tracer looks them up.
  EXPECT_EQ(m.aliases[0].local, "client");
  EXPECT_EQ(m.aliases[0].target, "http");
  EXPECT_EQ(m.aliases[0].offset, src.find("    client"));
  EXPECT_EQ(m.aliases[0].enclosing_function, outer);
  EXPECT_EQ(m.aliases[1].local, "db");
  EXPECT_EQ(m.aliases[1].target, "get_db");
  EXPECT_EQ(m.aliases[1].offset, 0u);
  EXPECT_EQ(m.aliases[1].enclosing_function, std::nullopt);
  EXPECT_EQ(m.aliases[2].local, "repo");
  EXPECT_EQ(m.aliases[2].enclosing_function, inner);
  EXPECT_EQ(m.aliases[3].local, "value");
  EXPECT_EQ(m.aliases[3].enclosing_function, std::nullopt);
}

TEST_F(PyReader, AliasesAcrossWhiteSpace) {
  PyModule m = read("a.py",
                    "x\u3000=\u3000y(1)\n"
                    "a =\n  b.c\n"
                    "1x = y()\n"
                    "z == w()\n"
                    "\u00e9 = f()\n"
                    "  q\t= r .s\n"
                    "k = 1\n"
                    "p = s [0](x)\n"
                    "t = u\u00e9v(w)\n"
                    "g = \n\n  h\u3000\n(1)\n");
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const AliasRecord& a : m.aliases) pairs.emplace_back(a.local, a.target);
  // By name.
  EXPECT_THAT(pairs,
              ElementsAre(std::pair<std::string, std::string>{"a", "b"},
                          std::pair<std::string, std::string>{"g", "h"},
                          std::pair<std::string, std::string>{"q", "r"},
                          std::pair<std::string, std::string>{"t", "u\u00e9v"},
                          std::pair<std::string, std::string>{"x", "y"}));
}

TEST_F(PyReader, ModuleFields) {
  PyModule m = read("pkg/a.py", "import os\nos.getcwd()\n");
  EXPECT_EQ(m.path, tree.root() / "pkg/a.py");
  EXPECT_EQ(m.display_path, "pkg/a.py");
  EXPECT_TRUE(m.syntax_ok);
  EXPECT_FALSE(m.depth_limited);
  ASSERT_EQ(m.calls.size(), 1u);
  EXPECT_EQ(m.calls[0].line, 2u);

  PyModule broken = read("b.py", "def f(\n");
  EXPECT_FALSE(broken.syntax_ok);
}

// Files as Python reads them: a declared latin-1 or cp1252 coding is
// decoded, and a carriage return alone ends a line.
TEST_F(PyReader, CodingsAndCarriageReturns) {
  struct Case {
    const char* why;
    std::string bytes;
    std::string source;  // as stored
  };
  const Case cases[] = {
      {"latin-1", "# -*- coding: latin-1 -*-\nx = 'caf\xe9'\n",
       "# -*- coding: latin-1 -*-\nx = 'caf\u00e9'\n"},
      {"iso-8859-1 on the second line",
       "#!/usr/bin/env python\n# vim: set fileencoding=ISO-8859-1 :\n"
       "x = '\xb5'\n",
       "#!/usr/bin/env python\n# vim: set fileencoding=ISO-8859-1 :\n"
       "x = '\u00b5'\n"},
      {"cp1252", "# coding=cp1252\nx = '\x80\x96'\n",
       "# coding=cp1252\nx = '\u20ac\u2013'\n"},
      {"utf-8 declared", "# coding: utf-8\nx = '\u00e9'\n",
       "# coding: utf-8\nx = '\u00e9'\n"},
      {"carriage returns alone and with line feeds",
       "import os\rx = 1\r\ny = 2\r", "import os\nx = 1\r\ny = 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(read("m.py", c.bytes).source, c.source);
  }
  // Lines count from the carriage returns.
  PyModule m = read("cr.py", "from a import b\r\rimport c\rc.go()\r");
  EXPECT_EQ(rows(m),
            (std::vector<ImportRow>{{"a", "b", "b", 1}, {"c", "*", "c", 3}}));
  ASSERT_EQ(m.calls.size(), 1u);
  EXPECT_EQ(m.calls[0].line, 4u);
}

TEST_F(PyReader, UnreadableFilesGiveWarnings) {
  struct Case {
    std::string name;
    std::string content;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"bad.py", "x = '\xff'\n", "source-read",
       "Could not read bad.py: stream did not contain valid UTF-8"},
      {"big.py", std::string(kPySourceBudget + 1, '#'), "source-budget",
       "Skipped big.py: source exceeds the 8 MiB budget"},
      // A coding on the third line is no declaration.
      {"late.py", "\n\n# -*- coding: latin-1 -*-\nx = '\xe9'\n", "source-read",
       "Could not read late.py: stream did not contain valid UTF-8"},
      // Decoded, a latin-1 file of high bytes doubles past the budget.
      {"wide.py",
       "# coding: latin-1\n" + std::string(kPySourceBudget - 18, '\xe9'),
       "source-budget", "Skipped wide.py: source exceeds the 8 MiB budget"},
  };
  for (const Case& c : cases) {
    const fs::path path = tree.write(c.name, c.content);
    auto result = read_py_module(tree.root(), path, resolver);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().severity, Severity::Warning);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().source, std::nullopt);
  }
  // Exactly the budget is read.
  std::string full(kPySourceBudget, '#');
  full.back() = '\n';
  EXPECT_TRUE(read("full.py", full).syntax_ok);
}

}  // namespace
}  // namespace railvane
