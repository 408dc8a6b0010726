// Component schemas shared by many operations: one record each, whose
// evidence names the component once, so the map grows with the document.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "analyzers/openapi/large_document.h"
#include "analyzers/openapi/openapi.h"
#include "core/json.h"
#include "core/path.h"
#include "core/validate.h"
#include "support/temp_dir.h"

namespace railvane {
namespace {

using Root = railvane::testing::TempDir;

ApiMap import(const Root& root, const std::filesystem::path& document) {
  ModelBuilder builder("p");
  auto status = read_openapi_document(root.path(), document, builder);
  EXPECT_TRUE(status.has_value()) << status.error().message();
  return std::move(builder).finish();
}

const Schema* named(const ApiMap& map, std::string_view name) {
  for (const Schema& s : map.schemas) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

TEST(OpenApiSharedSchemas, LargeDocumentGivesAMapOfItsOwnSize) {
  Root root;
  const std::string text =
      railvane::testing::large_openapi_document(2000, 1000);
  const auto doc = root.write("api.json", text);
  const ApiMap map = import(root, doc);
  EXPECT_EQ(map.endpoints.size(), 2000u);
  for (const Diagnostic& d : map.diagnostics) {
    EXPECT_NE(d.code, "model-budget-truncated") << d.message;
  }
  EXPECT_TRUE(validate_map(map).has_value());
  // Within a small multiple of the document, far below the 32 MiB budget.
  EXPECT_LT(map_json_size(map, JsonLayout::Compact), 8 * text.size());
  for (const Schema& s : map.schemas) {
    EXPECT_EQ(s.evidence.size(), 1u) << s.id;
    std::set<std::string> names;
    for (const SchemaProperty& p : s.properties) {
      EXPECT_TRUE(names.insert(p.name).second) << s.id << " " << p.name;
    }
  }
  const Schema* c7 = named(map, "C7");
  ASSERT_NE(c7, nullptr);
  ASSERT_EQ(c7->evidence.size(), 1u);
  // The component's key: its own line below "schemas", whichever of the
  // operations reached it.
  ASSERT_TRUE(c7->evidence[0].source.has_value());
  const SourceLocation& at = *c7->evidence[0].source;
  EXPECT_EQ(at.column, 7u);
  const size_t line_start = [&] {
    size_t pos = 0;
    for (uint32_t l = 1; l < at.line; ++l) pos = text.find('\n', pos) + 1;
    return pos;
  }();
  EXPECT_EQ(text.substr(line_start + 6, 5), "\"C7\":");
}

// A component reached at the top by one operation and just above the depth
// budget by another, in both orders: it is expanded in full, each property
// once, and its evidence names its declaration once.
TEST(OpenApiSharedSchemas, ComponentCutByTheDepthBudgetElsewhereIsKeptWhole) {
  // D0 .. D62 lead to Leaf at depth 63, where its properties are cut.
  std::string chain;
  for (int i = 0; i < 63; ++i) {
    chain += "    D" + std::to_string(i) +
             ": {properties: {p: {$ref: '#/components/schemas/" +
             (i < 62 ? "D" + std::to_string(i + 1) : std::string("Leaf")) +
             "'}}}\n";
  }
  const auto op = [](std::string_view method, std::string_view target) {
    return "    " + std::string(method) +
           ":\n      responses: {'200': {description: ok, content: "
           "{application/json: {schema: {$ref: '#/components/schemas/" +
           std::string(target) + "'}}}}}\n";
  };
  for (const bool deep_first : {true, false}) {
    SCOPED_TRACE(deep_first ? "deep first" : "shallow first");
    Root root;
    const auto doc =
        root.write("api.yaml",
                   "openapi: 3.1.0\npaths:\n  /a:\n" +
                       op("get", deep_first ? "D0" : "Leaf") + "  /b:\n" +
                       op("get", deep_first ? "Leaf" : "D0") +
                       "components:\n  schemas:\n"
                       "    Leaf:\n"
                       "      type: object\n"
                       "      properties:\n"
                       "        id: {type: string}\n"
                       "        tail: {type: array, items: {type: integer}}\n" +
                       chain);
    const ApiMap map = import(root, doc);
    const Schema* leaf = named(map, "Leaf");
    ASSERT_NE(leaf, nullptr);
    const std::string placeholder =
        schema_id("openapi:api.yaml:#/railvane-budget/openapi-schema-depth");
    ASSERT_EQ(leaf->properties.size(), 2u);
    EXPECT_EQ(leaf->properties[0].name, "id");
    EXPECT_EQ(leaf->properties[1].name, "tail");
    for (const SchemaProperty& p : leaf->properties) {
      EXPECT_NE(p.schema_id, placeholder) << p.name;
    }
    ASSERT_EQ(leaf->evidence.size(), 1u);
    EXPECT_EQ(leaf->evidence[0].source, (SourceLocation{"api.yaml", 11, 5}));
    const Schema* d5 = named(map, "D5");
    ASSERT_NE(d5, nullptr);
    EXPECT_EQ(d5->evidence.size(), 1u);
  }
}

}  // namespace
}  // namespace railvane
