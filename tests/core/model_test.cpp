/*
 * Builds small lists of contract model values in scrambled order, sorts them with their own
 * comparison operators and checks which field decides each step. The expected positions fix both
 * the order of the fields and the order of the enum values, so reordering either shows up here.
 * The last two tests leave plain ordering: one asks when a set of constraints counts as empty, the
 * other runs normalize on a whole contract, whose result depends on the orderings tested before
 * it.
 */
#include "core/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace railvane {
namespace {

// The column defaults to 1, so a case names one only when it must show that the line outranks it.
SourceLocation at(const char* file, uint32_t line, uint32_t column = 1) {
  return SourceLocation{file, line, column};
}

// The byte 0xc3 is negative as a signed char and would then sort before "B"; compared unsigned it
// goes last. "b:r" comes before "b:s" although its flag is true, so the schema id decides before
// the flag.
TEST(ModelOrderTest, TextsCompareAsUnsignedBytesPrefixFirst) {
  std::vector<Content> list = {
      {"\xc3\xa9", "s", false},  // non-ASCII after every ASCII byte
      {"b", "s", false},        {"B", "s", false},
      {"ba", "s", false},       {"b", "r", true},
  };
  std::sort(list.begin(), list.end());
  std::vector<std::string> media;
  for (const Content& c : list)
    media.push_back(c.media_type + ":" + c.schema_id);
  EXPECT_EQ(media, (std::vector<std::string>{"B:s", "b:r", "b:s", "ba:s",
                                             "\xc3\xa9:s"}));
}

// The three Call entries share the detail "x", which leaves only the place to separate them.
// Framework "z" comes before Heuristic "a", so the kind outranks the detail.
TEST(ModelOrderTest, EvidenceByKindDetailThenPlace) {
  std::vector<Evidence> list = {
      Evidence::make(EvidenceKind::Heuristic, "a"),
      Evidence::make(EvidenceKind::Call, "x", at("f.ts", 2)),
      Evidence::make(EvidenceKind::Call, "x", at("f.ts", 1, 9)),
      Evidence::make(EvidenceKind::Call, "x"),
      Evidence::make(EvidenceKind::Framework, "z"),
  };
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list[0].kind, EvidenceKind::Framework);
  EXPECT_FALSE(list[1].source.has_value());  // absent place first
  EXPECT_EQ(list[2].source->line, 1u);
  EXPECT_EQ(list[3].source->line, 2u);
  EXPECT_EQ(list[4].kind, EvidenceKind::Heuristic);
}

// By text alone "1" would come first; the kind order String, Integer, Boolean, Null puts it after
// both strings.
TEST(ModelOrderTest, LiteralsGroupByKind) {
  std::vector<Literal> list = {{LiteralKind::String, "b"},
                               {LiteralKind::String, "a"},
                               {LiteralKind::Integer, "1"},
                               {LiteralKind::Null, "null"},
                               {LiteralKind::Boolean, "false"}};
  std::sort(list.begin(), list.end());
  std::vector<std::string> values;
  for (const Literal& l : list) values.push_back(l.value);
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "1", "false", "null"}));
}

// Each pair differs in the field under test, or sets a later field against it: the query parameter
// is required and the header one is not, yet the query one is smaller, because location is
// compared before the required flag.
TEST(ModelOrderTest, ParametersByNameLocationRequiredSchema) {
  Parameter path_id{"id", ParameterLocation::Path, true, "s1"};
  Parameter query_id{"id", ParameterLocation::Query, true, "s1"};
  Parameter optional_id{"id", ParameterLocation::Path, false, "s1"};
  Parameter other_schema{"id", ParameterLocation::Path, true, "s2"};
  EXPECT_LT(path_id, query_id);
  EXPECT_LT(optional_id, path_id);  // false before true
  EXPECT_LT(path_id, other_schema);
  EXPECT_NE(path_id, other_schema);
  EXPECT_LT(query_id, (Parameter{"id", ParameterLocation::Header, false, ""}));
  EXPECT_LT((Parameter{"id", ParameterLocation::Header, false, ""}),
            (Parameter{"id", ParameterLocation::Cookie, false, ""}));

  // De-duplication keeps every unequal one.
  std::vector<Parameter> list = {path_id, other_schema, path_id, optional_id,
                                 query_id};
  // unique drops only equal neighbours, so the sort must come first. Of the five entries path_id
  // appears twice, which leaves four.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  EXPECT_EQ(list.size(), 4u);
}

// A list that is a prefix of another is smaller, but an earlier difference beats length: the
// two-entry list precedes the single text/plain one because application/json is less than
// text/plain. Status 201 with no contents still follows every 200.
TEST(ModelOrderTest, ResponsesListsCompareElementWiseThenLength) {
  Response empty{"200", {}};
  Response json{"200", {{"application/json", "s", false}}};
  Response json_and_text{
      "200", {{"application/json", "s", false}, {"text/plain", "s", false}}};
  Response text{"200", {{"text/plain", "s", false}}};
  EXPECT_LT(empty, json);
  EXPECT_LT(json, json_and_text);
  EXPECT_LT(json_and_text, text);
  EXPECT_LT(text, (Response{"201", {}}));
}

// The entry with code "b" ends last despite having the lowest severity, and message "z" without a
// place follows "m" with one, so the message is compared before the place.
TEST(ModelOrderTest, DiagnosticsByCodeSeverityMessagePlace) {
  std::vector<Diagnostic> list = {
      {"b", Severity::Info, "m", std::nullopt},
      {"a", Severity::Error, "m", std::nullopt},
      {"a", Severity::Warning, "z", std::nullopt},
      {"a", Severity::Warning, "m", at("x.py", 3)},
      {"a", Severity::Warning, "m", std::nullopt},
      {"a", Severity::Info, "m", std::nullopt},
  };
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list[0].severity, Severity::Info);
  EXPECT_FALSE(list[1].source.has_value());
  EXPECT_TRUE(list[2].source.has_value());
  EXPECT_EQ(list[3].message, "z");
  EXPECT_EQ(list[4].severity, Severity::Error);
  EXPECT_EQ(list[5].code, "b");
}

// Emptiness means that no field is set, not that the values are zero or blank: a minimum length of
// 0, a "0" and an empty pattern each count as a constraint.
TEST(ModelTest, ConstraintsIsEmpty) {
  EXPECT_TRUE(Constraints{}.is_empty());
  Constraints c;
  c.min_length = 0;
  EXPECT_FALSE(c.is_empty());
  // Starting afresh leaves one field set at a time; otherwise the earlier minimum length alone
  // would make the next check pass.
  c = Constraints{};
  c.minimum = "0";
  EXPECT_FALSE(c.is_empty());
  c = Constraints{};
  c.pattern = "";
  EXPECT_FALSE(c.is_empty());
  c = Constraints{};
  c.max_items = 5;
  EXPECT_FALSE(c.is_empty());
}

TEST(ModelTest, ContractNormalizeSortsAndDedupesButKeepsContentOrder) {
  Contract c;
  c.request.parameters = {{"b", ParameterLocation::Query, false, "s"},
                          {"a", ParameterLocation::Path, true, "s"},
                          {"b", ParameterLocation::Query, false, "s"}};
  c.request.bodies = {{"text/plain", "s", false},
                      {"application/json", "s", false}};
  c.responses = {
      {"404", {}},
      {"200", {{"text/plain", "t", false}, {"application/json", "j", false}}}};
  c.evidence = {Evidence::make(EvidenceKind::Call, "x"),
                Evidence::make(EvidenceKind::Call, "x")};
  c.normalize();
  // This must stop the test on failure, since the lines after it index into the list.
  ASSERT_EQ(c.request.parameters.size(), 2u);
  EXPECT_EQ(c.request.parameters[0].name, "a");
  EXPECT_EQ(c.request.bodies[0].media_type, "application/json");
  EXPECT_EQ(c.responses[0].status, "200");
  EXPECT_EQ(c.responses[0].contents[0].media_type, "text/plain");
  EXPECT_EQ(c.evidence.size(), 1u);
}

}  // namespace
}  // namespace railvane
