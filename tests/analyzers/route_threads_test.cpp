// Route contracts and call graphs are resolved on several workers: the map
// must not depend on how many there are, nor on which worker took a route.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analyzers/express/express.h"
#include "analyzers/fastapi/fastapi.h"
#include "analyzers/next/next.h"
#include "analyzers/route_resolution.h"
#include "analyzers/route_scans.h"
#include "analyzers/walk/walk.h"
#include "core/config/config.h"
#include "core/path.h"
#include "support/analysis.h"
#include "support/text_file.h"

namespace railvane {
namespace {

using namespace railvane::testing;

// The indexes and route scans of `root`, as run_analysis makes them, with
// the dependency rules of its .railvane.toml when it has one.
struct ScannedRoot {
  JsModuleIndex js;
  PyModuleIndex py;
  std::vector<RouteScan> scans;
};

ScannedRoot scan_root(const fs::path& root) {
  RailvaneConfig config;
  if (fs::exists(root / ".railvane.toml")) {
    auto parsed = parse_config_text(read_text(root / ".railvane.toml"));
    EXPECT_TRUE(parsed.has_value()) << root;
    if (parsed) config = std::move(parsed).value();
  }
  auto compiled = CompiledDependencyRules::compile(config);
  EXPECT_TRUE(compiled.has_value());
  auto rules = std::make_shared<const CompiledDependencyRules>(
      std::move(compiled).value());
  auto walked = walk_sources(root, std::nullopt);
  EXPECT_TRUE(walked.has_value()) << root;
  ScannedRoot out;
  if (!walked) return out;
  out.js = build_js_module_index(root, walked->js_files, rules);
  out.py = build_py_module_index(root, walked->python_files, rules);
  out.scans = scan_framework_routes(
      {Framework::Next, Framework::Express, Framework::FastApi}, out.js,
      out.py);
  return out;
}

ApiMap route_map(const ScannedRoot& scanned, unsigned threads) {
  ModelBuilder builder("p");
  add_route_scans(scanned.scans, MapConfig{}, scanned.js, scanned.py, builder,
                  threads);
  return std::move(builder).finish();
}

// Trees of several apps with contracts (Zod, Pydantic), traced packages,
// local modules and configured rules, spread over many handler files.
TEST(RouteThreads, FixtureMapsDoNotDependOnTheWorkerCount) {
  const fs::path fixtures = RAILVANE_FIXTURES;
  for (const char* tree :
       {"express", "fastapi", "next/app_router", "next/real_world", "zod",
        "analysis/express-trace"}) {
    SCOPED_TRACE(tree);
    const ScannedRoot scanned = scan_root(fixtures / tree);
    const ApiMap one = route_map(scanned, 1);
    ASSERT_FALSE(one.endpoints.empty());
    for (unsigned threads : {2u, 5u, 0u}) {
      EXPECT_EQ(route_map(scanned, threads), one) << threads << " workers";
    }
  }
  // The trees above do reach contracts and traced dependencies.
  const ApiMap express = route_map(scan_root(fixtures / "express"), 0);
  EXPECT_FALSE(express.relations.empty());
  const ApiMap fastapi = route_map(scan_root(fixtures / "fastapi"), 0);
  EXPECT_FALSE(fastapi.schemas.empty());
  EXPECT_FALSE(fastapi.relations.empty());
}

// More routes than are resolved at once, each with a schema and a traced
// package of its own, so that a result given to the wrong route, or a route
// left out between two batches, shows.
TEST(RouteThreads, EveryRouteKeepsItsOwnResultAcrossBatches) {
  constexpr int kRoutes = 700;
  TempDir dir;
  std::string app =
      "import express from \"express\";\n"
      "import axios from \"axios\";\n"
      "import twilio from \"twilio\";\n"
      "import { z } from \"zod\";\n"
      "const app = express();\n";
  for (int i = 0; i < kRoutes; ++i) {
    app += fmt::format(
        "const Body{0} = z.object({{ field{0}: z.string() }});\n", i);
    // Odd routes reach axios, even ones Twilio.
    app += fmt::format(
        "app.post(\"/r{0}/:id\", (req, res) => {{ Body{0}.parse(req.body); "
        "{1}; res.json({{}}); }});\n",
        i, i % 2 ? "axios.get(\"/x\")" : "twilio.messages.create()");
  }
  app += "app.listen(3000);\n";
  dir.write("package.json",
            R"({"dependencies": {"express": "4", "axios": "1", "zod": "3",)"
            R"( "twilio": "5"}})");
  dir.write("src/app.js", app);

  const ScannedRoot scanned = scan_root(dir.path());
  const ApiMap map = route_map(scanned, 0);
  EXPECT_EQ(map, route_map(scanned, 1));
  ASSERT_EQ(map.endpoints.size(), static_cast<size_t>(kRoutes));

  std::map<std::string, std::string> dependency_names;
  for (const Dependency& d : map.dependencies) dependency_names[d.id] = d.name;
  std::map<std::string, std::vector<std::string>> reached;
  for (const Relation& r : map.relations) {
    reached[r.endpoint_id].push_back(dependency_names[r.dependency_id]);
  }
  for (int i = 0; i < kRoutes; ++i) {
    const std::string path = fmt::format("/r{}/{{id}}", i);
    SCOPED_TRACE(path);
    const std::string id = endpoint_id("POST", path);
    auto endpoint = std::find_if(map.endpoints.begin(), map.endpoints.end(),
                                 [&](const Endpoint& e) { return e.id == id; });
    ASSERT_NE(endpoint, map.endpoints.end());
    ASSERT_TRUE(endpoint->contract.has_value());
    ASSERT_EQ(endpoint->contract->request.bodies.size(), 1u);
    auto body = std::find_if(
        map.schemas.begin(), map.schemas.end(), [&](const Schema& s) {
          return s.id == endpoint->contract->request.bodies[0].schema_id;
        });
    ASSERT_NE(body, map.schemas.end());
    ASSERT_EQ(body->properties.size(), 1u);
    EXPECT_EQ(body->properties[0].name, fmt::format("field{}", i));
    ASSERT_EQ(endpoint->contract->request.parameters.size(), 1u);
    EXPECT_EQ(endpoint->contract->request.parameters[0].name, "id");
    EXPECT_EQ(reached[id],
              std::vector<std::string>{i % 2 ? "HTTP client" : "Twilio"});
  }
}

}  // namespace
}  // namespace railvane
