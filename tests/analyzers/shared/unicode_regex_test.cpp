/*
 * Checks that UnicodeRegex reads word characters, white space and word boundaries by Unicode
 * rules, and that it refuses patterns it cannot treat that way. Patterns are compiled first, then
 * searched with find, find_all, contains or match_prefix. A match is handed the searched text
 * again to read a group, so each test passes the same text to both calls.
 */
#include "analyzers/shared/unicode_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace railvane {
namespace {

// Names the pattern and the error when compilation fails. Tests that expect a refusal call
// UnicodeRegex::compile directly instead.
UnicodeRegex compile(std::string_view pattern) {
  auto re = UnicodeRegex::compile(pattern);
  EXPECT_TRUE(re.has_value()) << pattern << ": " << (re ? "" : re.error());
  return std::move(re).value();
}

// Returns one string per match, in text order; group 0 is the whole match.
std::vector<std::string> all_groups(const UnicodeRegex& re, std::string_view text,
                                    size_t group) {
  std::vector<std::string> out;
  for (const auto& m : re.find_all(text)) out.emplace_back(m.group(text, group));
  return out;
}

TEST(UnicodeRegex, WordClassCoversNonAsciiLetters) {
  auto re = compile(R"(\w+)");
  EXPECT_EQ(all_groups(re, "café au lait", 0),
            (std::vector<std::string>{"café", "au", "lait"}));
  // The first class is ASCII only, but \w inside the second still covers É, so "getÉ" is not cut
  // to "get".
  auto ident = compile(R"([A-Za-z_$][\w$]*)");
  EXPECT_EQ(all_groups(ident, "x = $router.getÉ(y)", 0),
            (std::vector<std::string>{"x", "$router", "getÉ", "y"}));
}

TEST(UnicodeRegex, SpaceClassCoversNbspAndVerticalTab) {
  auto re = compile(R"(const\s+(\w+)\s*=)");
  for (std::string text : {"const\u00A0a =", "const\va\v=", "const\u2003a\u3000="}) {
    auto m = re.find(text);
    ASSERT_TRUE(m) << text;
    EXPECT_EQ(m->group(text, 1), "a");
  }
  auto not_space = compile(R"(\S+)");
  EXPECT_EQ(all_groups(not_space, "a\u00A0b\vc", 0),
            (std::vector<std::string>{"a", "b", "c"}));
  // The class excludes NBSP too, so the match cannot reach back to "x" and starts at "y".
  auto in_class = compile(R"([^\s@]+@)");
  EXPECT_EQ(all_groups(in_class, "x\u00A0yé@", 0), (std::vector<std::string>{"yé@"}));
}

TEST(UnicodeRegex, LeadingBoundaryIsUnicodeAware) {
  auto re = compile(R"((?m)\bexport\s+default\s+(\w+))");
  // "é" is a word character, so "éexport" has no boundary before "export".
  EXPECT_FALSE(re.find("éexport default a").has_value());
  std::string text = "éexport default a; export default b";
  auto m = re.find(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(text, 1), "b");
  // A boundary after a non-word character and at the start of the text.
  EXPECT_EQ(all_groups(re, "export default x;(export default y)", 1),
            (std::vector<std::string>{"x", "y"}));
}

TEST(UnicodeRegex, TrailingBoundaryChecksTheNextCharacter) {
  // The \b after the group refuses "POSTé", because é continues the word. The POST that is found
  // belongs to "c as POST".
  auto re = compile(R"(\bas\s+(GET|POST)\b)");
  std::string text = "export { a as GET, b as POSTé, c as POST }";
  EXPECT_EQ(all_groups(re, text, 1), (std::vector<std::string>{"GET", "POST"}));
  auto member = compile(R"(\b([A-Za-z_$][\w$]*)\s*\.\s*(get|post)\s*\()");
  std::string call = "$router.get('/x', h); xrouter.post(";
  auto matches = member.find_all(call);
  ASSERT_EQ(matches.size(), 2u);
  // "$" is no word character: there is no boundary before it, so the
  // receiver starts after it, as in any Unicode-aware engine.
  EXPECT_EQ(matches[0].group(call, 1), "router");
  EXPECT_EQ(matches[0].start(), 1u);
  EXPECT_EQ(matches[1].group(call, 1), "xrouter");
}

TEST(UnicodeRegex, AnchorsTheStartOfASlice) {
  auto re = compile(R"(^\s*\.\s*(get|post)\s*\()");
  std::string text = "router.route('/a')\n  .get(h)";
  // The ")" is at 17, so the slice starts at 18, with the line feed before ".get".
  const size_t after = text.find(')') + 1;
  std::string_view slice = std::string_view(text).substr(after);
  auto m = re.match_prefix(slice);
  // For match_prefix the slice is the whole text, so "^" holds at its first character and \s*
  // takes the line feed and the indent.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(slice, 1), "get");
  EXPECT_FALSE(re.match_prefix(std::string_view(text)).has_value());
  // find() from an offset keeps the real start of the text for "^".
  EXPECT_FALSE(re.find(text, after).has_value());
}

TEST(UnicodeRegex, GroupsThatDidNotTakePart) {
  auto re = compile(R"((a)|(b))");
  std::string text = "b";
  auto m = re.find(text);
  ASSERT_TRUE(m);
  // group() gives an empty string for a group that took no part, just as for one that matched
  // nothing, so only has() tells the two apart. The group count leaves out group 0.
  EXPECT_FALSE(m->has(1));
  EXPECT_TRUE(m->has(2));
  EXPECT_EQ(m->group(text, 1), "");
  EXPECT_EQ(re.group_count(), 2u);
}

TEST(UnicodeRegex, EmptyMatchesAdvanceByOneCharacter) {
  auto re = compile(R"(x*)");
  // é is two bytes long; advancing by bytes would add an empty match in the middle of it and give
  // 4.
  EXPECT_EQ(re.find_all("éx").size(), 3u);  // before é, "x", at the end
}

// A boundary in mid-pattern, a negated class inside brackets and \B are refused, as is the plain
// syntax error of an unclosed group. Outside brackets \S does compile.
TEST(UnicodeRegex, RejectsWhatItCannotEmulate) {
  for (std::string_view bad : {R"(a\bb)", R"([\S])", R"([\W])", R"(\Ba)", R"(a(b)"}) {
    EXPECT_FALSE(UnicodeRegex::compile(bad).has_value()) << bad;
  }
}

TEST(UnicodeRegex, FixedPatternIsSharedAcrossThreads) {
  static const FixedRegex kWord{"test word regex", R"(\b\w+\b)"};
  std::vector<std::thread> threads;
  // Sized before the threads start, so that each one writes to its own element without a lock and
  // nothing moves.
  std::vector<size_t> counts(8);
  for (size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] { counts[t] = kWord->find_all("ça va très bien").size(); });
  }
  for (auto& th : threads) th.join();
  // With ASCII word rules "ça" would lose its first letter and "très" would split in two, giving 5
  // words.
  for (size_t c : counts) EXPECT_EQ(c, 4u);
  EXPECT_EQ(&kWord.get(), &kWord.get());
}

TEST(UnicodeRegex, EscapedNamesMatchLiterally) {
  // Unescaped, "." would accept the X below and "$" would be an anchor in mid-pattern.
  auto re = compile("^" + escape_regex("a.b$c") + "$");
  EXPECT_TRUE(re.contains("a.b$c"));
  EXPECT_FALSE(re.contains("aXb$c"));
}

}  // namespace
}  // namespace railvane
