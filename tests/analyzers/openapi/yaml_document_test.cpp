/*
 * Tests the YAML reader's budgets, its error messages, and the values it builds from scalars,
 * aliases and merge keys. Failure cases go through error_of, which reduces a read to its error
 * text, empty when the document was accepted; value cases inspect the resulting JsonValue tree.
 * Budget tests come in pairs, one text that just fits and one a step past it, so a shifted limit
 * shows up on one side or the other.
 */
#include "analyzers/openapi/yaml_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace railvane {
namespace {

// Without a second argument the default limits apply, which the 64-level and 200000-node messages
// below rely on.
std::string error_of(std::string_view text, const YamlLimits& limits = {}) {
  auto value = read_yaml_document(text, limits);
  return value ? "" : value.error();
}

// A text shorter than the prefix compares unequal and gives false, so an empty error never matches
// a non-empty prefix.
bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The outermost sequence is not counted as a level: 65 brackets fit the 64-level budget and the
// 66th is refused where it opens, at column 66. With 100000 brackets the error is at the same
// place, so reading stops there instead of going on to the deepest level.
TEST(YamlDocument, DepthAndNodeBudgetsAtTheLimitAndOnePast) {
  auto nested = [](int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  auto flat = [](int scalars) {
    std::string text = "[";
    for (int i = 0; i < scalars; ++i) text += i == 0 ? "0" : ",0";
    return text + "]";
  };
  EXPECT_EQ(error_of(nested(65)), "");
  EXPECT_EQ(error_of(nested(66)),
            "YAML document exceeds the 64-level depth budget at line 1 "
            "column 66");
  EXPECT_EQ(error_of(nested(100000)),
            "YAML document exceeds the 64-level depth budget at line 1 "
            "column 66");
  std::string block;  // 100000 levels of block mappings, cut to the budget
  // Each level is indented by one more space, so the text grows with the square of the depth; 70
  // levels are enough to pass the limit.
  for (int i = 0; i < 70; ++i) block += std::string(i, ' ') + "a:\n";
  EXPECT_TRUE(starts_with(error_of(block),
                          "YAML document exceeds the "
                          "64-level depth budget"));
  // The sequence itself is a node: 199999 scalars and the sequence make exactly 200000, and one
  // more scalar goes over.
  EXPECT_EQ(error_of(flat(199999)), "");
  EXPECT_TRUE(starts_with(error_of(flat(200000)),
                          "YAML document exceeds the 200000-node budget"));
}

// Each budget with a small limit: the text passes at the limit and fails
// one past it.
TEST(YamlDocument, CountedBudgetsAtTheLimitAndOnePast) {
  struct Case {
    const char* what;
    std::function<void(YamlLimits&)> set;
    std::string at_limit;
    std::string past;
    std::string error;
  } cases[] = {
      // stream, document, sequence: 6 events plus one per scalar
      {"events", [](YamlLimits& l) { l.events = 8; }, "[1, 2]", "[1, 2, 3]",
       "YAML document exceeds the 8-event budget at line 2 column 1"},
      {"aliases", [](YamlLimits& l) { l.aliases = 2; }, "a: &x 1\nb: [*x, *x]",
       "a: &x 1\nb: [*x, *x, *x]",
       "YAML document exceeds the 2-alias budget at line 2 column 13"},
      {"anchors", [](YamlLimits& l) { l.anchors = 2; }, "[&a 1, &b 2]",
       "[&a 1, &b 2, &c 3]",
       "YAML document exceeds the 2-anchor budget at line 1 column 14"},
      {"merge keys", [](YamlLimits& l) { l.merge_keys = 1; },
       "a: &a {x: 1}\nb: {<<: *a}", "a: &a {x: 1}\nb: {<<: *a}\nc: {<<: *a}",
       "YAML document exceeds the 1-merge-key budget at line 3 column 5"},
      // the anchored sequence is 4 events
      {"replayed events", [](YamlLimits& l) { l.replayed_events = 8; },
       "a: &a [1, 2]\nb: [*a, *a]", "a: &a [1, 2]\nb: [*a, *a, *a]",
       "YAML document exceeds the 8-event alias replay budget at line 2 "
       "column 13"},
      {"replay nesting", [](YamlLimits& l) { l.replay_nesting = 2; },
       "a: &a 1\nb: &b [*a]\nd: *b", "a: &a 1\nb: &b [*a]\nc: &c [*b]\nd: *c",
       "YAML aliases nest deeper than 2 levels at line 4 column 4"},
      // Every node of an alias's copy counts: the sequence is 1 node, the
      // anchored mapping 5 (itself, two keys and two values), the copy the
      // anchor keeps 5, and each alias 5.
      {"nodes of alias copies", [](YamlLimits& l) { l.nodes = 16; },
       "[&a {x: 1, y: 2}, *a]", "[&a {x: 1, y: 2}, *a, *a]",
       "YAML document exceeds the 16-node budget at line 1 column 23"},
      {"scalar bytes", [](YamlLimits& l) { l.scalar_bytes = 4; }, "ab: cd",
       "ab: cde",
       "YAML document exceeds the 4-byte scalar budget at line 1 column 5"},
      {"comment bytes", [](YamlLimits& l) { l.comment_bytes = 10; },
       "a: 1 # 1234567\n#\n", "a: 1 # 12345678\n#\n",
       "YAML document exceeds the 10-byte comment budget at line 3 column 1"},
      {"comment bytes after a byte-order mark and wide characters",
       [](YamlLimits& l) { l.comment_bytes = 10; },
       "\xEF\xBB\xBF\xC3\xA9: \xC3\xA9 #12345678\n#\n",
       "\xEF\xBB\xBF\xC3\xA9: \xC3\xA9 #123456789\n#\n",
       "YAML document exceeds the 10-byte comment budget at line 3 column 1"},
  };
  for (const Case& c : cases) {
    // The limits are built anew for each case, so a lowered budget does not leak into the next
    // one.
    YamlLimits limits;
    c.set(limits);
    EXPECT_EQ(error_of(c.at_limit, limits), "") << c.what;
    EXPECT_EQ(error_of(c.past, limits), c.error) << c.what;
  }
}

TEST(YamlDocument, HostileDocumentsEndWithOneLineErrors) {
  std::string laughs = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 9; ++i) {
      // The cast is needed because c - 1 is an int, which cannot be appended to a string with +.
      laughs += std::string(i ? ", *" : "*") + static_cast<char>(c - 1);
    }
    laughs += "]\n";
  }
  // Nested anchors each keep a copy of what they hold.
  std::string nested_anchors;
  // The text has only about 10000 nodes, but each of the 30 anchors keeps a copy of the scalars
  // inside it, about 300000 nodes in all. The nesting of 30 stays within the depth budget, so it
  // is the node budget that ends the read.
  for (int i = 0; i < 30; ++i) {
    nested_anchors += "&a" + std::to_string(i) + " [";
  }
  for (int i = 0; i < 10000; ++i) nested_anchors += "0, ";
  nested_anchors += std::string(30, ']');
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {nested_anchors, "YAML document exceeds the 200000-node budget"},
      {laughs, "YAML document exceeds the 200000-node budget at line 6 "},
      {"a: &a [*a]",
       "YAML alias '*a' refers to a node that contains it at "
       "line 1 column 8"},
      {"a: *nowhere",
       "YAML alias '*nowhere' names no anchor at line 1 "
       "column 4"},
      {"a: 1\n---\nb: 2\n",
       "YAML input must hold exactly one document at line 2 column 1"},
      {"# nothing\n", "YAML input holds no document at line 2 column 1"},
      {"a: 1\na: 2\n", "duplicate mapping key 'a' at line 2 column 1"},
      {"\"a\\t\": 1\n\"a\\t\": 2\n",
       "duplicate mapping key 'a\\u0009' at line 2 column 1"},
      {"? [a]\n: 1\n", "YAML mapping keys must be scalars at line 1 column 3"},
      {"a: .nan\n", "YAML numbers must be finite at line 1 column 4"},
      {"a: -.inf\n", "YAML numbers must be finite at line 1 column 4"},
      {"a: 1e999\n", "YAML numbers must be finite at line 1 column 4"},
      {"a: {<<: 1}",
       "YAML merge key '<<' needs a mapping or a sequence of "
       "mappings at line 1 column 9"},
      {"a: 1\n b: [\n",
       "mapping values are not allowed in this context at line 2 column 3: "
       "near \" b: [\""},
      {"a: \"\x01\"\n",
       "control characters are not allowed at line 1 "
       "column 5: near \"a: \"\\u0001\"\""},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(c.text);
    EXPECT_TRUE(starts_with(error, c.error)) << c.text << "\n" << error;
    // A message may quote keys or input text, so control characters have to be escaped for it to
    // stay on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(YamlDocument, CoreSchemaScalarsAndKeys) {
  auto value = read_yaml_document(
      "200: plain key\n"
      "nulls: [~, null, Null, NULL, ]\n"
      "bools: [true, True, FALSE, yes]\n"
      "ints: [12, +7, -3, 0o17, 0x1F, 18446744073709551616]\n"
      "floats: [1e16, 1.5e-7, 2.0, .5, 1., -0.0]\n"
      "texts: ['12', \"true\", !!str 3, 3.0.1]\n"
      "block: |\n  block\n");
  ASSERT_TRUE(value.has_value()) << value.error();
  const auto& m = value->as_object();
  ASSERT_EQ(m.size(), 7u);
  // The key is written as a plain 200 but is kept as text, which is what lets response statuses be
  // looked up by string. Members are read by index here, in document order.
  EXPECT_EQ(m[0].key, "200");
  for (const JsonValue& v : m[1].value.as_array()) EXPECT_TRUE(v.is_null());
  const auto& bools = m[2].value.as_array();
  EXPECT_TRUE(bools[0].as_bool());
  EXPECT_TRUE(bools[1].as_bool());
  EXPECT_FALSE(bools[2].as_bool());
  EXPECT_EQ(bools[3].as_string(), "yes");  // YAML 1.1 spelling: a text
  // Non-negative integers, also those with a plus sign, are read through u, and negative ones are
  // Signed and read through i. The last value is 2^64, one more than 64 unsigned bits can hold, so
  // it becomes a Float instead of wrapping or failing.
  const auto& ints = m[3].value.as_array();
  EXPECT_EQ(ints[0].as_number().u, 12u);
  EXPECT_EQ(ints[1].as_number().u, 7u);
  EXPECT_EQ(ints[2].as_number().kind, JsonNumberKind::Signed);
  EXPECT_EQ(ints[2].as_number().i, -3);
  EXPECT_EQ(ints[3].as_number().u, 15u);
  EXPECT_EQ(ints[4].as_number().u, 31u);
  EXPECT_EQ(ints[5].as_number().kind, JsonNumberKind::Float);
  // The spelling decides the kind: 2.0 and 1e16 are whole numbers but stay Float.
  for (const JsonValue& v : m[4].value.as_array()) {
    EXPECT_EQ(v.as_number().kind, JsonNumberKind::Float);
  }
  EXPECT_EQ(m[4].value.as_array()[3].as_number().f, 0.5);
  // Quotes and the !!str tag keep a text from being resolved to a number or boolean. 3.0.1 needs
  // neither, as its second dot rules out a number.
  const auto& texts = m[5].value.as_array();
  EXPECT_EQ(texts[0].as_string(), "12");
  EXPECT_EQ(texts[1].as_string(), "true");
  EXPECT_EQ(texts[2].as_string(), "3");
  EXPECT_EQ(texts[3].as_string(), "3.0.1");
  // The "|" style keeps the final line break and drops the indentation.
  EXPECT_EQ(m[6].value.as_string(), "block\n");
}

TEST(YamlDocument, AliasesReplayAndMergeKeys) {
  auto value = read_yaml_document(
      "base: &base {a: 1, b: 2}\n"
      "more: &more {b: 3, c: 4}\n"
      "merged: {<<: [*base, *more], a: 0}\n"
      "copy: *base\n");
  ASSERT_TRUE(value.has_value()) << value.error();
  const JsonValue* merged = value->find("merged");
  ASSERT_NE(merged, nullptr);
  // The written a: 0 replaces the 1 from base although "<<" comes before it, b is 2 from base and
  // not 3 from more, and c comes from more alone.
  const auto& m = merged->as_object();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].key, "a");  // explicit keys win
  EXPECT_EQ(m[0].value.as_number().u, 0u);
  EXPECT_EQ(m[1].key, "b");  // earlier merged mappings win
  EXPECT_EQ(m[1].value.as_number().u, 2u);
  EXPECT_EQ(m[2].key, "c");
  // The alias still gives both of base's members: merging it elsewhere does not change what the
  // anchor holds.
  EXPECT_EQ(value->find("copy")->as_object().size(), 2u);
  // An alias key repeats the anchored key: a duplicate.
  EXPECT_EQ(error_of("&k key: 1\n*k : 2\n"),
            "duplicate mapping key 'key' at line 2 column 1");
}

// A shared response written once and named by every operation: how often
// an anchor is named is not a budget, only what the copies hold.
TEST(YamlDocument, OneAnchorNamedByEveryOperation) {
  std::string text =
      "components:\n  error: &error {description: failed, content: "
      "{application/json: {schema: {type: object}}}}\npaths:\n";
  // One copy of the response is 11 nodes, counting keys and values, and each path adds 7 of its
  // own. The 1000 paths come to about 18000 nodes, far below the default budget of 200000.
  for (int i = 0; i < 1000; ++i) {
    text +=
        "  /r" + std::to_string(i) + ": {get: {responses: {'500': *error}}}\n";
  }
  auto value = read_yaml_document(text);
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(value->find("paths")->as_object().size(), 1000u);
  // The last path is checked down to the description, which shows that the thousandth copy is as
  // complete as an earlier one would be.
  const JsonValue& last = value->find("paths")->as_object().back().value;
  EXPECT_EQ(last.find("get")
                ->find("responses")
                ->find("500")
                ->find("description")
                ->as_string(),
            "failed");
}

}  // namespace
}  // namespace railvane
