/*
 * Checks, mostly with tables of cases, the helpers that read Python call text as plain characters
 * and turn it into route paths. A scan takes the text between a call's parentheses, a split cuts
 * that text at its top-level commas, and a keyword lookup reads a literal from such pieces. The
 * last two tests cover joining a prefix to a path and rewriting path converters. Scans draw on a
 * CallBudget that the caller owns, so what one scan spends is gone for the next.
 */
#include "analyzers/fastapi/call_text.h"

#include <gtest/gtest.h>

#include <string>

namespace railvane {
namespace {

TEST(ScanCallArguments, ScansStringsAndEscapes) {
  struct Case {
    std::string source;
    size_t open;
    std::optional<std::string> args;
  };
  const Case cases[] = {
      {"get(')')", 3, "')'"},
      {R"(get('a\')b', x=1) tail)", 3, R"('a\')b', x=1)"},
      {"f(g(1), \"(\")", 1, "g(1), \"(\""},
      {"f([)], 2)", 1, "["},  // brackets mean nothing here
      {"f(1", 1, std::nullopt},
      {"f(1)", 0, std::nullopt},  // not on a parenthesis
      {"f(1)", 9, std::nullopt},
  };
  for (const Case& c : cases) {
    CallBudget budget;
    auto got = scan_call_arguments(c.source, c.open, budget);
    // Stops the test on a mismatch, so the dereference of c.args below only runs when a value
    // exists.
    ASSERT_EQ(got.has_value(), c.args.has_value()) << c.source;
    if (got) {
      EXPECT_EQ(got->first, *c.args) << c.source;
      // The second result is the closing parenthesis's index in the whole source, not in the
      // argument text.
      EXPECT_EQ(c.source[got->second], ')');
    }
    // Open at the very end of the text with budget left is not exhaustion.
    EXPECT_FALSE(budget.exhausted) << c.source;
  }
}

TEST(ScanCallArguments, BudgetAndWindow) {
  CallBudget budget;
  budget.remaining = 5;
  EXPECT_FALSE(scan_call_arguments("f(1234567)", 1, budget));
  EXPECT_TRUE(budget.exhausted);
  EXPECT_EQ(budget.remaining, 0u);
  // Even an empty call fails now, because the earlier scan left the shared budget at 0.
  EXPECT_FALSE(scan_call_arguments("f()", 1, budget));

  CallBudget small;
  // Both parentheses are charged: "(12)" costs exactly 4, and closing on the last unit is not
  // exhaustion.
  small.remaining = 4;
  auto exact = scan_call_arguments("f(12)", 1, small);
  ASSERT_TRUE(exact);
  EXPECT_EQ(small.remaining, 0u);
  EXPECT_FALSE(small.exhausted);

  // Argument text one byte past the window is absent with budget to spare.
  std::string longest = "(" + std::string(kFastApiCallWindow - 2, 'a') + ")";
  CallBudget fresh;
  EXPECT_TRUE(scan_call_arguments(longest, 0, fresh));
  EXPECT_FALSE(fresh.exhausted);
  // One more letter makes the call kFastApiCallWindow + 1 bytes, parentheses included; passing the
  // window also sets exhausted.
  std::string too_long = "(" + std::string(kFastApiCallWindow - 1, 'a') + ")";
  CallBudget other;
  EXPECT_FALSE(scan_call_arguments(too_long, 0, other));
  EXPECT_TRUE(other.exhausted);
}

TEST(SplitCallArguments, TopLevelPieces) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_call_arguments("'/x', dependencies=[Depends(a), Depends(b)]"),
            (Pieces{"'/x'", "dependencies=[Depends(a), Depends(b)]"}));
  // The empty piece between the two commas is dropped, and the escaped quote keeps the string open
  // over its comma.
  EXPECT_EQ(split_call_arguments(" 'a,b' , {1: 2, 3: 4},, \"c\\\",\" "),
            (Pieces{"'a,b'", "{1: 2, 3: 4}", "\"c\\\",\""}));
  // Annotation arguments split alike: brackets count with parentheses.
  EXPECT_EQ(split_call_arguments("Dict[str, int], \"a,b\", (1, 2)"),
            (Pieces{"Dict[str, int]", "\"a,b\"", "(1, 2)"}));
  EXPECT_EQ(split_call_arguments("  "), Pieces{});
  // A stray closer makes the depth negative: later commas do not cut.
  EXPECT_EQ(split_call_arguments("a), b, c"), (Pieces{"a), b, c"}));
}

TEST(KeywordArgument, FirstPlainLiteral) {
  EXPECT_EQ(keyword_argument({"'/x'", "prefix = '/api'"}, "prefix"), "/api");
  EXPECT_EQ(keyword_argument({"prefix=PREFIX"}, "prefix"), std::nullopt);
  // A value that is no literal does not end the search; the next piece with the same keyword is
  // used.
  EXPECT_EQ(keyword_argument({"prefix=PREFIX", "prefix='/b'"}, "prefix"), "/b");
  EXPECT_EQ(keyword_argument({"my_prefix='/a'"}, "prefix"), std::nullopt);
}

TEST(UnquotePythonString, Literals) {
  struct Case {
    const char* text;
    std::optional<std::string> value;
  };
  // An escaped quote or slash loses its backslash, while \n stays as two characters. Prefixed
  // strings are refused, and triple quotes lose only their outer pair.
  const Case cases[] = {
      {R"("a\"b")", "a\"b"},
      {R"('it\'s')", "it's"},
      {R"('a\/b\n')", "a/b\\n"},
      {" '/x' ", "/x"},
      {"''", ""},
      {"f'/items/{x}'", std::nullopt},
      {"r'/x'", std::nullopt},
      {"'/x\"", std::nullopt},
      {"'", std::nullopt},
      {"PATH", std::nullopt},
      {"'''/p'''", "''/p''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unquote_python_string(c.text), c.value) << c.text;
  }
}

TEST(JoinRouterPrefix, JoinsAndNormalizes) {
  struct Case {
    const char* prefix;
    const char* path;
    const char* joined;
  };
  // Two empty parts still give "/", and a path without a leading slash gets one.
  const Case cases[] = {
      {"/api/", "/users/", "/api/users"},
      {"/", "/x", "/x"},
      {"/api", "/", "/api"},
      {"", "", "/"},
      {"/api", "{id}", "/api/{id}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_router_prefix(c.prefix, c.path), c.joined)
        << c.prefix << " + " << c.path;
  }
}

TEST(StripPathConverters, WritesConvertersOut) {
  // The path converter leaves a "*" after the name, other converters vanish, and an unclosed brace
  // is copied unchanged.
  EXPECT_EQ(strip_path_converters("/files/{file_path:path}"),
            "/files/{file_path*}");
  EXPECT_EQ(strip_path_converters("/items/{item_id:int}/x"),
            "/items/{item_id}/x");
  EXPECT_EQ(strip_path_converters("/a/{id}/{b"), "/a/{id}/{b");
}

}  // namespace
}  // namespace railvane
