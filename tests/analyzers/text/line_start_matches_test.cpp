#include "analyzers/text/line_start_matches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace railvane {
namespace {

struct Case {
  const char* pattern;
  std::vector<std::string_view> keywords;
  char last;
  const char* text;
};

// Every group's place, so that a shifted or dropped group shows.
std::vector<std::string> spans(const std::vector<RegexMatch>& matches) {
  std::vector<std::string> out;
  for (const RegexMatch& m : matches) {
    std::string s;
    for (const RegexGroup& g : m.groups) {
      s += g.matched ? std::to_string(g.start) + "-" + std::to_string(g.end)
                     : std::string("none");
      s += ' ';
    }
    out.push_back(s);
  }
  return out;
}

// The anchored tries give what a search over the whole text gives: matches
// that run over lines hide the line starts inside them, a text cut after
// the last byte does not change a match, and non-ASCII text reads the
// Unicode classes.
TEST(LineStartMatches, SameAsFindAll) {
  const char* def = R"((?m)^[ \t]*(?:async\s+)?def\s+([A-Za-z0-9_]+)\s*\()";
  const char* cls = R"((?m)^[ \t]*class\s+([A-Za-z_]\w*)\s*\(([^)]*)\))";
  const char* header = R"((?m)^class[ \t]+(\w+)[ \t]*([(:]))";
  const std::vector<Case> cases = {
      {def,
       {"async", "def"},
       '(',
       "def a(x):\n  pass\n\tasync  def b (\n    y)\nx = 1\n  def c(: pass"},
      {def, {"async", "def"}, '(', "async\n\ndef a(\ndef b(\n"},
      {def, {"async", "def"}, '(', "def\u00A0é(\n def\nx(\ndefine(\nd"},
      {def, {"async", "def"}, '(', "def a"},
      {cls,
       {"class"},
       ')',
       "class A(B, C):\n  class D(\n  E,\nclass F(G)):\n)\nclass H: pass"},
      {cls, {"class"}, ')', "class Ünï(Base)\nclass X(\n"},
      {header,
       {"class"},
       '\n',
       "class A(B):\n  class C:\nclass\tD :\nclass É(\nclass"},
      {header, {"class"}, '\n', ""},
  };
  for (const Case& c : cases) {
    auto regex = UnicodeRegex::compile(c.pattern);
    ASSERT_TRUE(regex.has_value()) << c.pattern;
    EXPECT_EQ(spans(line_start_matches(c.text, *regex, c.keywords, c.last)),
              spans(regex->find_all(c.text)))
        << c.text;
  }
}

// Lines that begin with a name in their first column are tried on their
// own: indented lines, digits and other bytes in that column are not, and
// a match never runs past its line.
TEST(NameLineMatches, SameAsFindAll) {
  const char* annotated =
      R"((?m)^([A-Za-z_]\w*)[ \t]*(?::[^=\n]*)?=[ \t]*((?:typing\.)?Annotated[ \t]*\[))";
  const char* union_alias =
      R"((?m)^([A-Za-z_]\w*)[ \t]*(?::[ \t]*(?:typing\.)?TypeAlias[ \t]*)?=[ \t]*(\(|(?:typing\.)?Union[ \t]*\[|[A-Za-z_][\w.]*[ \t]*\|))";
  const std::vector<std::pair<const char*, const char*>> cases = {
      {annotated,
       "A = Annotated[int, Gt(0)]\n  B = Annotated[str]\n_c: Type[X] = "
       "typing.Annotated [x]\n9d = Annotated[\nÉ = Annotated[x]\nq = "
       "Annotated"},
      {annotated, "x: int\n= Annotated[y]\nZ=Annotated["},
      {union_alias,
       "U = A | B\nV: TypeAlias = Union[A, B]\n W = (A, B)\nX = (\n"
       "Ü = a.b | c\nY = A\n| B\n"},
      {union_alias, ""},
  };
  for (const auto& [pattern, text] : cases) {
    auto regex = UnicodeRegex::compile(pattern);
    ASSERT_TRUE(regex.has_value()) << pattern;
    EXPECT_EQ(spans(name_line_matches(text, *regex)),
              spans(regex->find_all(text)))
        << text;
  }
}

}  // namespace
}  // namespace railvane
