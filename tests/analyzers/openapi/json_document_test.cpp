/*
 * Pins down what read_json_document accepts and the exact error text and position it gives
 * otherwise. The budget tests build documents that sit right at a limit and then one step past it,
 * for depth, node count and scalar bytes. The rest covers malformed input, member order and how
 * numbers are classed.
 */
#include "analyzers/openapi/json_document.h"

#include <gtest/gtest.h>

#include <string>

namespace railvane {
namespace {

// The outermost array is level 0, so `inner` sits at level `levels`: with 65 arrays, a number
// inside them is at level 65.
std::string nested_arrays(int levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) +
         std::string(levels, ']');
}

// `values` values in all: one array holding values - 1 numbers.
std::string flat_array(uint64_t values) {
  // The array itself is the first value, so the loop starts at 1: 3 gives "[0,0]" and 1 gives
  // "[]".
  std::string text = "[";
  for (uint64_t i = 1; i < values; ++i) text += i == 1 ? "0" : ",0";
  return text + "]";
}

// An empty result means the document was accepted.
std::string error_of(std::string_view text) {
  auto value = read_json_document(text);
  return value ? "" : value.error();
}

TEST(JsonDocument, DepthBudgetAtTheLimitAndOnePast) {
  // 65 arrays: the innermost, empty, at level 64.
  EXPECT_EQ(error_of(nested_arrays(65)), "");
  // The 66th bracket opens level 65 and stands in column 66.
  EXPECT_EQ(error_of(nested_arrays(66)),
            "JSON document exceeds the 64-level depth budget at line 1 "
            "column 66");
  // A scalar counts towards depth too: the number is one level below the 65th array, at the same
  // column 66.
  EXPECT_EQ(error_of(nested_arrays(65, "1")),
            "JSON document exceeds the 64-level depth budget at line 1 "
            "column 66");
  // Hostile nesting ends at the budget, before the reader's own limit.
  EXPECT_EQ(error_of(nested_arrays(100000)),
            "JSON document exceeds the 64-level depth budget at line 1 "
            "column 66");
}

TEST(JsonDocument, NodeBudgetAtTheLimitAndOnePast) {
  EXPECT_EQ(error_of(flat_array(200000)), "");
  EXPECT_NE(error_of(flat_array(200001))
                .find("JSON document exceeds the 200000-node budget at line 1 "
                      "column "),
            std::string::npos);
  // Keys count as nodes: the object is the 200000th node, its key one past.
  std::string keyed = flat_array(199999);
  // Strips the outer brackets and rebuilds them around the numbers plus the object, so no extra
  // array is counted.
  keyed = "[" + keyed.substr(1, keyed.size() - 2) + ",{\"k\":0}]";
  EXPECT_NE(error_of(keyed).find("200000-node budget"), std::string::npos);
}

TEST(JsonDocument, ScalarByteBudgetAtTheLimitAndOnePast) {
  // Keys and texts together; escapes count decoded.
  const std::string at_limit =
      "{\"k\":\"" + std::string(16777216 - 2, 'a') + "\\n\"}";
  // One byte for the key, 16777214 letters and one for the decoded newline make exactly 16777216.
  EXPECT_EQ(error_of(at_limit), "");
  const std::string past =
      "{\"k\":\"" + std::string(16777216 - 1, 'a') + "\\n\"}";
  // Column 6 is the opening quote of the text, not the byte at which the budget ran out.
  EXPECT_EQ(error_of(past),
            "JSON document exceeds the 16777216-byte scalar budget at line 1 "
            "column 6");
}

// Positions are those of the offending token: the second "a" key opens at column 10. A control
// character in a key is escaped in the message, and a byte order mark is refused as an unexpected
// value.
TEST(JsonDocument, RefusedDocuments) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"a": 1, "a": 2})", "duplicate object key 'a' at line 1 column 10"},
      {"{\"a\\t\": 1, \"a\\t\": 2}",
       "duplicate object key 'a\\u0009' at line 1 column 12"},
      {R"({"a": NaN})", "expected value at line 1 column 7"},
      {R"({"a": 1e999})", "JSON numbers must be finite at line 1 column 7"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{\"a\": [1,]}", "expected value at line 1 column 10"},
      {"", "unexpected end of input at line 1 column 1"},
      {"{\"a\" 1}", "expected ':' at line 1 column 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// The first number is the largest unsigned 64-bit value and the second the smallest signed one.
// One above the unsigned maximum falls back to Float, and 2.0 is Float although its value is
// whole. White space around the document is accepted.
TEST(JsonDocument, ValuesKeepOrderAndNumberClasses) {
  auto value = read_json_document(
      " {\"z\": 18446744073709551615, \"a\": -9223372036854775808,"
      " \"m\": 2.0, \"n\": 18446744073709551616, \"t\": [true, null]}\r\n");
  // Must be an ASSERT, since the lines below dereference the value.
  ASSERT_TRUE(value.has_value()) << value.error();
  const auto& members = value->as_object();
  ASSERT_EQ(members.size(), 5u);
  // "z" comes before "a" as in the text, so members are not sorted by key.
  EXPECT_EQ(members[0].key, "z");
  EXPECT_EQ(members[0].value.as_number().kind, JsonNumberKind::Unsigned);
  EXPECT_EQ(members[1].value.as_number().kind, JsonNumberKind::Signed);
  EXPECT_EQ(members[2].value.as_number().kind, JsonNumberKind::Float);
  EXPECT_EQ(members[3].value.as_number().kind, JsonNumberKind::Float);
  EXPECT_TRUE(members[4].value.as_array()[1].is_null());
}

}  // namespace
}  // namespace railvane
