// Whole runs over the fixture trees of tests/fixtures/analysis, compared
// byte for byte with the expected map documents.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "analysis_test_support.h"

namespace railvane {
namespace {

using namespace railvane::testing;

const fs::path kFixtures = fs::path(RAILVANE_FIXTURES) / "analysis";

std::string read_expected(const std::string& name) {
  std::ifstream in(kFixtures / "expected" / (name + ".json"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An Express app with a health check, a duplicated route and a path
// parameter; only /api/** routes are kept.
TEST(Fixtures, ExpressRoutesFilteredToTheApi) {
  AnalysisRequest request = request_for(kFixtures / "express-routes");
  request.config.map.include_routes = {"/api/**"};
  auto map = run_analysis(request);
  ASSERT_TRUE(map.has_value()) << map.error().message();
  EXPECT_EQ(pretty_json(*map), read_expected("express-routes"));
}

// Handlers that reach a known package through an import, a classified local
// repository behind a service, a re-exported handler, a local helper,
// CommonJS requires and both kinds of configured rule.
TEST(Fixtures, ExpressTracedDependencies) {
  const fs::path root = kFixtures / "express-trace";
  AnalysisRequest request = request_for(root);
  std::ifstream in(root / ".railvane.toml", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto config = parse_config_text(text.str());
  ASSERT_TRUE(config.has_value());
  request.config = std::move(config).value();
  auto map = run_analysis(request);
  ASSERT_TRUE(map.has_value()) << map.error().message();
  EXPECT_EQ(pretty_json(*map), read_expected("express-trace"));
}

}  // namespace
}  // namespace railvane

namespace railvane {
namespace {

using namespace railvane::testing;

// A 3.0 YAML and a 3.1 JSON document beside an Express route that one of
// them documents: every operation, merged where ids meet, with its contract,
// schemas, references and security requirements.
TEST(Fixtures, OpenApiDocumentsMergedWithCode) {
  const fs::path root = fs::path(RAILVANE_FIXTURES) / "openapi" / "petstore";
  AnalysisRequest request = request_for(root);
  request.openapi = {"openapi/pets.yaml", "openapi/store.json"};
  auto map = run_analysis(request);
  ASSERT_TRUE(map.has_value()) << map.error().message();
  std::ifstream in(fs::path(RAILVANE_FIXTURES) / "openapi" / "petstore.json",
                   std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  std::string text = expected.str();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  EXPECT_EQ(pretty_json(*map), text);
}

}  // namespace
}  // namespace railvane
