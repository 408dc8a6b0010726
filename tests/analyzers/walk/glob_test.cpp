#include "analyzers/walk/glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/walk/glob_regex_set.h"

namespace railvane {
namespace {

struct MatchCase {
  const char* glob;
  const char* text;
  bool matches;
};

// Names the case in test listings (the default prints the raw bytes,
// addresses included, which differ from run to run).
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << '"' << c.glob << "\" vs \"" << c.text << '"';
}

class GlobMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(GlobMatch, WholeText) {
  const MatchCase& c = GetParam();
  std::optional<GlobSet> set = compile_glob_set({c.glob});
  ASSERT_TRUE(set.has_value()) << c.glob;
  EXPECT_EQ(set->is_match(c.text), c.matches) << c.glob << " vs " << c.text;
  // The glob-by-glob fallback decides the same.
  std::optional<GlobSet> fallback = compile_glob_set_with_budget({c.glob}, 1);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->is_match(c.text), c.matches)
      << c.glob << " vs " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    ::testing::Values(
        // "*" and "?" cross "/"; matching is case-sensitive and whole-text.
        MatchCase{"*.ts", "src/db/client.ts", true},
        MatchCase{"*.ts", "src/db/client.TS", false},
        MatchCase{"a", "ba", false}, MatchCase{"a?c", "a/c", true},
        MatchCase{"a?c", "ac", false},
        MatchCase{"?.ts", "\xC3\xA9.ts", true},  // one character, two bytes
        // "**" as a whole segment.
        MatchCase{"**/x", "x", true}, MatchCase{"**/x", "a/b/x", true},
        MatchCase{"**/x", "ax", false}, MatchCase{"a/**", "a/b", true},
        MatchCase{"a/**", "a/b/c", true}, MatchCase{"a/**", "a", false},
        MatchCase{"a/**/b", "a/b", true}, MatchCase{"a/**/b", "a/x/y/b", true},
        MatchCase{"a/**/b", "a/xb", false}, MatchCase{"**", "any/thing", true},
        MatchCase{"a**b", "a/x/b", true}, MatchCase{"a**b", "ab", true},
        MatchCase{"**/generated/**", "src/generated/a.ts", true},
        MatchCase{"**/generated/**", "generated/a.ts", true},
        MatchCase{"**/generated/**", "src/generated", false},
        MatchCase{"/api/**", "/api/users/{id}", true},
        MatchCase{"/health", "/healthz", false},
        // Classes.
        MatchCase{"[abc].ts", "b.ts", true},
        MatchCase{"[!abc].ts", "b.ts", false},
        MatchCase{"[!abc].ts", "d.ts", true},
        MatchCase{"[^abc].ts", "d.ts", true}, MatchCase{"[a-c]x", "bx", true},
        MatchCase{"[a-c]x", "dx", false}, MatchCase{"[]]", "]", true},
        MatchCase{"[a-]", "-", true}, MatchCase{"[{]", "{", true},
        // Alternatives, empty ones included; "," outside is literal.
        MatchCase{"{a,b}.ts", "b.ts", true},
        MatchCase{"{a,b}.ts", "c.ts", false}, MatchCase{"x{a,}", "x", true},
        MatchCase{"x{a,}", "xa", true},
        MatchCase{"src/{**/gen,lib}/*.ts", "src/a/gen/x.ts", true},
        MatchCase{"a,b", "a,b", true},
        // Regular-expression characters are literal.
        MatchCase{"a.b", "axb", false}, MatchCase{"(a|b)+", "(a|b)+", true},
        MatchCase{"$^.ts", "$^.ts", true},
        // A backslash is the separator.
        MatchCase{"src\\generated\\*.ts", "src/generated/a.ts", true},
        MatchCase{"**\\generated\\**", "src/generated/a.ts", true},
        MatchCase{"a\\*", "a*", false}));

TEST(GlobParse, Errors) {
  const struct {
    const char* glob;
    const char* message;
  } cases[] = {
      {"src/[abc", "unclosed character class; missing ']'"},
      {"[]", "unclosed character class; missing ']'"},
      {"[!", "unclosed character class; missing ']'"},
      {"{a,b", "unclosed alternate group; missing '}'"},
      {"a}", "unopened alternate group; missing '{'"},
      {"{a,{b}}", "nested alternate groups are not allowed"},
      {"[z-a]", "invalid range 'z-a' in character class"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_parse_error(c.glob).value_or("<parsed>"), c.message)
        << c.glob;
  }
  for (const char* ok :
       {"", "*", "**/*.ts", "{a,}", "[a-a]", "a,b", "[]}]", "\\"}) {
    EXPECT_EQ(glob_parse_error(ok), std::nullopt) << ok;
  }
}

TEST(GlobSetTest, MatchesGiveEveryIndexOfTheInputList) {
  const std::vector<std::string> globs = {"*.ts", "[bad", "src/**", "**/*.js",
                                          "src/a.ts"};
  for (int64_t budget : {RegexSet::kDefaultMaxMem, int64_t{1}}) {
    std::optional<GlobSet> set = compile_glob_set_with_budget(globs, budget);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->matches("src/a.ts"), (std::vector<size_t>{0, 2, 4}))
        << budget;
    EXPECT_EQ(set->matches("lib/b.js"), (std::vector<size_t>{3})) << budget;
    EXPECT_TRUE(set->matches("README").empty()) << budget;
  }
}

// A glob the pattern engine refuses (here a long one, under a small budget
// for a glob alone and none for a combined matcher) never matches and
// becomes one warning naming the key and the glob; the engine itself
// writes nothing to standard error.
TEST(GlobSetTest, RefusedGlobsAreWarnedAboutNotLogged) {
  const std::string long_glob = "src/" + std::string(1000, '?');
  const std::vector<std::string> globs = {"*.ts", "[bad", long_glob, "*.js"};
  ::testing::internal::CaptureStderr();
  std::optional<GlobSet> set =
      compile_glob_set_with_budget(globs, 1, int64_t{64} << 10);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->refused(), std::vector<size_t>{2});
  EXPECT_EQ(set->matches("src/" + std::string(1000, 'a') + ".js"),
            std::vector<size_t>{3});
  EXPECT_TRUE(set->is_match("a.ts"));
  const std::vector<Diagnostic> warnings =
      refused_glob_warnings("scan.exclude", globs, set);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].code, "glob-refused");
  EXPECT_EQ(warnings[0].message, "Skipped the scan.exclude glob '" + long_glob +
                                     "': it exceeds the pattern budget");
  // At the budgets of a run the same glob is kept.
  std::optional<GlobSet> kept = compile_glob_set(globs);
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->refused().empty());
  EXPECT_TRUE(refused_glob_warnings("scan.exclude", globs, kept).empty());
  EXPECT_TRUE(refused_glob_warnings("scan.exclude", {}, std::nullopt).empty());
}

TEST(GlobSetTest, AbsentOnlyWithoutAnyParsedGlob) {
  EXPECT_FALSE(compile_glob_set({}).has_value());
  EXPECT_FALSE(compile_glob_set({"[x", "{"}).has_value());
  EXPECT_TRUE(compile_glob_set({"[x", "y"}).has_value());
}

TEST(GlobSetTest, InvalidUtf8TextIsMatchedAsReplacementCharacters) {
  std::optional<GlobSet> set = compile_glob_set({"a?b", "x*"});
  ASSERT_TRUE(set.has_value());
  EXPECT_TRUE(
      set->is_match("a\xFF"
                    "b"));
  EXPECT_TRUE(set->is_match("x\xC3"));
}

TEST(GlobSetTest, ManyLargeGlobsStayLinear) {
  // Hostile configurations may hold many long globs: no backtracking.
  std::vector<std::string> globs;
  for (int i = 0; i < 2000; ++i) {
    globs.push_back("src/**/" + std::string(40, 'a') + "*-" +
                    std::to_string(i) + "{x,y}");
  }
  std::optional<GlobSet> set = compile_glob_set(globs);
  ASSERT_TRUE(set.has_value());
  const std::string hit = "src/q/" + std::string(40, 'a') + "zz-1999y";
  EXPECT_EQ(set->matches(hit), (std::vector<size_t>{1999}));
  EXPECT_FALSE(set->is_match("src/" + std::string(20000, 'a')));
}

TEST(RegexSetTest, FallsBackWhenTheCombinedMatcherCannotBeBuilt) {
  RegexSet tiny({"a.*", "b"}, 1);
  EXPECT_FALSE(tiny.combined());
  EXPECT_EQ(tiny.matches("abc"), (std::vector<size_t>{0}));
  EXPECT_TRUE(tiny.any("b"));
  EXPECT_FALSE(tiny.any("c"));
  RegexSet normal({"a.*", "b"});
  EXPECT_TRUE(normal.combined());
}

TEST(GlobSetTest, RunsOfRecursiveSegmentsCostOneSegment) {
  // "**/**/…/x" matches what "**/x" matches; long runs once took hundreds
  // of megabytes to compile.
  std::string run;
  for (int i = 0; i < 340; ++i) run += "**/";
  std::vector<std::string> globs;
  for (int i = 0; i < 300; ++i) globs.push_back(run + "x" + std::to_string(i));
  std::optional<GlobSet> set = compile_glob_set(globs);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->matches("a/b/c/x7"), (std::vector<size_t>{7}));
  EXPECT_EQ(set->matches("x299"), (std::vector<size_t>{299}));
  EXPECT_FALSE(set->is_match("a/x7/b"));
}

TEST(RegexSetTest, OversizedPatternsAreRefusedAndNeverMatch) {
#if defined(__SANITIZE_THREAD__)
  // One thread compiling patterns of the byte limit: nothing for the race
  // detector to see, and under it RE2's compiles take minutes.
  GTEST_SKIP();
#endif
  const std::string huge(RegexSet::kMaxPatternBytes + 1, 'a');
  const std::string limit(RegexSet::kMaxPatternBytes, 'a');
  RegexSet set({"b", huge, limit});
  EXPECT_EQ(set.refused(), (std::vector<size_t>{1}));
  EXPECT_EQ(set.matches(limit), (std::vector<size_t>{2}));
  EXPECT_FALSE(set.any(huge));
  // Over the memory budget of one pattern without the combined matcher.
  std::string heavy;
  for (int i = 0; i < 8; ++i) heavy += "[\\p{L}\\p{N}]{1000}";
  RegexSet tiny({"b", heavy}, 1);
  EXPECT_FALSE(tiny.combined());
  EXPECT_EQ(tiny.refused(), (std::vector<size_t>{1}));
  EXPECT_TRUE(tiny.any("b"));
}

}  // namespace
}  // namespace railvane

namespace railvane {
namespace {

// The regular-expression library logs to standard error on its own when a
// pattern or a combined set outgrows its internal walks; hostile lists must
// leave standard error to us.
TEST(HostileIgnore, RegexListsWriteNothingToStandardError) {
  std::vector<std::string> deep;
  size_t bytes = 0;
  for (int n = 0; bytes < (size_t{2} << 20); ++n) {
    std::string p;
    for (int k = 0; k < n % 10 + 2; ++k) p += "(?:.*/)?a/";
    p += "(?:.*/)?b" + std::to_string(n);
    bytes += p.size();
    deep.push_back(std::move(p));
  }
  std::string path;
  for (int i = 0; i < 120; ++i) path += "a/";
  testing::internal::CaptureStderr();
  {
    RegexSet set(deep);
    EXPECT_TRUE(set.any(path + "b7"));
    EXPECT_FALSE(set.any(path + "c"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace railvane
