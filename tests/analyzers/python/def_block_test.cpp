#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analyzers/python/index.h"

namespace railvane {
namespace {

// The block's text, or "<none>".
std::string block(std::string_view source, std::string_view name) {
  auto span = find_python_def_block(source, name);
  if (!span) return "<none>";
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
      // A closing parenthesis at the def's own indentation ends the block.
      {"def f(\n    a,\n):\n    return a\n", "f", "def f(\n    a,\n"},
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

TEST(PyDefBlock, BlockAtAnyOffsetOfTheDefLine) {
  const std::string src = "x = 1\n    def f():\n        a()\n    b()\n";
  const size_t def = src.find("def");
  EXPECT_EQ(def_block_at(src, def), "    def f():\n        a()\n");
  EXPECT_EQ(def_block_at(src, src.find("f():")), def_block_at(src, def));
  EXPECT_EQ(def_block_at(src, src.size()), "");
  EXPECT_EQ(def_block_at(src, src.size() + 1), std::nullopt);
  EXPECT_EQ(def_block_at("def f():\n  a\n", 0), "def f():\n  a\n");
}

}  // namespace
}  // namespace railvane
