/*
 * Checks what parse_json accepts, what it refuses and with which message and position, and how
 * JsonOptions loosens or tightens it. Most tests run a table of inputs and compare the resulting
 * value or the full error text, so a reworded message or a shifted column breaks them. Further
 * tests drive JsonTokenizer directly, feed the output of append_json_string back to the parser,
 * and parse thousands of altered documents drawn from a fixed seed. The tests share no state, as
 * each builds its own options.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_value.h"
#include "core/text.h"

namespace railvane {
namespace {

// Depth 2 gives "[[]]": the innermost array is empty, so the brackets are all there is to count.
std::string nested_arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The blank in front and the CR, LF and tab behind must be skipped, as the parser has to consume
// the whole input.
TEST(JsonValueTest, ParsesValuesKeepingMemberOrder) {
  auto r = parse_json(
      " {\"b\": [1, -2, 3.5e0, true, false, null], \"a\": {\"x\": \"y\"},"
      " \"\": []}\r\n\t");
  ASSERT_TRUE(r) << r.error().to_string();
  const JsonValue& v = *r;
  ASSERT_TRUE(v.is_object());
  // Members come in document order, "b" before "a", which a sorted container would lose. The empty
  // string is a valid key.
  const auto& members = v.as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].key, "");
  const auto& list = members[0].value.as_array();
  ASSERT_EQ(list.size(), 6u);
  // The kind says which field holds the exact value: u for a plain integer, i for one with a minus
  // sign, f once there is a fraction or exponent. The spelling "3.5e0" survives only in text.
  EXPECT_EQ(list[0].as_number().kind, JsonNumberKind::Unsigned);
  EXPECT_EQ(list[0].as_number().u, 1u);
  EXPECT_EQ(list[1].as_number().kind, JsonNumberKind::Signed);
  EXPECT_EQ(list[1].as_number().i, -2);
  EXPECT_EQ(list[2].as_number().kind, JsonNumberKind::Float);
  EXPECT_EQ(list[2].as_number().f, 3.5);
  EXPECT_EQ(list[2].as_number().text, "3.5e0");
  EXPECT_TRUE(list[3].is_bool() && list[3].as_bool());
  EXPECT_TRUE(list[4].is_bool() && !list[4].as_bool());
  EXPECT_TRUE(list[5].is_null());
  // Stops the test here on a null pointer, since the next line goes through the result.
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(v.find("a")->find("x")->as_string(), "y");
  // A missing key and a value that is no object both give a null pointer, so a caller needs no
  // type check before find.
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_EQ(list[0].find("a"), nullptr);  // not an object
}

// The cases stand on both sides of the 64-bit limits. 2^64 - 1 is still Unsigned and one more
// turns to Float; -2^63 is still Signed and one less turns to Float.
TEST(JsonValueTest, Numbers) {
  struct Case {
    const char* text;
    JsonNumberKind kind;
    // Compared for each kind, integers included. As a double, 18446744073709551615 rounds to 2^64,
    // so that case and the next one expect the same f and differ in kind alone.
    double f;
  };
  const std::vector<Case> cases = {
      {"0", JsonNumberKind::Unsigned, 0},
      {"-0", JsonNumberKind::Signed, 0},
      {"18446744073709551615", JsonNumberKind::Unsigned,
       18446744073709551615.0},
      {"18446744073709551616", JsonNumberKind::Float, 18446744073709551616.0},
      {"-9223372036854775808", JsonNumberKind::Signed, -9223372036854775808.0},
      {"-9223372036854775809", JsonNumberKind::Float, -9223372036854775809.0},
      {"1E+2", JsonNumberKind::Float, 100},
      {"-0.25e-1", JsonNumberKind::Float, -0.025},
      {"1e-400", JsonNumberKind::Float, 0},  // underflows to zero
  };
  for (const Case& c : cases) {
    auto r = parse_json(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(r->as_number().kind, c.kind) << c.text;
    EXPECT_EQ(r->as_number().f, c.f) << c.text;
    EXPECT_EQ(r->as_number().text, c.text);
  }
  // The exact limits are read from u and i, because a double cannot tell them from their
  // neighbours.
  EXPECT_EQ(parse_json("18446744073709551615")->as_number().u, UINT64_MAX);
  EXPECT_EQ(parse_json("-9223372036854775808")->as_number().i, INT64_MIN);
}

TEST(JsonValueTest, Strings) {
  struct Case {
    std::string json;
    // Holds its length, so the case with the escaped NUL expects one byte and not an empty text.
    std::string value;
  };
  // Escapes are decoded to UTF-8. The pair d83d, de86 joins to U+1F686 and gives the four bytes F0
  // 9F 9A 86, not two sequences of three. The last case shows that an unescaped 0x7F is allowed.
  const std::vector<Case> cases = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude86")", "\xF0\x9F\x9A\x86"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xC3\xA9\x7F\"", "\xC3\xA9\x7F"},
  };
  for (const Case& c : cases) {
    auto r = parse_json(c.json);
    ASSERT_TRUE(r) << c.json << ": " << r.error().to_string();
    EXPECT_EQ(r->as_string(), c.value) << c.json;
  }
}

TEST(JsonValueTest, RejectsInvalidJson) {
  struct Case {
    std::string json;
    std::string error;  // full text with position
  };
  // Columns count characters, not bytes: in the invalid UTF-8 case the quote is column 1, the
  // two-byte letter column 2 and the bad byte column 3. Bad numbers are reported at their first
  // character, bad escapes at their backslash, and input that ends early just past its last
  // character. "01" reads as a complete 0 followed by a stray 1, hence the trailing characters at
  // column 2.
  const std::vector<Case> cases = {
      {"", "unexpected end of input at line 1 column 1"},
      {"  \n ", "unexpected end of input at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // BOM
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\"a\":1,}", "expected string key at line 1 column 8"},
      {"[1,]", "expected value at line 1 column 4"},
      {"[1 2]", "expected ',' or ']' at line 1 column 4"},
      {"{\"a\" 1}", "expected ':' at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}' at line 1 column 8"},
      {"{1:2}", "expected string key at line 1 column 2"},
      {"[1", "unexpected end of input at line 1 column 3"},
      {"{\"a\"", "unexpected end of input at line 1 column 5"},
      {"{", "unexpected end of input at line 1 column 2"},
      {"01", "trailing characters at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"1.", "invalid number at line 1 column 1"},
      {"1e+", "invalid number at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"1e400", "JSON numbers must be finite at line 1 column 1"},
      {"tru", "expected value at line 1 column 1"},
      {"nulls", "trailing characters at line 1 column 5"},
      {"\"abc", "unexpected end of input in string at line 1 column 5"},
      {"\"a\tb\"", "control character in string at line 1 column 3"},
      {"\"\\x\"", "invalid escape in string at line 1 column 2"},
      {"\"\\u12G4\"", "invalid \\u escape in string at line 1 column 2"},
      {"\"\\ud800\"", "lone surrogate in \\u escape at line 1 column 2"},
      {"\"\\udc00\"", "lone surrogate in \\u escape at line 1 column 2"},
      {"\"\\ud800\\u0041\"", "lone surrogate in \\u escape at line 1 column 2"},
      {"\"\xC3\xA9\xFF\"", "invalid UTF-8 in string at line 1 column 3"},
      {"[\n  // note\n  1]", "expected value at line 2 column 3"},
      {"'a'", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto r = parse_json(c.json);
    // Must hold before error() is read, as a successful result has none.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().to_string(), c.error) << c.json;
  }
}

// The limit is inclusive. With 129 brackets the last opening one breaks it, so the error names
// column 129.
TEST(JsonValueTest, DepthLimit) {
  EXPECT_TRUE(parse_json(nested_arrays(128)));
  auto deep = parse_json(nested_arrays(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().to_string(),
            "JSON nesting exceeds 128 levels at line 1 column 129");
  // Objects count like arrays, scalars not at all.
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"k\":";
  objects += "1" + std::string(128, '}');
  EXPECT_TRUE(parse_json(objects));
  // Arrays and objects share one count: one array around 128 objects makes 129 levels.
  EXPECT_FALSE(parse_json("[" + objects + "]"));
  // Hostile nesting fails fast instead of exhausting the stack.
  EXPECT_FALSE(parse_json(std::string(1000000, '[')));
  JsonOptions shallow;
  shallow.max_depth = 2;
  EXPECT_TRUE(parse_json("[[1]]", shallow));
  EXPECT_FALSE(parse_json("[[[1]]]", shallow));
}

TEST(JsonValueTest, CommentsAndTrailingCommasOnlyWhenAllowed) {
  // The second entry of "include" starts with two slashes inside a string, which must come through
  // as text.
  const std::string tsconfig =
      "// compiler settings\n"
      "{\n"
      "  \"compilerOptions\": { /* paths */ \"baseUrl\": \".\", },\n"
      "  \"include\": [\"src\", \"//not a comment\",],\n"
      "}\n"
      "/* end */";
  EXPECT_FALSE(parse_json(tsconfig));
  JsonOptions loose;
  loose.allow_comments = true;
  loose.allow_trailing_commas = true;
  auto r = parse_json(tsconfig, loose);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->find("compilerOptions")->find("baseUrl")->as_string(), ".");
  ASSERT_EQ(r->find("include")->as_array().size(), 2u);
  EXPECT_EQ(r->find("include")->as_array()[1].as_string(), "//not a comment");

  // The two permissions are independent: allowing comments does not allow the comma before a
  // closing bracket.
  JsonOptions comments_only;
  comments_only.allow_comments = true;
  EXPECT_FALSE(parse_json("[1,]", comments_only));
  // A line comment may end with the input, without a line feed.
  EXPECT_TRUE(parse_json("[1 /* a */, 2] // b", comments_only));
  // Still one comma at most, and never a leading one.
  EXPECT_FALSE(parse_json("[1,,]", loose));
  EXPECT_FALSE(parse_json("[,]", loose));
  EXPECT_FALSE(parse_json("{,}", loose));
  // The error points to where the comment opens, column 4, not to the end of the input where it is
  // noticed.
  auto open = parse_json("[1 /* never closed", loose);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().to_string(),
            "unterminated comment at line 1 column 4");
  // One slash alone starts no comment, even where comments are allowed.
  EXPECT_FALSE(parse_json("[1] /", loose));
}

TEST(JsonValueTest, DuplicateKeys) {
  auto kept = parse_json(R"({"name": "a", "x": 1, "name": "b"})");
  ASSERT_TRUE(kept);
  // All three members stay in the list; only find prefers the later "name".
  EXPECT_EQ(kept->as_object().size(), 3u);
  EXPECT_EQ(kept->find("name")->as_string(), "b");  // the last one counts

  JsonOptions strict;
  strict.reject_duplicate_keys = true;
  // Keys are compared within one object, so "a" may appear again in nested ones.
  EXPECT_TRUE(parse_json(R"({"a": {"a": 1}, "b": {"a": 2}})", strict));
  auto dup = parse_json("{\"a\": 1,\n \"a\": 2}", strict);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().to_string(),
            "duplicate object key 'a' at line 2 column 2");
}

TEST(JsonValueTest, Budgets) {
  JsonOptions nodes;
  nodes.max_nodes = 4;  // the object, two keys, one value... and no more
  EXPECT_TRUE(parse_json(R"({"a": 1})", nodes));
  // The array and its three numbers make four nodes, just within the budget. A fourth number is
  // the fifth node and is refused at its own position, column 11.
  EXPECT_TRUE(parse_json("[1, 2, 3]", nodes));
  auto r = parse_json("[1, 2, 3, 4]", nodes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "JSON document exceeds the 4-node budget at line 1 column 11");
  // Keys count as well: one object, two keys and two values make five.
  EXPECT_FALSE(parse_json(R"({"a": 1, "b": 2})", nodes));

  JsonOptions bytes;
  bytes.max_string_bytes = 4;  // decoded bytes of keys and strings
  // "a" and "n" take one byte each and the escape decodes to two, four in all; the number costs
  // nothing. "ab" and "xyz" below need five.
  EXPECT_TRUE(parse_json(R"({"a": "\u00e9", "n": 12345})", bytes));
  auto s = parse_json(R"({"ab": "xyz"})", bytes);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message,
            "JSON document exceeds the 4-byte scalar budget");
}

TEST(JsonValueTest, TokenizerReportsPositions) {
  JsonTokenizer t("{\n  \"\xC3\xA9\": [true, -1.5]\n}");
  std::vector<std::tuple<JsonTokenKind, uint32_t, uint32_t>> seen;
  // Peeking consumes nothing, so the first next() still returns this brace.
  EXPECT_EQ(t.peek_kind(), JsonTokenKind::BeginObject);
  while (true) {
    auto token = t.next();
    ASSERT_TRUE(token) << token.error().to_string();
    seen.emplace_back(token->kind, token->line, token->column);
    if (token->kind == JsonTokenKind::Number) {
      EXPECT_EQ(token->number.text, "-1.5");
    }
    // End is recorded before the loop stops, which is why the wanted list closes with it.
    if (token->kind == JsonTokenKind::End) break;
  }
  using K = JsonTokenKind;
  const std::vector<std::tuple<JsonTokenKind, uint32_t, uint32_t>> want = {
      {K::BeginObject, 1, 1}, {K::String, 2, 3},    {K::Colon, 2, 6},
      {K::BeginArray, 2, 8},  {K::True, 2, 9},      {K::Comma, 2, 13},
      {K::Number, 2, 15},     {K::EndArray, 2, 19}, {K::EndObject, 3, 1},
      {K::End, 3, 2}};
  // The two-byte letter takes one column: the string opens at column 3 and spans three, so the
  // colon stands at 6.
  EXPECT_EQ(seen, want);
  auto end = t.at_end();
  ASSERT_TRUE(end);
  EXPECT_TRUE(*end);
}

TEST(JsonValueTest, ReadsWhatTheWriterEscapes) {
  std::string all_bytes;
  for (int c = 0; c < 0x80; ++c) all_bytes.push_back(static_cast<char>(c));
  const std::vector<std::string> texts = {
      "", all_bytes, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x86\xEF\xBF\xBD",
      "a\xFF\xC0z"};
  for (const std::string& text : texts) {
    std::string json;
    append_json_string(json, text);
    auto r = parse_json(json);
    ASSERT_TRUE(r) << r.error().to_string();
    // The writer replaces ill-formed bytes, so the last text comes back repaired and not as it
    // went in.
    EXPECT_EQ(r->as_string(), to_valid_utf8(text));
  }
}

// Mutated documents must fail or succeed cleanly, never crash or hang.
TEST(JsonValueTest, SurvivesMutatedInput) {
  const std::string seed =
      "{\"a\": [1, -2.5e3, \"x\\u00e9\\ud83d\\ude86\", true, null, {}],"
      " /* c */ \"b\": {\"c\": [[[]]], \"d\": \"\\\"\"}} // e\n";
  // Brackets, quotes, number characters and the letters of true, false and null keep many edits
  // close to real syntax; the last three bytes break UTF-8.
  const char alphabet[] =
      "[]{}\",:\\/*-+.0123456789eEtrufalsn \n\t\x80\xC3\xFF";
  JsonOptions loose;
  loose.allow_comments = true;
  loose.allow_trailing_commas = true;
  loose.reject_duplicate_keys = true;
  // A fixed start makes each run produce the same documents, so a failure can be repeated.
  uint32_t state = 12345;
  auto random = [&state] {
    state = state * 1103515245u + 12345u;
    // Drops the low bits, which repeat after short periods in a generator that wraps at a power of
    // two.
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    const int edits = 1 + random() % 4;
    for (int k = 0; k < edits; ++k) {
      const size_t at = random() % text.size();
      // The subtraction leaves out the literal's terminating NUL.
      const char c = alphabet[random() % (sizeof alphabet - 1)];
      switch (random() % 3) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        default:
          text.erase(at, 1);
          break;
      }
      // The next edit takes a remainder by text.size(), which must not be zero.
      if (text.empty()) text = "x";
    }
    for (const JsonOptions& options : {JsonOptions{}, loose}) {
      auto r = parse_json(text, options);
      if (!r) {
        // Either outcome is accepted, but a refusal has to carry a message and a line counted from
        // 1.
        EXPECT_GE(r.error().line, 1u) << text;
        EXPECT_FALSE(r.error().message.empty());
      }
    }
  }
}

}  // namespace
}  // namespace railvane
