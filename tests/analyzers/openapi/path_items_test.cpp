// Path items behind "$ref": local ones are read where they lead, every one
// that cannot be read is skipped with a warning naming it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzers/openapi/openapi.h"
#include "support/temp_dir.h"

namespace railvane {
namespace {

using Root = railvane::testing::TempDir;

// A failed read is recorded without stopping, since the fatal ASSERT macros cannot be used in a
// function that returns a value. The error text is evaluated just when the check fails.
ApiMap import(const Root& root, const std::filesystem::path& document) {
  ModelBuilder builder("p");
  auto status = read_openapi_document(root.path(), document, builder);
  EXPECT_TRUE(status.has_value()) << status.error().message();
  return std::move(builder).finish();
}

// The result points into map.endpoints, so the map has to outlive it unchanged. Null means no
// match; the method is compared exactly, in upper case.
const Endpoint* find(const ApiMap& map, std::string_view method,
                     std::string_view path) {
  for (const Endpoint& e : map.endpoints) {
    if (e.method == method && e.path == path) return &e;
  }
  return nullptr;
}

TEST(OpenApiPathItems, LocalReferencesAreFollowedAndSkipsAreReported) {
  Root root;
  // In a JSON Pointer "~1" stands for "/", so '#/paths/~1real' names the member "/real". The
  // assertions below depend on the line numbers of this text: adding or removing a line shifts the
  // expected sources and warnings.
  const auto doc = root.write("api.yaml", R"(openapi: 3.1.0
paths:
  /users/{id}:
    $ref: '#/components/pathItems/User'
  /real:
    get:
      responses: {'200': {description: ok}}
  /alias:
    $ref: '#/paths/~1real'
  /twice:
    $ref: '#/paths/~1alias'
  /loop-a:
    $ref: '#/paths/~1loop-b'
  /loop-b:
    $ref: '#/paths/~1loop-a'
  /elsewhere:
    $ref: 'shared.yaml#/paths/~1pets'
  /missing:
    $ref: '#/components/pathItems/Nope'
  /listed: [1, 2]
components:
  pathItems:
    User:
      parameters:
        - {name: id, in: path, required: true, schema: {type: string}}
      get:
        operationId: getUser
        responses:
          '200':
            description: ok
            content:
              application/json:
                schema: {type: object, properties: {name: {type: string}}}
)");
  const ApiMap map = import(root, doc);

  const Endpoint* user = find(map, "GET", "/users/{id}");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->operation_id, "getUser");
  ASSERT_TRUE(user->contract.has_value());
  // The parameter is declared beside "get" in the referenced path item, so it has to be carried
  // into the operation's own request.
  ASSERT_EQ(user->contract->request.parameters.size(), 1u);
  EXPECT_EQ(user->contract->request.parameters[0].name, "id");
  // Declared by the member of "paths" that holds the reference.
  EXPECT_EQ(user->sources, (std::vector<SourceLocation>{{"api.yaml", 3, 3}}));
  // Through one and two references into "paths": the operation of /real.
  for (std::string_view path : {"/real", "/alias", "/twice"}) {
    const Endpoint* e = find(map, "GET", path);
    ASSERT_NE(e, nullptr) << path;
    EXPECT_EQ(e->sources, (std::vector<SourceLocation>{{"api.yaml", 6, 5}}));
  }
  // The four are "/users/{id}", "/real", "/alias" and "/twice"; the other five members of "paths"
  // each give a warning instead.
  EXPECT_EQ(map.endpoints.size(), 4u);

  std::vector<std::pair<uint32_t, std::string>> skipped;
  for (const Diagnostic& d : map.diagnostics) {
    EXPECT_EQ(d.code, "openapi-path-item-skipped");
    ASSERT_TRUE(d.source.has_value());
    skipped.emplace_back(d.source->line, d.message);
  }
  // Sorting by line makes the comparison independent of the order in which warnings are raised.
  // For "/loop-a" the chain goes to "/loop-b", back to "/loop-a" and meets '#/paths/~1loop-b' a
  // second time, which is the reference its message names.
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(
      skipped,
      (std::vector<std::pair<uint32_t, std::string>>{
          {12,
           "OpenAPI path item '/loop-a' was skipped: its $ref chain comes "
           "back to '#/paths/~1loop-b'"},
          {14,
           "OpenAPI path item '/loop-b' was skipped: its $ref chain comes "
           "back to '#/paths/~1loop-a'"},
          {16,
           "OpenAPI path item '/elsewhere' was skipped: its $ref "
           "'shared.yaml#/paths/~1pets' points to another document"},
          {18,
           "OpenAPI path item '/missing' was skipped: its $ref "
           "'#/components/pathItems/Nope' could not be resolved"},
          {20,
           "OpenAPI path item '/listed' was skipped: it is not an "
           "object"}}));
}

TEST(OpenApiPathItems, LongReferenceChainsStop) {
  // /p0 -> /p1 -> ... -> /p33, which holds the operation: 33 references.
  std::string text = "openapi: 3.0.0\npaths:\n";
  // Path number i needs 33 - i references, and the last one written here, in "/p32", leads to the
  // "/p33" added after the loop.
  for (int i = 0; i < 33; ++i) {
    text += "  /p" + std::to_string(i) + ": {$ref: '#/paths/~1p" +
            std::to_string(i + 1) + "'}\n";
  }
  text += "  /p33: {get: {responses: {'200': {description: ok}}}}\n";
  Root root;
  const ApiMap map = import(root, root.write("api.yaml", text));
  // /p1 needs 32 references and is read; /p0 needs 33.
  EXPECT_EQ(find(map, "GET", "/p0"), nullptr);
  EXPECT_NE(find(map, "GET", "/p1"), nullptr);
  // A single warning also shows that "/p1" to "/p32" were all read, as a skipped path item would
  // add its own.
  ASSERT_EQ(map.diagnostics.size(), 1u);
  EXPECT_EQ(map.diagnostics[0].message,
            "OpenAPI path item '/p0' was skipped: its $ref chain is longer "
            "than 32 references");
}

TEST(OpenApiPathItems, JsonDocumentWithAByteOrderMark) {
  Root root;
  // The first three bytes are the UTF-8 byte-order mark, which is not part of JSON's grammar and
  // has to be passed over before the opening brace is parsed.
  const auto doc = root.write(
      "api.json",
      "\xEF\xBB\xBF{\"openapi\": \"3.0.3\", \"paths\": {\"/a\": {\"get\": "
      "{\"responses\": {\"200\": {\"description\": \"ok\"}}}}}}");
  const ApiMap map = import(root, doc);
  ASSERT_EQ(map.endpoints.size(), 1u);
  EXPECT_EQ(map.endpoints[0].path, "/a");
}

}  // namespace
}  // namespace railvane
