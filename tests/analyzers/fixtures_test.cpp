// Whole runs over the fixture trees of tests/fixtures/analysis and others,
// compared with the committed digests of their maps (one line per route).

#include <gtest/gtest.h>

#include <string>

#include "support/analysis.h"
#include "support/golden.h"
#include "support/map_digest.h"
#include "support/text_file.h"

namespace railvane {
namespace {

using namespace railvane::testing;

const fs::path kFixtures = fs::path(RAILVANE_FIXTURES) / "analysis";

void expect_digest(const ApiMap& map, const std::string& name) {
  expect_golden(map_digest(map), kFixtures / "expected" / (name + ".digest"));
}

// An Express app with a health check, a duplicated route and a path
// parameter; only /api/** routes are kept.
TEST(Fixtures, ExpressRoutesFilteredToTheApi) {
  AnalysisRequest request = request_for(kFixtures / "express-routes");
  request.config.map.include_routes = {"/api/**"};
  auto map = run_analysis(request);
  ASSERT_TRUE(map.has_value()) << map.error().message();
  expect_digest(*map, "express-routes");
}

// Route forms: a Next.js route under app/.well-known (a hidden folder the
// walk enters; another hidden one it does not), exports written inside
// strings (no routes), and Express routers defined and mounted in the same
// file, one on another, twice, with the middleware before each mount.
TEST(Fixtures, RouteForms) {
  auto map = run_analysis(request_for(kFixtures / "route-forms"));
  ASSERT_TRUE(map.has_value()) << map.error().message();
  expect_digest(*map, "route-forms");
}

// The map of `root` with the configuration of its own .railvane.toml.
std::string traced_map(const fs::path& root) {
  AnalysisRequest request = request_for(root);
  auto config = parse_config_text(read_text(root / ".railvane.toml"));
  EXPECT_TRUE(config.has_value());
  if (!config) return "";
  request.config = std::move(config).value();
  auto map = run_analysis(request);
  EXPECT_TRUE(map.has_value()) << map.error().message();
  return map ? map_digest(*map) : "";
}

// Handlers that reach a known package through an import, a classified local
// repository behind a service, a re-exported handler, a local helper,
// CommonJS requires and both kinds of configured rule.
TEST(Fixtures, ExpressTracedDependencies) {
  expect_golden(traced_map(kFixtures / "express-trace"),
                kFixtures / "expected" / "express-trace.digest");
}

// FastAPI handlers that reach known packages (directly and through a
// module-level client), a local repository module, a service module behind
// a local helper, and both kinds of configured rule; one handler has a
// Black-style signature.
TEST(Fixtures, FastApiTracedDependencies) {
  const fs::path root = fs::path(RAILVANE_FIXTURES) / "fastapi" / "traced";
  expect_golden(traced_map(root), root.string() + ".digest");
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
  expect_golden(map_digest(*map),
                fs::path(RAILVANE_FIXTURES) / "openapi" / "petstore.digest");
}

}  // namespace
}  // namespace railvane
