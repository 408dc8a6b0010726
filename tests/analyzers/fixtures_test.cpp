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

// Route forms: a Next.js route under app/.well-known (a hidden folder the
// walk enters; another hidden one it does not), exports written inside
// strings (no routes), and Express routers defined and mounted in the same
// file, one on another, twice, with the middleware before each mount.
TEST(Fixtures, RouteForms) {
  auto map = run_analysis(request_for(kFixtures / "route-forms"));
  ASSERT_TRUE(map.has_value()) << map.error().message();
  EXPECT_EQ(pretty_json(*map), read_expected("route-forms"));
}

// The map of `root` with the configuration of its own .railvane.toml.
std::string traced_map(const fs::path& root) {
  AnalysisRequest request = request_for(root);
  std::ifstream in(root / ".railvane.toml", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto config = parse_config_text(text.str());
  EXPECT_TRUE(config.has_value());
  if (!config) return "";
  request.config = std::move(config).value();
  auto map = run_analysis(request);
  EXPECT_TRUE(map.has_value()) << map.error().message();
  return map ? pretty_json(*map) : "";
}

// Handlers that reach a known package through an import, a classified local
// repository behind a service, a re-exported handler, a local helper,
// CommonJS requires and both kinds of configured rule.
TEST(Fixtures, ExpressTracedDependencies) {
  EXPECT_EQ(traced_map(kFixtures / "express-trace"),
            read_expected("express-trace"));
}

// FastAPI handlers that reach known packages (directly and through a
// module-level client), a local repository module, a service module behind
// a local helper, and both kinds of configured rule; one handler has a
// Black-style signature.
TEST(Fixtures, FastApiTracedDependencies) {
  const fs::path root = fs::path(RAILVANE_FIXTURES) / "fastapi" / "traced";
  std::ifstream in(root.string() + ".json", std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  // The file is the JSON artifact `railvane generate` writes, line feed and
  // all.
  EXPECT_EQ(traced_map(root) + "\n", expected.str());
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
