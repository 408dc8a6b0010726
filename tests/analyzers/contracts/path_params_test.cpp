/*
 * Checks how infer_path_parameters turns the {name} placeholders of a route path into contract
 * parameters and string schemas. The call edits the endpoint's contract in place and appends to
 * the schema list it is given, so the tests build an endpoint, make the call and then inspect
 * both. Expected parameters are rebuilt from the endpoint's own id, which ties them to the route
 * under test. The cases cover modifiers, repeated names, contracts that exist before the call, and
 * the cost of a very long path.
 */
#include "analyzers/contracts/path_params.h"

#include <gtest/gtest.h>
#include <chrono>

#include <string>
#include <vector>

#include "core/path.h"
#include "support/cpu_clock.h"

namespace railvane {
namespace {

Endpoint endpoint(std::string path) {
  Endpoint e;
  e.method = "GET";
  e.path = std::move(path);
  // Computed from the method and path set just above; expected schema ids are built from this id,
  // so a test must not change either field afterwards.
  e.id = endpoint_id(e.method, e.path);
  e.framework = "express";
  e.sources = {SourceLocation{"src/app.ts", 3, 5}};
  return e;
}

Parameter path_parameter(const Endpoint& e, std::string name, bool required) {
  Parameter p;
  p.name = name;
  p.location = ParameterLocation::Path;
  p.required = required;
  // The key joins endpoint id, ":path:" and name, so the same name on two routes refers to two
  // different schemas.
  p.schema_id = schema_id(e.id + ":path:" + name);
  return p;
}

// This text is expected word for word even where the only parameter is optional, as in
// /docs/{slug?}.
const char kRequiredEvidence[] =
    "Route path exposes one or more required parameters";

TEST(InferPathParameters, PathWithoutBracesChangesNothing) {
  Endpoint e = endpoint("/health");
  std::vector<Schema> schemas;
  infer_path_parameters(e, schemas);
  EXPECT_FALSE(e.contract.has_value());
  EXPECT_TRUE(schemas.empty());
}

TEST(InferPathParameters, AddsParametersByModifier) {
  struct Case {
    const char* path;
    std::vector<std::pair<std::string, bool>> parameters;  // name, required
    size_t schemas;
  };
  // A "?" makes a parameter optional, a "*" alone leaves it required, and neither stays in the
  // name. Schemas are counted per named placeholder, not per parameter: /a/{id}/b/{id} gives one
  // parameter but two schemas.
  const Case cases[] = {
      {"/users/{id}", {{"id", true}}, 1},
      {"/docs/{slug?}", {{"slug", false}}, 1},
      {"/files/{rest*}", {{"rest", true}}, 1},
      {"/files/{rest?*}", {{"rest", false}}, 1},
      {"/a/{id}/b/{id}", {{"id", true}}, 2},
      {"/{org}/{repo}/issues", {{"org", true}, {"repo", true}}, 2},
      {"/x/{}/y/{a}", {{"a", true}}, 1},  // an empty name is no parameter
  };
  for (const Case& c : cases) {
    Endpoint e = endpoint(c.path);
    std::vector<Schema> schemas;
    infer_path_parameters(e, schemas);
    ASSERT_TRUE(e.contract.has_value()) << c.path;
    EXPECT_EQ(e.contract->confidence, Confidence::Inferred) << c.path;
    std::vector<Parameter> expected;
    for (const auto& [name, required] : c.parameters) {
      expected.push_back(path_parameter(e, name, required));
    }
    EXPECT_EQ(e.contract->request.parameters, expected) << c.path;
    ASSERT_EQ(schemas.size(), c.schemas) << c.path;
    // One entry per call, however many placeholders the path has; the size is asserted first
    // because the next check indexes the vector.
    ASSERT_EQ(e.contract->evidence.size(), 1u) << c.path;
    EXPECT_EQ(e.contract->evidence[0],
              Evidence::make(EvidenceKind::Heuristic, kRequiredEvidence,
                             e.sources[0]))
        << c.path;
  }
}

TEST(InferPathParameters, SchemaIsAnInferredStringKeyedByEndpointAndName) {
  Endpoint e = endpoint("/users/{id}");
  e.sources.clear();  // no source: evidence without a place
  std::vector<Schema> schemas;
  infer_path_parameters(e, schemas);
  ASSERT_EQ(schemas.size(), 1u);
  Schema expected;
  expected.id = schema_id(e.id + ":path:id");
  expected.name = "id";
  expected.kind = SchemaKind::String;
  expected.confidence = Confidence::Inferred;
  expected.evidence = {Evidence::make(
      EvidenceKind::Heuristic,
      "Inferred from a normalized route path parameter", std::nullopt)};
  EXPECT_EQ(schemas[0], expected);
  EXPECT_EQ(e.contract->evidence[0].source, std::nullopt);
}

TEST(InferPathParameters, DeclaredParametersAreKept) {
  // An exact contract that already declares the path parameter stays exact
  // and keeps its own parameter, and still gets the evidence.
  Endpoint declared = endpoint("/users/{id}");
  Contract exact;
  exact.confidence = Confidence::Exact;
  exact.request.parameters = {
      Parameter{"id", ParameterLocation::Path, false, "schema-own"}};
  declared.contract = exact;
  std::vector<Schema> schemas;
  infer_path_parameters(declared, schemas);
  EXPECT_EQ(declared.contract->confidence, Confidence::Exact);
  EXPECT_EQ(declared.contract->request.parameters, exact.request.parameters);
  EXPECT_EQ(declared.contract->evidence.size(), 1u);
  // A schema is appended even though the declared parameter keeps pointing at "schema-own".
  EXPECT_EQ(schemas.size(), 1u);

  // A query parameter of the same name is another parameter.
  Endpoint query = endpoint("/users/{id}");
  exact.request.parameters = {
      Parameter{"id", ParameterLocation::Query, true, "schema-q"}};
  query.contract = exact;
  schemas.clear();
  infer_path_parameters(query, schemas);
  EXPECT_EQ(query.contract->confidence, Confidence::Inferred);
  // The declared query parameter keeps index 0 and the inferred path parameter follows at index 1.
  // Having to add one is what separates this Inferred result from the Exact one above.
  ASSERT_EQ(query.contract->request.parameters.size(), 2u);
  EXPECT_EQ(query.contract->request.parameters[1],
            path_parameter(query, "id", true));
}

TEST(InferPathParameters, ManyParametersCostLinearTime) {
  // Each name once, then each again: duplicates are found without comparing
  // every pair (which took seconds at this size).
  std::string path;
  // Two rounds of 40000 names give 80000 placeholders, and each repeat lies 40000 placeholders
  // after its first use, so comparing neighbours would not find it.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40000; ++i) path += "/{p" + std::to_string(i) + "}";
  }
  Endpoint many = endpoint(path);
  std::vector<Schema> schemas;
  const auto start = testing::CpuClock::now();
  infer_path_parameters(many, schemas);
  const auto elapsed = testing::CpuClock::now() - start;
  ASSERT_TRUE(many.contract);
  EXPECT_EQ(many.contract->request.parameters.size(), 40000u);
  EXPECT_LT(elapsed, std::chrono::seconds(90));  // pairwise: many minutes
}

}  // namespace
}  // namespace railvane
