#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analyzers/python/def_block.h"
#include "analyzers/python/index.h"

namespace railvane {
namespace {

// The block's text, or "<none>". The one-pass index of def lines finds the
// same definition.
std::string block(std::string_view source, std::string_view name) {
  auto span = find_python_def_block(source, name);
  const auto lines = python_def_lines(source);
  const auto line = lines.find(name);
  if (!span) {
    EXPECT_EQ(line, lines.end()) << name;
    return "<none>";
  }
  EXPECT_NE(line, lines.end()) << name;
  if (line != lines.end()) {
    EXPECT_EQ(line->second, span->start) << name;
  }
  EXPECT_EQ(def_block_at(source, span->start),
            source.substr(span->start, span->end - span->start));
  return std::string(source.substr(span->start, span->end - span->start));
}

TEST(PyDefBlock, BlocksByIndentation) {
  struct Case {
    std::string source;
    const char* name;
    std::string expected;
  };
  const std::string body = "def f(a):\n    x = a\n\n# note\n    return x\n";
  const Case cases[] = {
      // Blank lines and comments at any indentation stay inside.
      {body + "y = 2\n", "f", body},
      {"import os\n" + body + "def g():\n    pass\n", "f", body},
      // The body ends at the first line not indented deeper.
      {"class A:\n    def f(self):\n        a()\n\n    def g(self):\n"
       "        b()\n",
       "f", "    def f(self):\n        a()\n\n"},
      // The first of two definitions.
      {"class A:\n  def run(self):\n    one()\nclass B:\n  def run(self):\n"
       "    two()\n",
       "run", "  def run(self):\n    one()\n"},
      // A parameter list over several lines belongs to the header, also
      // where it closes at the def's own indentation.
      {"def f(\n    a,\n):\n    return a\nz()\n", "f",
       "def f(\n    a,\n):\n    return a\n"},
      // Last line, no line feed.
      {"x = 1\ndef last(): return 1", "last", "def last(): return 1"},
      {"async def handler(req):\n    await go()\nz = 1\n", "handler",
       "async def handler(req):\n    await go()\n"},
      {"def f():\r\n    a()\r\n\r\nb()\r\n", "f",
       "def f():\r\n    a()\r\n\r\n"},
      // Indentation counts characters: one ideographic space (three bytes)
      // is one level, less than the def line's two blanks.
      {"  def f():\n   a()\n\xE3\x80\x80\xE3\x80\x80z()\n", "f",
       "  def f():\n   a()\n"},
      {"  def f():\n\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80"
       "a()\nz()\n",
       "f",
       "  def f():\n\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80"
       "a()\n"},
      // Lines inside a string that opened in the block stay inside, even
      // from column 0 (a backslash continues a one-quote string); a quote in
      // a comment opens nothing, and a triple quote that never closes leaves
      // the lines after it as they are.
      {"def f():\n    q = text(\"\"\"\nSELECT 1 # no\n\"\"\")\n    run(q)\n"
       "z()\n",
       "f",
       "def f():\n    q = text(\"\"\"\nSELECT 1 # no\n\"\"\")\n    run(q)\n"},
      {"def f():\n    '''Doc.\n\nSee it.\n    '''\n    a('x\\\n')\nz()\n", "f",
       "def f():\n    '''Doc.\n\nSee it.\n    '''\n    a('x\\\n')\n"},
      {"def f():\n    a()  # it's\nz = '''\n", "f",
       "def f():\n    a()  # it's\n"},
      {"def f():\n    a = '''\nz()\n", "f", "def f():\n    a = '''\n"},
      {"def fx():\n    pass\n", "f", "<none>"},
      {"# def f():\n", "f", "<none>"},
      {"def f():\n", "a.b", "<none>"},
      {"def f():\n", "a-b", "<none>"},
      {"def f():\n", "", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(block(c.source, c.name), c.expected);
  }
}

// Black writes long signatures one parameter a line and closes them at the
// def's own indentation; the body after the closing line is the block's.
TEST(PyDefBlock, MultiLineSignatures) {
  struct Case {
    const char* why;
    std::string source;
    std::string expected;  // block of `f`
  };
  const std::string body = "    return db.get(a)\n";
  const Case cases[] = {
      {"annotated return",
       "def f(\n    a: int,\n    b: str = \"x\",\n) -> dict[str, int]:\n" +
           body + "z = 1\n",
       "def f(\n    a: int,\n    b: str = \"x\",\n) -> dict[str, int]:\n" +
           body},
      {"async, nested brackets and a comment with a quote",
       "    async def f(\n        a=Depends(g),  # the caller's id\n"
       "        b: list[int] = [1, (2)],\n    ):\n        go()\n    x()\n",
       "    async def f(\n        a=Depends(g),  # the caller's id\n"
       "        b: list[int] = [1, (2)],\n    ):\n        go()\n"},
      {"brackets and line feeds inside strings",
       "def f(\n    a=\")\",\n    b='''\n)\nx\n''',\n):\n" + body + "y()\n",
       "def f(\n    a=\")\",\n    b='''\n)\nx\n''',\n):\n" + body},
      {"closing line without a final line feed",
       "def f(\n    a,\n):", "def f(\n    a,\n):"},
      {"blank and comment lines after the header",
       "def f(\n    a,\n):\n\n# note\n" + body + "y()\n",
       "def f(\n    a,\n):\n\n# note\n" + body},
      // An unclosed list keeps the plain rule: the code after it is not
      // taken in.
      {"unclosed list", "def f(\nx = 1\ny = (2)\n", "def f(\n"},
      {"unclosed list to the end", "def f(\n    a,\n", "def f(\n    a,\n"},
      {"unclosed triple quote", "def f(\n    a='''\n):\n  b\n",
       "def f(\n    a='''\n"},
      {"one-line signature", "def f(a):\n" + body + "z = (\n)\n",
       "def f(a):\n" + body},
      {"return annotation over lines",
       "def f(\n    a,\n) -> Dict[\n    str, int\n]:\n" + body + "y()\n",
       "def f(\n    a,\n) -> Dict[\n    str, int\n]:\n" + body},
      {"return annotation closing at the def's indentation, one-line list",
       "def f(a) -> Tuple[\n    int,\n]:\n" + body + "y()\n",
       "def f(a) -> Tuple[\n    int,\n]:\n" + body},
      {"a default's bracket continued at column 0",
       "def f(a=[\n1, 2\n]):\n" + body + "y()\n",
       "def f(a=[\n1, 2\n]):\n" + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(block(c.source, "f"), c.expected);
  }
}

// The def-line lookup that the FastAPI scan uses extends the header alike.
TEST(PyDefBlock, BlockAtExtendsTheHeader) {
  const std::string source =
      "@app.get('/')\n"
      "def handler(\n"
      "    user=Depends(get_user),\n"
      "):\n"
      "    # comment\n"
      "\n"
      "# column-0 comment\n"
      "    return db(Depends(x))\n"
      "x = 1\n";
  const size_t def = source.find("def");
  EXPECT_EQ(def_block_at(source, def),
            source.substr(def, source.find("x = 1") - def));
  const std::string last = "@app.get('/')\ndef tail(a)";
  EXPECT_EQ(def_block_at(last, last.rfind('d')), "def tail(a)");
  EXPECT_EQ(def_block_at("def f(\nx = 1\n", 0), "def f(\n");
}

TEST(PyDefBlock, BlockAtAnyOffsetOfTheDefLine) {
  const std::string src = "x = 1\n    def f():\n        a()\n    b()\n";
  const size_t def = src.find("def");
  EXPECT_EQ(def_block_at(src, def), "    def f():\n        a()\n");
  EXPECT_EQ(def_block_at(src, src.find("f():")), def_block_at(src, def));
  EXPECT_EQ(def_block_at(src, src.size()), "");
  EXPECT_EQ(def_block_at(src, src.size() + 1), std::nullopt);
  EXPECT_EQ(def_block_at("def f():\n  a\n", 0), "def f():\n  a\n");
}

// The def lines read once answer as the one-off readers do, at every
// offset: def lines, lines inside a block, a name defined twice, past the
// end.
TEST(PyDefBlock, RememberedLinesMatchOneOffReads) {
  const std::string src =
      "import x\n"
      "def first(a,\n"
      "          b):\n"
      "    return a\n"
      "class C:\n"
      "    async def method(self):\n"
      "        def inner():\n"
      "            pass\n"
      "        return inner\n"
      "def first():\n"
      "    pass\n"
      "y = first()\n";
  const PyDefLines lines(src);
  EXPECT_EQ(lines.first(), python_def_lines(src));
  for (size_t offset = 0; offset <= src.size() + 1; ++offset) {
    // Twice: the second answer is the remembered one.
    for (int round = 0; round < 2; ++round) {
      const std::optional<Span> span = lines.block_at(src, offset);
      const std::optional<std::string_view> text = def_block_at(src, offset);
      ASSERT_EQ(span.has_value(), text.has_value()) << offset;
      if (!span) continue;
      EXPECT_EQ(std::string_view(src).substr(span->start, span->width()), *text)
          << offset;
    }
  }
}

}  // namespace
}  // namespace railvane
