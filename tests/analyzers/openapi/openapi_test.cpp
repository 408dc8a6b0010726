/*
 * Runs the OpenAPI reader on small documents written to a temporary directory and checks what it
 * refuses, in which words, and what it imports. Each document goes through the read helper, which
 * turns the outcome into an error text and a map, so a test can compare either. The cases cover
 * the version check, the choice between the JSON and YAML readers, and the locations and extension
 * keys of an imported operation.
 */
#include "analyzers/openapi/openapi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;

using Root = railvane::testing::TempDir;

struct Read {
  std::string error;  // empty on success
  ApiMap map;
};

// Each call gets a new builder, so nothing carries over between documents. The map is finished on
// failure too; check error before relying on it.
Read read(const Root& root, const fs::path& document) {
  ModelBuilder builder("p");
  auto status = read_openapi_document(root.path(), document, builder);
  Read out;
  if (!status) out.error = status.error().message();
  out.map = std::move(builder).finish();
  return out;
}

TEST(OpenApiDocument, VersionGate) {
  // Unquoted 3.0.3 has two dots and so is a YAML text, but unquoted 3.0 is a number and is
  // reported as an empty version. The quoted "3.0" is a text and is still refused, as it lacks the
  // third part. The tab in the last case has to appear escaped in the message.
  struct Case {
    const char* text;
    const char* found;  // nullptr: accepted
  } cases[] = {
      {"openapi: 3.0.3\npaths: {}\n", nullptr},
      {"openapi: 3.1.0-beta\n", nullptr},
      {"openapi: \"3.0\"\n", "3.0"},
      {"openapi: 3.0\n", ""},  // a number
      {"[openapi]\n", ""},
      {"openapi: \"3.2.0\\t\"\n", "3.2.0\\u0009"},
  };
  for (const Case& c : cases) {
    Root root;
    const fs::path doc = root.write("api.yaml", c.text);
    const std::string expected =
        c.found == nullptr
            ? ""
            : "failed to parse OpenAPI document " + doc.string() +
                  ": expected OpenAPI 3.0 or 3.1, found '" + c.found + "'";
    EXPECT_EQ(read(root, doc).error, expected) << c.text;
  }
}

// Documents that are refused before their version is read, or for what
// their version says, name the reason in so many words.
TEST(OpenApiDocument, RefusalsSayWhatWasFound) {
  // The {} in a reason stands for the document's path, known once the file is written; a null
  // reason means the document is accepted.
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"api.yaml", "swagger: \"2.0\"\npaths: {}\n",
       "failed to parse OpenAPI document {}: found Swagger '2.0': Swagger 2.0 "
       "documents are not read, only OpenAPI 3.0 and 3.1"},
      {"api.json", R"({"swagger": "2.0", "paths": {}})",
       "failed to parse OpenAPI document {}: found Swagger '2.0': Swagger 2.0 "
       "documents are not read, only OpenAPI 3.0 and 3.1"},
      // Both members: the OpenAPI version decides.
      {"api.yaml", "swagger: \"2.0\"\nopenapi: 3.0.0\n", nullptr},
      {"api.yaml", "openapi: 3.0.0\ninfo: {title: \"\xFF\"}\n",
       "failed to read OpenAPI document {}: stream did not contain valid "
       "UTF-8"},
  };
  for (const Case& c : cases) {
    Root root;
    const fs::path doc = root.write(c.name, c.text);
    // The pattern comes from the table at run time, so fmt::runtime is needed to opt out of the
    // compile-time format check.
    const std::string expected =
        c.reason == nullptr ? ""
                            : fmt::format(fmt::runtime(c.reason), doc.string());
    EXPECT_EQ(read(root, doc).error, expected) << c.text;
  }
}

TEST(OpenApiDocument, ReaderChosenByTheTargetsExtension) {
  Root root;
  // Valid YAML, but not JSON: a .JSON name takes the JSON reader.
  const std::string yaml_only = "openapi: 3.1.0\n";
  const std::string json_text = R"({"openapi": "3.1.0", "paths": {}})";
  // The extension is matched without regard to case. The JSON reader fails at the first character,
  // the "o" of "openapi", which shows that YAML was not tried.
  EXPECT_NE(read(root, root.write("a.JSON", yaml_only))
                .error.find("expected value at line 1 column 1"),
            std::string::npos);
  // JSON text under a YAML name passes because this document is also valid YAML; unknown and
  // absent extensions take the YAML reader as well.
  EXPECT_EQ(read(root, root.write("b.yml", json_text)).error, "");
  EXPECT_EQ(read(root, root.write("c.txt", yaml_only)).error, "");
  EXPECT_EQ(read(root, root.write("noext", yaml_only)).error, "");
  // A JSON-only spelling in a .yaml name is read as YAML.
  EXPECT_NE(
      read(root, root.write("d.yaml", "{\"openapi\": \"3.1.0\",}x")).error, "");
  // A link inside the root is read through, by its target's extension.
  const fs::path target = root.write("real.json", json_text);
  fs::create_symlink(target, root.path() / "link.yaml");
  EXPECT_EQ(read(root, root.path() / "link.yaml").error, "");
}

TEST(OpenApiDocument, ImportsOperationsWithLocationsAndSkipsExtensions) {
  Root root;
  // The subdirectory shows that sources are given relative to the root, as "docs/api.yaml".
  const fs::path doc = root.write("docs/api.yaml", R"(openapi: 3.0.0
paths:
  x-internal:
    get:
      responses: {"200": {description: ok}}
  /items:
    x-note: hidden
    get:
      responses:
        "200":
          description: ok
        x-internal:
          description: an extension
)");
  Read r = read(root, doc);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.map.endpoints.size(), 1u);
  const Endpoint& e = r.map.endpoints[0];
  EXPECT_EQ(e.method, "GET");
  EXPECT_EQ(e.path, "/items");
  EXPECT_EQ(e.framework, "openapi");
  EXPECT_TRUE(e.spec_only);
  ASSERT_EQ(e.sources.size(), 1u);
  EXPECT_EQ(e.sources[0], (SourceLocation{"docs/api.yaml", 8, 5}));
  ASSERT_TRUE(e.contract.has_value());
  ASSERT_EQ(e.contract->responses.size(), 1u);
  EXPECT_EQ(e.contract->responses[0].status, "200");
}

}  // namespace
}  // namespace railvane
