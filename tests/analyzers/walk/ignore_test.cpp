/*
 * Checks how ignore patterns are parsed and matched, and how the user's global ignore file is
 * found. The table cases and the oversized-line test build IgnoreRules from a text and ask it for
 * verdicts, so each stands alone. The config cases hand text straight to the parser. The last test
 * works on real files and environment variables below a test HOME, and each of its steps builds on
 * the state the previous one left, so their order matters.
 */
#include "analyzers/walk/ignore_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "analyzers/walk/ignore_global.h"
#include "walk_test_support.h"

namespace railvane {
namespace {

using testing::GitEnvironment;
using testing::write_file;

// Short names keep each table row on one line. N means that no rule matched, which differs from W,
// where a negated rule was the last to match.
constexpr IgnoreVerdict N = IgnoreVerdict::None;
constexpr IgnoreVerdict I = IgnoreVerdict::Ignore;
constexpr IgnoreVerdict W = IgnoreVerdict::Include;

// Both pointers refer to string literals, so a case owns nothing and is cheap to copy. A directory
// is marked by is_dir and not by a slash at the end of path.
struct IgnoreCase {
  const char* text;  // the ignore file
  const char* path;  // relative to its directory
  bool is_dir;
  IgnoreVerdict expected;
};

// Names the case in test listings (the default prints the raw bytes,
// addresses included, which differ from run to run).
void PrintTo(const IgnoreCase& c, std::ostream* os) {
  *os << "path \"" << c.path << (c.is_dir ? "/" : "") << '"';
}

class IgnoreSyntax : public ::testing::TestWithParam<IgnoreCase> {};

// The listing of a case shows its path only, and several cases share a path, so the failure
// message adds the patterns.
TEST_P(IgnoreSyntax, AsGitDocumentsIt) {
  const IgnoreCase& c = GetParam();
  IgnoreRules rules(c.text);
  EXPECT_EQ(rules.match(c.path, c.is_dir), c.expected)
      << "patterns: " << c.text << "\npath: " << c.path
      << (c.is_dir ? "/" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoreSyntax,
    ::testing::Values(
        // Comments, escapes, blanks.
        IgnoreCase{"# x.js\n", "# x.js", false, N},
        IgnoreCase{"\\#x.js\n", "#x.js", false, I},
        IgnoreCase{"\\!x.js\n", "!x.js", false, I},
        IgnoreCase{"x.js   \n", "x.js", false, I},
        IgnoreCase{"x.js\\ \n", "x.js ", false, I},
        IgnoreCase{"x.js\\ \n", "x.js", false, N},
        IgnoreCase{"x.js\r\n", "x.js", false, I},
        IgnoreCase{"\xEF\xBB\xBFx.js\n", "x.js", false, I},
        IgnoreCase{"\n\n   \n", "x", false, N},
        IgnoreCase{"a\\*b\n", "a*b", false, I},
        IgnoreCase{"a\\*b\n", "axb", false, N},
        IgnoreCase{"x.js\n", "X.JS", false, N},
        // Negation; the last matching pattern decides.
        IgnoreCase{"*.log\n!keep.log\n", "a.log", false, I},
        IgnoreCase{"*.log\n!keep.log\n", "d/keep.log", false, W},
        IgnoreCase{"!x.js\nx.js\n", "x.js", false, I},
        // Anchoring by a leading or inner slash.
        IgnoreCase{"/build\n", "build", true, I},
        IgnoreCase{"/build\n", "src/build", true, N},
        IgnoreCase{"build\n", "src/build", true, I},
        IgnoreCase{"doc/frotz\n", "doc/frotz", true, I},
        IgnoreCase{"doc/frotz\n", "a/doc/frotz", true, N},
        // A trailing slash: directories only.
        IgnoreCase{"frotz/\n", "frotz", true, I},
        IgnoreCase{"frotz/\n", "a/frotz", true, I},
        IgnoreCase{"frotz/\n", "frotz", false, N},
        // "**" segments; "*" and "?" stay within a segment.
        IgnoreCase{"**/foo\n", "foo", false, I},
        IgnoreCase{"**/foo\n", "a/b/foo", false, I},
        IgnoreCase{"**/a/foo\n", "x/a/foo", false, I},
        IgnoreCase{"abc/**\n", "abc/x/y", false, I},
        IgnoreCase{"abc/**\n", "abc", true, N},
        IgnoreCase{"a/**/b\n", "a/b", false, I},
        IgnoreCase{"a/**/b\n", "a/x/y/b", false, I},
        IgnoreCase{"a**b\n", "a/b", false, N},
        IgnoreCase{"a**b\n", "axxb", false, I},
        IgnoreCase{"*.js\n", "src/a.js", false, I},
        IgnoreCase{"src/*.js\n", "src/a/b.js", false, N},
        IgnoreCase{"src/*.js\n", "src/b.js", false, I},
        IgnoreCase{"?.js\n", "a.js", false, I},
        IgnoreCase{"?.js\n", "ab.js", false, N},
        IgnoreCase{"a?b\n", "a/b", false, N},
        // Classes.
        IgnoreCase{"[!a]b\n", "cb", false, I},
        IgnoreCase{"[!a]b\n", "ab", false, N},
        IgnoreCase{"[^a]b\n", "ab", false, N},
        IgnoreCase{"[a-c]x\n", "bx", false, I},
        IgnoreCase{"[]a]x\n", "]x", false, I},
        IgnoreCase{"[\\]]x\n", "]x", false, I},
        IgnoreCase{"[[:digit:]].js\n", "7.js", false, I},
        IgnoreCase{"[[:digit:]].js\n", "a.js", false, N},
        IgnoreCase{"a[!x]b\n", "a/b", false, N},
        IgnoreCase{"[z-a]x\n", "zx", false, I},  // the range adds nothing
        // Names, paths and "*.suffix" rules (answered from tables) and
        // other patterns (a regular expression) in one order: the last
        // matching rule of any kind decides.
        IgnoreCase{"*.log\n!a/**/x.log\n", "a/b/x.log", false, W},
        IgnoreCase{"a/**/x.log\n!*.log\n", "a/b/x.log", false, W},
        IgnoreCase{"!*.log\na/**/x.log\n", "a/b/x.log", false, I},
        IgnoreCase{"x?log\n!x.log\n", "x.log", false, W},
        IgnoreCase{"!x.log\nx?log\n", "x.log", false, I},
        IgnoreCase{"*.d/\n", "a/b.d", true, I},
        IgnoreCase{"*.d/\n", "a/b.d", false, N},
        IgnoreCase{"a?/\n*.js\n!x.js\n", "a/x.js", false, W},
        IgnoreCase{"src/gen\n", "src/gen", false, I},
        IgnoreCase{"src/gen\n", "a/src/gen", false, N},
        IgnoreCase{"*\n!*.js\n", "a/b.js", false, W},
        IgnoreCase{"*\n!*.js\n", "a/b.ts", false, I},
        IgnoreCase{"*.js\n", ".js", false, I},
        IgnoreCase{"*.min.js\n", "a.js", false, N},
        IgnoreCase{"back\\slash\n", "backslash", false, I},
        // Patterns git can never match.
        IgnoreCase{"[abc\n", "[abc", false, N},
        IgnoreCase{"foo\\\n", "foo", false, N},
        IgnoreCase{"[[:nope:]]\n", "n", false, N}));

// Both flags are filled in by the calls because the signature asks for them. This test compares
// only the returned expressions.
TEST(IgnoreRulesTest, RecursiveRunsAndOversizedLines) {
  bool negated = false;
  bool dir_only = false;
  EXPECT_EQ(ignore_line_to_regex("**/**/**/x", negated, dir_only),
            ignore_line_to_regex("**/x", negated, dir_only));
  // The same has to hold for a run between two names.
  EXPECT_EQ(ignore_line_to_regex("a/**/**/b", negated, dir_only),
            ignore_line_to_regex("a/**/b", negated, dir_only));

  std::string text;
  std::string run;
  for (int i = 0; i < 340; ++i) run += "**/";
  for (int i = 0; i < 900; ++i) text += run + "x" + std::to_string(i) + "\n";
  // The "?" makes this line a wildcard pattern. Without it the line would be a plain name, which
  // is answered from a table and needs no expression.
  text += std::string(70000, 'q') + "?\n";  // line 901: refused
  IgnoreRules rules(text);
  // x899 stands on the last of the numbered lines, so a match shows that the rules were kept to
  // the end. No line names x900.
  EXPECT_EQ(rules.match("a/b/x899", false), IgnoreVerdict::Ignore);
  EXPECT_EQ(rules.match("a/b/x900", false), IgnoreVerdict::None);
  // The path fits the long pattern, with "r" in the place of "?". The verdict None therefore comes
  // from the refusal and not from a mismatch.
  EXPECT_EQ(rules.match(std::string(70000, 'q') + "r", false),
            IgnoreVerdict::None);
  // Lines count from 1: 900 numbered lines come first, so the long one is 901. The lines with long
  // runs must not be listed.
  EXPECT_EQ(rules.refused_lines(), std::vector<size_t>{901});
}

// Section and key compare without regard to case, and the last assignment wins, so /x followed by
// /y gives /y. Quotes keep a space and a ";" in the value. The backslash row holds two backslashes
// in the file and yields one. A subsection such as [core "sub"] is not [core], and an unclosed
// quote gives no value at all.
TEST(IgnoreGlobal, GitConfigValue) {
  const struct {
    const char* text;
    std::optional<std::string> value;
  } cases[] = {
      {"[core]\n\texcludesFile = ~/ignore\n", "~/ignore"},
      {"[Core]\nEXCLUDESFILE=/a/b # comment\n", "/a/b"},
      {"[core]\nexcludesfile = \"/a b/c;d\"\n", "/a b/c;d"},
      {"[core]\nexcludesfile = /a\\\\b\n", "/a\\b"},
      {"[core] excludesfile = /x\n[core]\nexcludesfile = /y\n", "/y"},
      {"[core \"sub\"]\nexcludesfile = /x\n", std::nullopt},
      {"[user]\nexcludesfile = /x\n", std::nullopt},
      {"; only a comment\n", std::nullopt},
      {"[core]\nexcludesfile = \"/unclosed\n", std::nullopt},
      {"[core]\r\nexcludesfile = /crlf\r\n", "/crlf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(git_config_excludes_file(c.text), c.value) << c.text;
  }
}

// No step creates the ignore file itself, so the function has to return the path whether or not a
// file is there.
TEST(IgnoreGlobal, LocatesTheFileAsGitDoes) {
  GitEnvironment env;
  const auto home = env.home();
  // No configuration: the XDG default below HOME.
  EXPECT_EQ(global_ignore_file_path(), home / ".config/git/ignore");
  ::setenv("XDG_CONFIG_HOME", (home / "xdg").c_str(), 1);
  // XDG_CONFIG_HOME replaces HOME/.config as the base, and git/ignore is appended to it.
  EXPECT_EQ(global_ignore_file_path(), home / "xdg/git/ignore");
  // core.excludesFile in the XDG configuration, "~/" expanded.
  write_file(home / "xdg/git/config", "[core]\nexcludesFile = ~/from-xdg\n");
  // The configured value replaces the default path. The two are not combined.
  EXPECT_EQ(global_ignore_file_path(), home / "from-xdg");
  // ~/.gitconfig is read later and wins.
  write_file(home / ".gitconfig", "[core]\nexcludesFile = /abs/from-home\n");
  EXPECT_EQ(global_ignore_file_path(), std::filesystem::path("/abs/from-home"));
  ::unsetenv("XDG_CONFIG_HOME");
  // With the variable unset, the XDG configuration is looked up below HOME/.config again.
  // ~/.gitconfig still exists at this point, so the new file must not change the answer.
  write_file(home / ".config/git/config",
             "[core]\nexcludesFile = /abs/from-config\n");
  EXPECT_EQ(global_ignore_file_path(), std::filesystem::path("/abs/from-home"));
  // Once ~/.gitconfig is gone, the value written above comes into effect, which shows that the
  // file was valid and merely outranked.
  std::filesystem::remove(home / ".gitconfig");
  EXPECT_EQ(global_ignore_file_path(),
            std::filesystem::path("/abs/from-config"));
}

}  // namespace
}  // namespace railvane
