/*
 * Checks validate_map, which accepts or rejects a whole ApiMap by its text lengths, list sizes and
 * serialized size, and the helpers that check one value against its limit. The table tests push
 * one field or list to its limit and expect a pass, then one step past it on a fresh map and
 * expect an error. The error text is rebuilt by text_message or item_message, so label, measured
 * size and limit must all match. Later tests plant several violations at once to pin the order in
 * which they are reported, and fill a map to the exact byte budget.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/validate.h"

namespace railvane {
namespace {

// n characters of two bytes each, so that a byte count would fail early.
std::string chars(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\xC3\xA9";
  return s;
}

SourceLocation place() {
  return SourceLocation{"src/a.js", 1, 1};
}

// Carries a source, because the source path cases write through source->file without checking that
// it is there.
Evidence evidence() {
  return Evidence::make(EvidenceKind::Call, "db.query", place());
}

// A valid map in which every checked list and optional value is present.
ApiMap base_map() {
  // The cases below index element 0 of these lists and dereference contract, const_value and
  // source unchecked, so dropping one here makes them undefined behaviour rather than a failed
  // expectation.
  ApiMap map;
  map.project.name = "api";
  map.project.frameworks = {"express"};
  Endpoint e;
  e.id = "ep-1";
  e.method = "GET";
  e.path = "/a";
  e.display_path = "/a";
  e.district = "A";
  e.framework = "express";
  e.operation_id = "getA";
  e.tags = {"a"};
  e.sources = {place()};
  Contract c;
  c.request.parameters = {
      Parameter{"id", ParameterLocation::Query, false, "s"}};
  c.request.bodies = {Content{"application/json", "s", true}};
  c.responses = {Response{"200", {Content{"application/json", "s", false}}}};
  c.evidence = {evidence()};
  e.contract = c;
  map.endpoints = {e};
  Schema s;
  s.id = "s";
  s.name = "S";
  s.format = "uuid";
  s.properties = {SchemaProperty{"p", "s", true}};
  s.variants = {"s"};
  s.enum_values = {Literal{LiteralKind::String, "x"}};
  s.const_value = Literal{LiteralKind::String, "x"};
  s.evidence = {evidence()};
  map.schemas = {s};
  map.dependencies = {
      Dependency{"dep-1", "db", DependencyKind::Datastore, false, {"pg"}}};
  map.relations = {Relation{"ep-1", "dep-1", Confidence::Exact, {evidence()}}};
  map.diagnostics = {
      Diagnostic{"no-routes", Severity::Warning, "none", place()}};
  return map;
}

// The measured size comes before the limit, as in "project name exceeds the supported text budget
// (257 > 256)".
std::string text_message(const std::string& label, size_t n, size_t limit) {
  return label + " exceeds the supported text budget (" + std::to_string(n) +
         " > " + std::to_string(limit) + ")";
}

std::string item_message(const std::string& label, size_t n, size_t limit) {
  return label + " exceeds the supported item budget (" + std::to_string(n) +
         " > " + std::to_string(limit) + ")";
}

TEST(ValidateTest, BaseMapPasses) {
  EXPECT_TRUE(validate_map(base_map()));
  // A map with no endpoints passes, and so does a diagnostic without a source.
  ApiMap empty;
  empty.project.name = "api";
  empty.diagnostics = {
      Diagnostic{"no-routes", Severity::Warning, "No routes", std::nullopt}};
  EXPECT_TRUE(validate_map(empty));
}

TEST(ValidateTest, TextBudgetsCountCharacters) {
  struct Case {
    std::string label;
    size_t limit;
    std::function<void(ApiMap&, const std::string&)> set;
  };
  // The return type must be spelled out: without it the lambda would return a copy of the
  // Contract, and the setters would change that copy instead of the map.
  auto contract = [](ApiMap& m) -> Contract& {
    return *m.endpoints[0].contract;
  };
  // Contract, schema and relation evidence share the label "evidence source path", so a failure
  // printed with that label does not tell which of the three cases it was.
  const std::vector<Case> cases = {
      {"project name", 256, [](ApiMap& m, auto& t) { m.project.name = t; }},
      {"project root", 4096, [](ApiMap& m, auto& t) { m.project.root = t; }},
      {"framework name", 64,
       [](ApiMap& m, auto& t) { m.project.frameworks[0] = t; }},
      {"HTTP method", 16,
       [](ApiMap& m, auto& t) { m.endpoints[0].method = t; }},
      {"endpoint path", 2048,
       [](ApiMap& m, auto& t) { m.endpoints[0].path = t; }},
      {"endpoint display path", 2048,
       [](ApiMap& m, auto& t) { m.endpoints[0].display_path = t; }},
      {"endpoint district", 256,
       [](ApiMap& m, auto& t) { m.endpoints[0].district = t; }},
      {"endpoint framework", 64,
       [](ApiMap& m, auto& t) { m.endpoints[0].framework = t; }},
      {"operation id", 512,
       [](ApiMap& m, auto& t) { m.endpoints[0].operation_id = t; }},
      {"endpoint tag", 256,
       [](ApiMap& m, auto& t) { m.endpoints[0].tags[0] = t; }},
      {"source path", 4096,
       [](ApiMap& m, auto& t) { m.endpoints[0].sources[0].file = t; }},
      {"response status", 7,
       [=](ApiMap& m, auto& t) { contract(m).responses[0].status = t; }},
      {"response media type", 256,
       [=](ApiMap& m, auto& t) {
         contract(m).responses[0].contents[0].media_type = t;
       }},
      {"parameter name", 512,
       [=](ApiMap& m, auto& t) { contract(m).request.parameters[0].name = t; }},
      {"request media type", 256,
       [=](ApiMap& m, auto& t) {
         contract(m).request.bodies[0].media_type = t;
       }},
      {"contract evidence", 4096,
       [=](ApiMap& m, auto& t) { contract(m).evidence[0].detail = t; }},
      {"evidence source path", 4096,
       [=](ApiMap& m, auto& t) { contract(m).evidence[0].source->file = t; }},
      {"schema name", 512, [](ApiMap& m, auto& t) { m.schemas[0].name = t; }},
      {"schema format", 128,
       [](ApiMap& m, auto& t) { m.schemas[0].format = t; }},
      {"schema property name", 512,
       [](ApiMap& m, auto& t) { m.schemas[0].properties[0].name = t; }},
      {"schema enum literal", 4096,
       [](ApiMap& m, auto& t) { m.schemas[0].enum_values[0].value = t; }},
      {"schema constant literal", 4096,
       [](ApiMap& m, auto& t) { m.schemas[0].const_value->value = t; }},
      {"schema evidence", 4096,
       [](ApiMap& m, auto& t) { m.schemas[0].evidence[0].detail = t; }},
      {"evidence source path", 4096,
       [](ApiMap& m, auto& t) { m.schemas[0].evidence[0].source->file = t; }},
      {"dependency name", 512,
       [](ApiMap& m, auto& t) { m.dependencies[0].name = t; }},
      {"dependency package", 512,
       [](ApiMap& m, auto& t) { m.dependencies[0].packages[0] = t; }},
      {"relation evidence", 4096,
       [](ApiMap& m, auto& t) { m.relations[0].evidence[0].detail = t; }},
      {"evidence source path", 4096,
       [](ApiMap& m, auto& t) { m.relations[0].evidence[0].source->file = t; }},
      {"diagnostic code", 128,
       [](ApiMap& m, auto& t) { m.diagnostics[0].code = t; }},
      {"diagnostic message", 4096,
       [](ApiMap& m, auto& t) { m.diagnostics[0].message = t; }},
      {"diagnostic source path", 4096,
       [](ApiMap& m, auto& t) { m.diagnostics[0].source->file = t; }},
  };
  for (const Case& c : cases) {
    ApiMap at_limit = base_map();
    // The limit itself is allowed. For "response status" this is 7 characters in 14 bytes, which a
    // byte count would refuse.
    c.set(at_limit, chars(c.limit));
    EXPECT_TRUE(validate_map(at_limit)) << c.label;

    ApiMap past = base_map();
    c.set(past, chars(c.limit + 1));
    auto r = validate_map(past);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), text_message(c.label, c.limit + 1, c.limit));
  }
  // Four-byte characters count once too.
  ApiMap wide = base_map();
  std::string name;
  // 256 of these take 1024 bytes and still fit; the ASCII character added below makes 257
  // characters and fails.
  for (int i = 0; i < 256; ++i) name += "\xF0\x9F\x9A\x86";
  wide.project.name = name;
  EXPECT_TRUE(validate_map(wide));
  wide.project.name += "x";
  EXPECT_EQ(validate_map(wide).error(), text_message("project name", 257, 256));
}

TEST(ValidateTest, NestedItemBudgets) {
  // Has no limit field, because each list in the table has the same limit of 1000.
  struct Case {
    std::string label;
    std::function<void(ApiMap&, size_t)> resize;
  };
  auto contract = [](ApiMap& m) -> Contract& {
    return *m.endpoints[0].contract;
  };
  const std::vector<Case> cases = {
      {"endpoint tags",
       [](ApiMap& m, size_t n) { m.endpoints[0].tags.resize(n); }},
      {"endpoint sources",
       [](ApiMap& m, size_t n) { m.endpoints[0].sources.resize(n); }},
      {"request parameters",
       [=](ApiMap& m, size_t n) { contract(m).request.parameters.resize(n); }},
      {"request bodies",
       [=](ApiMap& m, size_t n) { contract(m).request.bodies.resize(n); }},
      {"responses",
       [=](ApiMap& m, size_t n) { contract(m).responses.resize(n); }},
      {"contract evidence",
       [=](ApiMap& m, size_t n) { contract(m).evidence.resize(n); }},
      {"response contents",
       [=](ApiMap& m, size_t n) {
         contract(m).responses[0].contents.resize(n);
       }},
      {"schema properties",
       [](ApiMap& m, size_t n) { m.schemas[0].properties.resize(n); }},
      {"schema variants",
       [](ApiMap& m, size_t n) { m.schemas[0].variants.resize(n); }},
      {"schema enum values",
       [](ApiMap& m, size_t n) { m.schemas[0].enum_values.resize(n); }},
      {"schema evidence",
       [](ApiMap& m, size_t n) { m.schemas[0].evidence.resize(n); }},
      {"dependency packages",
       [](ApiMap& m, size_t n) { m.dependencies[0].packages.resize(n); }},
      {"relation evidence",
       [](ApiMap& m, size_t n) { m.relations[0].evidence.resize(n); }},
  };
  for (const Case& c : cases) {
    ApiMap at_limit = base_map();
    // The list has one element in base_map, so this adds 999 default-built ones, and the pass also
    // depends on those breaking no other budget.
    c.resize(at_limit, 1000);
    EXPECT_TRUE(validate_map(at_limit)) << c.label;
    ApiMap past = base_map();
    c.resize(past, 1001);
    auto r = validate_map(past);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), item_message(c.label, 1001, 1000));
  }
}

TEST(ValidateTest, TopLevelItemBudgets) {
  struct Case {
    std::string label;
    size_t limit;
    std::function<void(ApiMap&, size_t)> resize;
  };
  const std::vector<Case> cases = {
      {"endpoints", 10000, [](ApiMap& m, size_t n) { m.endpoints.resize(n); }},
      {"schemas", 50000, [](ApiMap& m, size_t n) { m.schemas.resize(n); }},
      {"dependencies", 10000,
       [](ApiMap& m, size_t n) { m.dependencies.resize(n); }},
      {"relations", 100000, [](ApiMap& m, size_t n) { m.relations.resize(n); }},
      {"diagnostics", 50000,
       [](ApiMap& m, size_t n) { m.diagnostics.resize(n); }},
  };
  for (const Case& c : cases) {
    // Starts from an empty map, not base_map, so resize builds each record with defaults. The pass
    // needs such records to break no budget of their own, and the 100000 relations of the largest
    // case to stay within the serialized size.
    ApiMap at_limit;
    c.resize(at_limit, c.limit);
    EXPECT_TRUE(validate_map(at_limit)) << c.label;
    ApiMap past;
    c.resize(past, c.limit + 1);
    auto r = validate_map(past);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), item_message(c.label, c.limit + 1, c.limit));
  }
}

TEST(ValidateTest, ReportsOnlyTheFirstViolation) {
  ApiMap map = base_map();
  // Both the endpoint count and the project name, 300 characters against 256, are over. The count
  // is expected, so it is checked before the name.
  map.endpoints.resize(10001);
  map.project.name = chars(300);
  EXPECT_EQ(validate_map(map).error(), item_message("endpoints", 10001, 10000));

  // Within a contract the counts come first, then the responses before the
  // parameters.
  map = base_map();
  // Refers into map, so each edit through it adds to the violations already there. It must not be
  // used once map is assigned again below.
  Contract& c = *map.endpoints[0].contract;
  c.request.parameters[0].name = chars(600);
  // Eight characters against a limit of 7, while the parameter name is already over at 600 against
  // 512.
  c.responses[0].status = "2000000X";
  EXPECT_EQ(validate_map(map).error(), text_message("response status", 8, 7));
  // The long status is still in place, so the expected message shows that the count is reported
  // before it.
  c.responses.resize(1001);
  EXPECT_EQ(validate_map(map).error(), item_message("responses", 1001, 1000));
  c.request.parameters.resize(1001);
  EXPECT_EQ(validate_map(map).error(),
            item_message("request parameters", 1001, 1000));

  // Every check of one record, its contract included, runs before the next
  // record; every endpoint before any schema, and so on down the map.
  map = base_map();
  map.endpoints.push_back(map.endpoints[0]);
  // A check that went through all methods before any contract would report the second endpoint's
  // method, so the message expected here rules that order out.
  map.endpoints[0].contract->request.parameters[0].name = chars(513);
  map.endpoints[1].method = chars(17);
  EXPECT_EQ(validate_map(map).error(),
            text_message("parameter name", 513, 512));
  map.endpoints[0] = base_map().endpoints[0];
  EXPECT_EQ(validate_map(map).error(), text_message("HTTP method", 17, 16));
  map = base_map();
  // Four sections are over at once. Each repair below removes the violation just reported, so the
  // next message shows which section is checked next: schemas, dependencies, relations,
  // diagnostics.
  map.schemas[0].name = chars(513);
  map.dependencies[0].name = chars(513);
  map.relations[0].evidence[0].detail = chars(4097);
  map.diagnostics[0].code = chars(129);
  EXPECT_EQ(validate_map(map).error(), text_message("schema name", 513, 512));
  map.schemas[0].name = "S";
  EXPECT_EQ(validate_map(map).error(),
            text_message("dependency name", 513, 512));
  map.dependencies[0].name = "db";
  EXPECT_EQ(validate_map(map).error(),
            text_message("relation evidence", 4097, 4096));
  map.relations[0].evidence[0].detail = "x";
  EXPECT_EQ(validate_map(map).error(),
            text_message("diagnostic code", 129, 128));

  // An over-long evidence detail is reported before its over-long file.
  map = base_map();
  map.relations[0].evidence[0].detail = chars(4097);
  map.relations[0].evidence[0].source->file = chars(4097);
  EXPECT_EQ(validate_map(map).error(),
            text_message("relation evidence", 4097, 4096));
}

TEST(ValidateTest, SerializedSizeIsCountedOnTheCompactForm) {
  // An unchecked text (a schema pattern) fills the map up to the budget.
  ApiMap map = base_map();
  // Set to an empty text before measuring, so that the member's name and quotes are already in
  // compact.size() and room counts the pattern's characters alone.
  map.schemas[0].constraints.pattern = "";
  std::string compact;
  ASSERT_TRUE(write_map_json_compact(map, compact));
  const size_t room = MAX_SERIALIZED_MAP_BYTES - compact.size();

  // An 'a' is written as one byte, so the compact form is now exactly MAX_SERIALIZED_MAP_BYTES
  // long, which is still allowed.
  map.schemas[0].constraints.pattern = std::string(room, 'a');
  EXPECT_TRUE(validate_map(map));

  map.schemas[0].constraints.pattern->push_back('a');
  auto r = validate_map(map);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "serialized map exceeds the 32 MiB output budget");

  // Escapes count as written: one quote becomes two bytes.
  map.schemas[0].constraints.pattern = std::string(room - 1, 'a') + "\"";
  // The pattern has room characters again, but they are written as room - 1 + 2 = room + 1 bytes,
  // so counting the unescaped text would let it pass.
  EXPECT_FALSE(validate_map(map));
}

TEST(ValidateTest, CheckHelpers) {
  // These helpers have the opposite sense to validate_map: a result that tests false means within
  // budget, and one that tests true holds the error message. Limits are inclusive, so an empty
  // text fits a limit of 0.
  EXPECT_FALSE(check_text_budget("x", "", 0));
  EXPECT_FALSE(check_text_budget("x", chars(3), 3));
  EXPECT_EQ(check_text_budget("x", chars(4), 3), text_message("x", 4, 3));
  EXPECT_FALSE(check_item_budget("y", 5, 5));
  EXPECT_EQ(check_item_budget("y", 6, 5), item_message("y", 6, 5));
  Evidence e = Evidence::make(EvidenceKind::Import, chars(4096));
  EXPECT_FALSE(check_evidence_budget("schema evidence", e));
  // The path is reported under a fixed label, not under the one passed in, which names only the
  // detail. The detail is still exactly at its limit of 4096, so the path is the one violation.
  e.source = SourceLocation{chars(4097), 1, 1};
  EXPECT_EQ(check_evidence_budget("schema evidence", e),
            text_message("evidence source path", 4097, 4096));
}

}  // namespace
}  // namespace railvane
