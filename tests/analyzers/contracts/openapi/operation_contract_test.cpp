/*
 * Checks how one OpenAPI operation becomes a request and response contract. Each test parses a
 * small document, picks an operation by path and method through resolve, and compares the contract
 * and the diagnostic codes. Expected schema ids are rebuilt from JSON pointers, so the tests also
 * pin which place in the document each schema is named after. One test covers merging, references
 * and skipped entries, the other the limits on parameters, media types and responses.
 */
#include "analyzers/contracts/openapi/operation_contract.h"

#include <gtest/gtest.h>

#include <string>

#include "core/path.h"
#include "core/text.h"

namespace railvane {
namespace {

// Bad JSON records a failure and yields a default value, so the calling test runs on with that.
// The error text is read only when the expectation fails.
JsonValue parse(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.has_value()) << v.error().to_string();
  return v ? std::move(v).value() : JsonValue();
}

// The label must be the one resolve passes, "api.json", since it is part of the hashed or joined
// text the id is made from.
std::string id_of(std::string_view pointer) {
  return schema_id("openapi:api.json:" + std::string(pointer));
}

std::vector<std::string> codes(const ContractResolution& r) {
  std::vector<std::string> out;
  for (const Diagnostic& d : r.diagnostics) out.push_back(d.code);
  return out;
}

// The operation `method` (lower case) of the path `path` in `doc`.
ContractResolution resolve(const JsonValue& doc, const std::string& path,
                           const std::string& method) {
  // Both find results are dereferenced unchecked, so the document must hold the path and the
  // method.
  const JsonValue& item = *doc.find("paths")->find(path);
  return openapi_operation_contract(
      doc, "api.json", SourceLocation{"api.json", 4, 7},
      "#/paths/" + escape_pointer_token(path), ascii_upper(method), item,
      *item.find(method));
}

TEST(OpenApiOperationContract, ParametersBodiesAndResponses) {
  const JsonValue doc = parse(R"({"paths": {"/pets/{id}": {
    "parameters": [
      {"name": "limit", "in": "query", "schema": {"type": "integer"}},
      {"name": "id", "in": "path", "schema": {"type": "string"}}
    ],
    "post": {
      "parameters": [
        {"name": "limit", "in": "query", "required": true, "schema": {"type": "number"}},
        {"name": "skip", "in": "Query", "schema": {}},
        {"in": "query", "schema": {}},
        {"name": "nothing", "in": "query"},
        {"name": "X-Shape", "in": "header",
         "content": {"application/json": {"schema": {"type": "object"}}}},
        {"$ref": "#/components/parameters/Trace"}
      ],
      "requestBody": {"$ref": "#/components/requestBodies/Pet"},
      "responses": {
        "200": {"content": {"application/json": {"schema": {"type": "string"}}}},
        "4XX": {"$ref": "#/components/responses/Problem"},
        "default": {"description": "no content"},
        "x-internal": {"description": "an extension, not a response"}
      }
    }
  }},
  "components": {
    "parameters": {"Trace": {"name": "trace", "in": "cookie", "schema": {"type": "string"}}},
    "requestBodies": {"Pet": {"required": true, "content": {
      "application/json": {"schema": {"type": "object"}},
      "text/plain": {}
    }}},
    "responses": {"Problem": {"content": {"application/problem+json": {"schema": {}}}}}
  }})");
  ContractResolution r = resolve(doc, "/pets/{id}", "post");
  EXPECT_TRUE(r.diagnostics.empty());
  ASSERT_TRUE(r.contract.has_value());
  const Contract& c = *r.contract;
  EXPECT_EQ(c.confidence, Confidence::Exact);
  // The slashes of the path are escaped as ~1 so that "/pets/{id}" stays a single pointer token.
  const std::string op = "#/paths/~1pets~1{id}/post";
  // The operation's required "limit" replaces the path item's optional one, while "id" is
  // inherited and is required without saying so. The entries with "Query" capitalised, without a
  // name, or with neither schema nor content are dropped but still count in the indexes: X-Shape
  // stays at 4. "trace" is named after the component its reference leads to.
  EXPECT_EQ(c.request.parameters,
            (std::vector<Parameter>{
                {"id", ParameterLocation::Path, true,
                 id_of("#/paths/~1pets~1{id}/parameters/1/schema")},
                {"limit", ParameterLocation::Query, true,
                 id_of(op + "/parameters/0/schema")},
                {"X-Shape", ParameterLocation::Header, false,
                 id_of(op + "/parameters/4/schema")},
                {"trace", ParameterLocation::Cookie, false,
                 id_of("#/components/parameters/Trace/schema")},
            }));
  // text/plain declares no schema and so gives no body. The required flag of the referenced
  // request body is carried to its content.
  EXPECT_EQ(
      c.request.bodies,
      (std::vector<Content>{{"application/json",
                             id_of("#/components/requestBodies/Pet/content/"
                                   "application~1json/schema"),
                             true}}));
  // The "x-internal" key is an extension and is left out, which leaves three of the four entries.
  ASSERT_EQ(c.responses.size(), 3u);
  EXPECT_EQ(c.responses[0].status, "200");
  EXPECT_EQ(c.responses[1].status, "4XX");
  EXPECT_EQ(
      c.responses[1].contents,
      (std::vector<Content>{{"application/problem+json",
                             id_of("#/components/responses/Problem/content/"
                                   "application~1problem+json/schema"),
                             false}}));
  // A response without content is still listed, with no contents.
  EXPECT_EQ(c.responses[2].status, "default");
  EXPECT_TRUE(c.responses[2].contents.empty());
  ASSERT_EQ(c.evidence.size(), 1u);
  EXPECT_EQ(c.evidence[0].detail,
            "Request and response contract declared by OpenAPI");
}

TEST(OpenApiOperationContract, BudgetsAreReportedOncePerOperation) {
  std::string params;
  for (int i = 0; i < 300; ++i) {
    params += (i ? "," : "") + std::string(R"({"name": "p)") +
              std::to_string(i) + R"(", "in": "query", "schema": {}})";
  }
  std::string content;
  for (int i = 0; i < 40; ++i) {
    // Entries 0, 4, 8 and so on have no schema. Of the 40, 30 have one, which is under the limit
    // of 32, so the expected warning shows that the limit counts media types before those without
    // a schema are dropped.
    content += (i ? "," : "") + std::string("\"type/") + std::to_string(i) +
               (i % 4 == 0 ? "\": {}" : "\": {\"schema\": {}}");
  }
  std::string responses;
  // Statuses 200 to 300 make 101 responses, one more than the 100 kept.
  for (int i = 0; i < 101; ++i) {
    responses +=
        (i ? "," : "") + std::string("\"") + std::to_string(200 + i) + "\": {}";
  }
  // The same 300 parameters stand on the path item and on the operation, so both lists are over
  // the limit, yet one warning is expected.
  const JsonValue doc =
      parse(R"({"paths": {"/a": {"parameters": [)" + params + R"(],
        "get": {"parameters": [)" +
            params + R"(],
                "requestBody": {"content": {)" +
            content + R"(}},
                "responses": {)" +
            responses + R"(}}},
      "/b": {"put": {"responses": {}}}}})");
  ContractResolution r = resolve(doc, "/a", "get");
  EXPECT_EQ(codes(r), (std::vector<std::string>{"openapi-parameter-budget",
                                                "openapi-content-budget",
                                                "openapi-response-budget"}));
  ASSERT_TRUE(r.contract.has_value());
  EXPECT_EQ(r.contract->request.parameters.size(), 256u);
  // The first 32 media types, less the 8 of them without a schema.
  EXPECT_EQ(r.contract->request.bodies.size(), 24u);
  EXPECT_EQ(r.contract->responses.size(), 100u);
  // Nothing declared: no contract.
  EXPECT_FALSE(resolve(doc, "/b", "put").contract.has_value());
}

}  // namespace
}  // namespace railvane
