#include "analyzers/text/unicode_regex.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"

namespace railvane {
namespace {

UnicodeRegex compile(std::string_view pattern) {
  auto re = UnicodeRegex::compile(pattern);
  EXPECT_TRUE(re.has_value()) << pattern << ": " << (re ? "" : re.error());
  return std::move(re).value();
}

std::vector<std::string> all_groups(const UnicodeRegex& re,
                                    std::string_view text, size_t group) {
  std::vector<std::string> out;
  for (const auto& m : re.find_all(text))
    out.emplace_back(m.group(text, group));
  return out;
}

TEST(UnicodeRegex, WordClassCoversNonAsciiLetters) {
  auto re = compile(R"(\w+)");
  EXPECT_EQ(all_groups(re, "café au lait", 0),
            (std::vector<std::string>{"café", "au", "lait"}));
  auto ident = compile(R"([A-Za-z_$][\w$]*)");
  EXPECT_EQ(all_groups(ident, "x = $router.getÉ(y)", 0),
            (std::vector<std::string>{"x", "$router", "getÉ", "y"}));
}

TEST(UnicodeRegex, SpaceClassCoversNbspAndVerticalTab) {
  auto re = compile(R"(const\s+(\w+)\s*=)");
  for (std::string text :
       {"const\u00A0a =", "const\va\v=", "const\u2003a\u3000="}) {
    auto m = re.find(text);
    ASSERT_TRUE(m) << text;
    EXPECT_EQ(m->group(text, 1), "a");
  }
  auto not_space = compile(R"(\S+)");
  EXPECT_EQ(all_groups(not_space, "a\u00A0b\vc", 0),
            (std::vector<std::string>{"a", "b", "c"}));
  auto in_class = compile(R"([^\s@]+@)");
  EXPECT_EQ(all_groups(in_class, "x\u00A0yé@", 0),
            (std::vector<std::string>{"yé@"}));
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

TEST(UnicodeRegex, LeadingBoundaryFromAnOffset) {
  // Rests that always start with a word character take the compiled-in
  // boundary; the others are checked after each match. Both must agree.
  for (std::string_view pattern :
       {R"((?m)\b(?:export\s+)?(?:const|let|var)\s+(\w+))",
        R"((?m)\b(?:export\s+)?(?:const|let|var|\$)\s+(\w+))"}) {
    auto re = compile(pattern);
    std::string text = "const a; éconst b; ·const c;\nxconst d";
    EXPECT_EQ(all_groups(re, text, 1), (std::vector<std::string>{"a", "c"}))
        << pattern;
    // The text before the offset still decides the boundary, and no match
    // starts before the offset.
    EXPECT_FALSE(re.find("aconst x", 1).has_value()) << pattern;
    EXPECT_FALSE(re.find("const x", 1).has_value()) << pattern;
    auto m = re.find(text, text.find("const c"));
    ASSERT_TRUE(m) << pattern;
    EXPECT_EQ(m->start(), text.find("const c"));
    EXPECT_EQ(m->group(text, 1), "c");
  }
}

TEST(UnicodeRegex, LeadingBoundaryStaysLinear) {
  // Every "export{" here is preceded by a word character; a search that
  // restarted one character after each rejected match would rescan to the
  // end each time.
  auto re = compile(R"((?m)\bexport\s*\{([^}]*)\}\s*from\s*["']([^"']+)["'])");
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "xexport{";
  text += "} from 'a'";
  EXPECT_TRUE(re.find_all(text).empty());
  text += "\nexport { b } from 'c'";
  auto all = re.find_all(text);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].group(text, 2), "c");
}

std::vector<std::pair<size_t, size_t>> spans_of(const UnicodeRegex& re,
                                                std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& m : re.find_all(text)) {
    for (size_t g = 0; g <= re.group_count(); ++g) {
      out.emplace_back(m.has(g) ? m.groups[g].start : 999,
                       m.has(g) ? m.groups[g].end : 999);
    }
  }
  return out;
}

// An empty group with flags in front of the rest keeps a leading boundary
// checked after each match, which is the reference for the compiled-in one.
std::string checked_form(std::string_view flags, std::string_view rest) {
  return std::string(flags) + "\\b(?i:)" + std::string(rest);
}

TEST(UnicodeRegex, CompiledInBoundaryAgreesWithTheCheckedOne) {
  // Both forms must find the same matches and groups.
  const std::vector<std::string_view> rests = {
      R"(([A-Za-z_$][\w$]*)\s*\.\s*(get|post)\s*\()",
      R"((?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=)",
      R"(export\s*\{([^}]*)\})",
      R"([a-c$-]+)",
      R"((?:[a-c$-])[x$]*)",
  };
  const std::vector<std::string> texts = {
      "$router.get(",
      "x1$y.get(",
      "é$y.get(",
      "x $y.get(",
      "a$b.get(",
      "éa.get(",
      "_x.post(",
      "$$x.get( $y.post( ·z.get(",
      "const a =; éconst b =; export let c =",
      "xconst a =",
      "export {a} xexport {b} (export{c})",
      "a-b $-c x-$ -",
      "",
  };
  for (auto rest : rests) {
    auto fast = compile(std::string("(?m)\\b") + std::string(rest));
    auto checked = compile(checked_form("(?m)", rest));
    for (const auto& text : texts) {
      EXPECT_EQ(spans_of(fast, text), spans_of(checked, text))
          << rest << " on " << text;
    }
  }
  auto member = compile(R"(\b([A-Za-z_$][\w$]*)\s*\.\s*(get|post)\s*\()");
  // "é" is a word character outside the class: the boundary before "$".
  std::string text = "é$y.get( x1$z.get(";
  EXPECT_EQ(all_groups(member, text, 1),
            (std::vector<std::string>{"$y", "x1$z"}));
}

// The leading-boundary patterns of the Express and Next.js scanners: flags
// and the rest after "\\b".
struct AnalyzerPattern {
  std::string_view flags;
  std::string_view rest;
};
const std::vector<AnalyzerPattern> kAnalyzerPatterns = {
    {"",
     R"(([A-Za-z_$][\w$]*)\s*\.\s*(get|post|put|patch|delete|options|head|all|use)\s*\()"},
    {"", R"(([A-Za-z_$][\w$]*)\s*\.\s*route\s*\()"},
    {"(?m)",
     R"((?:export\s+)?const\s+([A-Za-z_$][\w$]*)(?:\s*:[^=;\n]+)?\s*=\s*([^;\n]+))"},
    {"(?m)",
     R"((?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)(?:\s*:[^=;\n]+)?\s*=\s*([A-Za-z_$][\w$]*)(?:\s*\.\s*(Router))?\s*\()"},
    {"(?m)",
     R"re((?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=\s*require\(\s*["']express["']\s*\)(?:\s*\.\s*(Router))?\s*\()re"},
    {"(?m)",
     R"((?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)(?:\s*:[^=;\n]+)?\s*=\s*([A-Za-z_$][\w$]*)\s*(?:;|$))"},
    {"(?m)",
     R"(export\s+(?:async\s+)?(?:function|const|let|var)\s+(GET|POST|PUT|PATCH|DELETE|OPTIONS|HEAD)\b)"},
    {"(?m)", R"(export\s*\{[^}]*\})"},
};

UnicodeRegex fast_form(const AnalyzerPattern& p) {
  return compile(std::string(p.flags) + "\\b" + std::string(p.rest));
}

TEST(UnicodeRegex, AnalyzerPatternsAgreeWithTheCheckedBoundaryOnRandomText) {
  // Next to "$", digits, letters outside ASCII, line starts and overlapping
  // candidates.
  const std::vector<std::string> pieces = {
      "a",      "b",       "1",     "$",         "_",        "\xC3\xA9",
      " ",      "\n",      ".",     "get",       "use",      "route",
      "(",      ")",       "const", "let ",      "export ",  "export",
      "=",      ";",       ":",     "x",         "require(", "'express'",
      "Router", "{",       "}",     "function ", "GET",      "POST",
      " as ",   "\xC2\xA0"};
  for (const AnalyzerPattern& p : kAnalyzerPatterns) {
    const UnicodeRegex fast = fast_form(p);
    const UnicodeRegex checked = compile(checked_form(p.flags, p.rest));
    std::mt19937 random(17);
    for (int round = 0; round < 3000; ++round) {
      std::string text;
      const size_t length = random() % 24;
      for (size_t i = 0; i < length; ++i)
        text += pieces[random() % pieces.size()];
      ASSERT_EQ(spans_of(fast, text), spans_of(checked, text))
          << p.rest << " on " << text;
    }
  }
}

TEST(UnicodeRegex, AnalyzerPatternsStayLinearOnOverlappingCandidates) {
  // Each text holds a candidate at almost every position that a boundary
  // rejects (or, for the last one, a trailing boundary); retrying one
  // character later would rescan the rest of the text each time.
  std::string glued_receiver = "1" + std::string(100000, 'a') + ".get(";
  std::string glued_route = "1" + std::string(100000, 'a') + ".route(";
  std::string glued_const, glued_export, glued_method;
  for (int i = 0; i < 24000; ++i) glued_const += "xconst a: ";
  glued_const += "= b;\n";
  for (int i = 0; i < 30000; ++i) glued_export += "xexport{";
  glued_export += "}";
  for (int i = 0; i < 20000; ++i) glued_method += " export function GETx";
  const std::vector<std::pair<size_t, std::string*>> cases = {
      {0, &glued_receiver}, {1, &glued_route}, {2, &glued_const},
      {3, &glued_const},    {5, &glued_const}, {7, &glued_export},
      {6, &glued_method}};
  for (const auto& [index, text] : cases) {
    const UnicodeRegex re = fast_form(kAnalyzerPatterns[index]);
    EXPECT_TRUE(re.find_all(*text).empty()) << kAnalyzerPatterns[index].rest;
    // A real match after all that is still found.
    std::string with_match =
        *text + "\n export const GET = h; export{} b.get( c.route(";
    with_match += " const d = e(";
    EXPECT_FALSE(re.find_all(with_match).empty())
        << kAnalyzerPatterns[index].rest;
  }
}

// ASCII text, and text whose other characters are neither word nor space
// characters (dashes, arrows, emoji), is searched with \s and \w cut down
// to their ASCII members; the answers must be those of the Unicode forms,
// which search any text that holds a word or space character outside ASCII.
// "é\n" in front forces those: it changes nothing for the patterns here,
// which never anchor at the very start of the text.
TEST(UnicodeRegex, AsciiFormsGiveTheAnswersOfTheUnicodeForms) {
  const std::vector<std::string> pieces = {
      "a", "b", "1", "$", "_", " ", "\n", "\t", "\v", ".", "get", "route", "(",
      ")", "const", "let ", "=", ";", ":", "require(", "'express'", "{", "}",
      "[", "]", "export", "function ", "GET",
      // Outside ASCII, neither word nor space: the ASCII forms search these.
      "\xE2\x80\x94", "\xE2\x80\xA6", "\xE2\x86\x92", "\xC2\xA9",
      "\xF0\x9F\x98\x80",
      // Word and space characters: the Unicode forms search these.
      "\xC3\xA9", "\xC2\xA0", "\xEF\xB8\x8F"};
  std::vector<UnicodeRegex> patterns;
  for (const AnalyzerPattern& p : kAnalyzerPatterns) {
    patterns.push_back(fast_form(p));
    patterns.push_back(compile(checked_form(p.flags, p.rest)));
  }
  for (std::string_view pattern :
       {R"(\w+)", R"(=\s*\S+)", R"([^\s;]+)", R"(\bx\w*\b)", R"((?i)\bE\w+)"}) {
    patterns.push_back(compile(pattern));
  }
  const std::string prefix = "\xC3\xA9\n";
  std::mt19937 random(23);
  for (const UnicodeRegex& re : patterns) {
    for (int round = 0; round < 500; ++round) {
      std::string text;
      const size_t length = random() % 24;
      for (size_t i = 0; i < length; ++i)
        text += pieces[random() % pieces.size()];
      std::vector<std::pair<size_t, size_t>> shifted;
      for (auto [start, end] : spans_of(re, prefix + text)) {
        if (start == 999) {
          shifted.emplace_back(start, end);
        } else if (end > prefix.size()) {
          shifted.emplace_back(start - prefix.size(), end - prefix.size());
        }
      }
      ASSERT_EQ(spans_of(re, text), shifted) << text;
    }
  }
}

// The characters that leave a search to the ASCII forms are exactly those
// the Unicode forms' classes leave out, as the pattern engine's own tables
// have them, for every character outside ASCII.
TEST(UnicodeRegex, AsciiClassesSufficeWhereTheUnicodeClassesMatchNothing) {
  const re2::RE2 word(
      "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\p{Nl}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}"
      "\\x{1F130}-\\x{1F149}\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}]");
  const re2::RE2 space(
      "[\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
      "\\x{205F}\\x{3000}]");
  ASSERT_TRUE(word.ok() && space.ok());
  size_t ascii_searched = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string character;
    append_utf8(character, c);
    const bool in_classes = re2::RE2::FullMatch(character, word) ||
                            re2::RE2::FullMatch(character, space);
    ASSERT_EQ(ascii_classes_suffice("a " + character + " b"), !in_classes)
        << std::hex << static_cast<uint32_t>(c);
    ascii_searched += !in_classes;
  }
  EXPECT_GT(ascii_searched, 100000u);
  // A byte that is not part of a well-formed character is left to the
  // Unicode forms.
  EXPECT_FALSE(ascii_classes_suffice("a\xFF"));
  EXPECT_FALSE(ascii_classes_suffice("\xE2\x80"));
  EXPECT_TRUE(ascii_classes_suffice("x = 1  # \xE2\x80\x94 ok"));
}

TEST(UnicodeRegex, AsciiFormsAreUsedOnlyWhereTheyAgree) {
  // A written-out class as the start of a range: its ASCII form would end
  // the range elsewhere.
  auto range = compile(R"([\s-\x{3000}]+)");
  EXPECT_EQ(all_groups(range, "ab c", 0), (std::vector<std::string>{" "}));
  // The character before the offset is read too.
  auto re = compile(R"(\babc)");
  EXPECT_FALSE(re.find("\xC3\xA9"
                       "abc",
                       2)
                   .has_value());
  EXPECT_TRUE(re.find("\xC2\xA0"
                      "abc",
                      2)
                  .has_value());
  // A long search over ASCII text with a letter outside ASCII near its end.
  std::string text(10000, ' ');
  text += "x\xC3\xA9";
  auto word = compile(R"(\w+)");
  auto m = word.find(text, 5);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(text, 0), "x\xC3\xA9");
}

TEST(UnicodeRegex, MixedFirstClassStaysLinear) {
  auto member = compile(R"(\b([A-Za-z_$][\w$]*)\s*\.\s*(get|post)\s*\()");
  std::string dollars(300000, '$');
  dollars += "x.get(";
  EXPECT_EQ(all_groups(member, dollars, 1), (std::vector<std::string>{"x"}));
  std::string word_run = "é" + std::string(300000, 'a') + ".get(";
  EXPECT_TRUE(member.find_all(word_run).empty());
}

TEST(UnicodeRegex, TrailingBoundaryChecksTheNextCharacter) {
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
  const size_t after = text.find(')') + 1;
  std::string_view slice = std::string_view(text).substr(after);
  auto m = re.match_prefix(slice);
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
  EXPECT_FALSE(m->has(1));
  EXPECT_TRUE(m->has(2));
  EXPECT_EQ(m->group(text, 1), "");
  EXPECT_EQ(re.group_count(), 2u);
}

TEST(UnicodeRegex, EmptyMatchesAdvanceByOneCharacter) {
  auto re = compile(R"(x*)");
  EXPECT_EQ(re.find_all("éx").size(), 3u);  // before é, "x", at the end
}

TEST(UnicodeRegex, RejectsWhatItCannotEmulate) {
  for (std::string_view bad :
       {R"(a\bb)", R"([\S])", R"([\W])", R"(\Ba)", R"(a(b)"}) {
    EXPECT_FALSE(UnicodeRegex::compile(bad).has_value()) << bad;
  }
}

const FixedRegex kWord{"test word regex", R"(\b\w+\b)", PatternFamily::Python};

TEST(UnicodeRegex, FixedPatternIsSharedAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<size_t> counts(8);
  for (size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back(
        [&, t] { counts[t] = kWord->find_all("ça va très bien").size(); });
  }
  for (auto& th : threads) th.join();
  for (size_t c : counts) EXPECT_EQ(c, 4u);
  EXPECT_EQ(&kWord.get(), &kWord.get());
}

TEST(UnicodeRegex, FixedPatternsAreListedByFamily) {
  const auto python = fixed_patterns(PatternFamily::Python);
  EXPECT_NE(std::find(python.begin(), python.end(), &kWord), python.end());
  const auto js = fixed_patterns(PatternFamily::JavaScript);
  EXPECT_EQ(std::find(js.begin(), js.end(), &kWord), js.end());
  kWord.warm();  // a warmed pattern searches as before
  EXPECT_EQ(kWord->find_all("ça va").size(), 2u);
}

TEST(UnicodeRegex, EscapedNamesMatchLiterally) {
  auto re = compile("^" + escape_regex("a.b$c") + "$");
  EXPECT_TRUE(re.contains("a.b$c"));
  EXPECT_FALSE(re.contains("aXb$c"));
}

}  // namespace
}  // namespace railvane
