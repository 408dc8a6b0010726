// The route analyzers of a run share one pool of workers: each scan must be
// what its analyzer gives alone, whatever frameworks run and however many
// workers there are.

#include "analyzers/route_scans.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analyzers/express/express.h"
#include "analyzers/fastapi/fastapi.h"
#include "analyzers/next/next.h"
#include "analyzers/walk/walk.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace railvane {
namespace {

using namespace railvane::testing;
namespace fs = std::filesystem;

// An application file that sorts before the many router files it mounts, so
// that its scan asks for bindings other workers may still be working out;
// App Router files with an interceptor; a FastAPI module.
void write_mixed_tree(const TempDir& dir) {
  std::string app =
      "const express = require('express');\nconst app = express();\n";
  for (int i = 0; i < 40; ++i) {
    app += fmt::format(
        "const r{0} = require('./routes/r{0}');\napp.use('/v{0}', r{0});\n", i);
    dir.write(
        fmt::format("server/routes/r{}.js", i),
        fmt::format("const express = require('express');\n"
                    "const router = express.Router();\n"
                    "router.get('/items/{0}', (req, res) => res.json());\n"
                    "module.exports = router;\n",
                    i));
    dir.write(fmt::format("app/api/r{}/route.ts", i),
              "export async function GET() { return Response.json([]); }\n");
  }
  dir.write("server/app.js", app);
  dir.write("middleware.ts", "export const config = { matcher: '/api/r1' };\n");
  dir.write("api/main.py",
            "from fastapi import FastAPI\napp = FastAPI()\n\n"
            "@app.get('/health')\ndef health():\n    return {}\n");
}

struct Indexes {
  JsModuleIndex js;
  PyModuleIndex py;
};

Indexes index_root(const fs::path& root) {
  auto walked = walk_sources(root, std::nullopt);
  EXPECT_TRUE(walked.has_value()) << root;
  Indexes out;
  if (!walked) return out;
  auto rules = std::make_shared<const CompiledDependencyRules>();
  out.js = build_js_module_index(root, walked->js_files, rules);
  out.py = build_py_module_index(root, walked->python_files, rules);
  return out;
}

TEST(ScanFrameworkRoutes, EachScanIsWhatItsAnalyzerGivesAlone) {
  TempDir mixed;
  write_mixed_tree(mixed);
  for (const fs::path& root :
       {mixed.path(), fixture_root("express/shop"),
        fixture_root("next/real_world"), fixture_root("fastapi/shop")}) {
    SCOPED_TRACE(root.string());
    const Indexes indexes = index_root(root);
    const std::string next =
        scan_json(scan_next_routes(root, indexes.js, 1), root);
    const std::string express =
        scan_json(scan_express_routes(root, indexes.js, 1), root);
    const std::string fastapi =
        scan_json(scan_fastapi_routes(root, indexes.py, 1), root);
    using enum Framework;
    const std::vector<std::pair<std::set<Framework>, std::vector<std::string>>>
        cases = {
            {{Next, Express, FastApi}, {next, express, fastapi}},
            {{Next}, {next}},
            {{Express}, {express}},
            {{FastApi}, {fastapi}},
            {{Next, FastApi}, {next, fastapi}},
            {{Express, FastApi}, {express, fastapi}},
            {{}, {}},
        };
    for (unsigned threads : {1u, 2u, 5u, 0u}) {
      for (const auto& [frameworks, want] : cases) {
        SCOPED_TRACE(fmt::format("{} frameworks on {} workers",
                                 frameworks.size(), threads));
        // The caller's work runs once, done by the time the scans come
        // back; the workers may still be ending.
        int alongside = 0;
        std::jthread ending;
        const std::vector<RouteScan> got = scan_framework_routes(
            frameworks, indexes.js, indexes.py, threads, [&] { ++alongside; },
            &ending);
        EXPECT_EQ(alongside, 1);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(scan_json(got[i], root), want[i]) << i;
        }
      }
    }
  }
}

// A failure of the caller's work reaches the caller, with or without the
// scans, on any number of workers; no scan comes back.
TEST(ScanFrameworkRoutes, FailureOfTheWorkAlongsideIsThrown) {
  TempDir mixed;
  write_mixed_tree(mixed);
  const Indexes indexes = index_root(mixed.path());
  using enum Framework;
  for (const std::set<Framework>& frameworks :
       std::vector<std::set<Framework>>{{Next, Express, FastApi}, {}}) {
    for (unsigned threads : {1u, 3u, 0u}) {
      std::jthread ending;
      EXPECT_THROW((void)scan_framework_routes(
                       frameworks, indexes.js, indexes.py, threads,
                       [] { throw std::runtime_error("alongside"); }, &ending),
                   std::runtime_error)
          << frameworks.size() << " frameworks on " << threads << " workers";
    }
  }
}

// The run moves the indexes on as soon as the scans come back, while the
// pool's workers may still be ending: none of them reads an index by then.
// The worker that lists the modules is held here right after listing the
// last one, until the indexes have moved: the listing once stepped the
// map's iterator on from there, into the moved map, and wrote past its list.
std::atomic<bool> indexes_moved{false};

TEST(ScanFrameworkRoutes, IndexesMayMoveOnceTheScansComeBack) {
  TempDir dir;
  dir.write("server/app.js",
            "const express = require('express');\nconst app = express();\n"
            "app.get('/a', (req, res) => res.json());\n");
  dir.write("server/other.js", "module.exports = 1;\n");
  Indexes indexes = index_root(dir.path());
  ASSERT_EQ(indexes.js.modules.size(), 2u);
  indexes_moved = false;
  set_modules_listed_hook([] {
    // Bounded: a pool without a second worker would wait for nothing.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!indexes_moved && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::optional<Indexes> moved;
  std::jthread ending;
  struct Release {
    ~Release() {
      indexes_moved = true;
      set_modules_listed_hook(nullptr);
    }
  } release;  // before `ending` joins, and `moved` goes
  const std::vector<RouteScan> got = scan_framework_routes(
      {Framework::Express}, indexes.js, indexes.py, 2, [] {}, &ending);
  moved.emplace(Indexes{std::move(indexes.js), std::move(indexes.py)});
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].routes.size(), 1u);
  EXPECT_EQ(got[0].routes[0].endpoint.path, "/a");
}

// The generated tree does reach every analyzer: its mounts resolve and its
// interceptor applies.
TEST(ScanFrameworkRoutes, MixedTreeReachesEveryAnalyzer) {
  TempDir mixed;
  write_mixed_tree(mixed);
  const Indexes indexes = index_root(mixed.path());
  const std::vector<RouteScan> scans = scan_framework_routes(
      {Framework::Next, Framework::Express, Framework::FastApi}, indexes.js,
      indexes.py);
  ASSERT_EQ(scans.size(), 3u);
  ASSERT_EQ(scans[0].routes.size(), 40u);
  EXPECT_EQ(scans[0].routes[1].endpoint.path, "/api/r1");
  EXPECT_EQ(scans[0].routes[1].dependency_hints.size(), 1u);
  EXPECT_TRUE(scans[0].routes[0].dependency_hints.empty());
  ASSERT_EQ(scans[1].routes.size(), 40u);
  EXPECT_EQ(scans[1].routes[0].endpoint.path, "/v0/items/0");
  ASSERT_EQ(scans[2].routes.size(), 1u);
  EXPECT_EQ(scans[2].routes[0].endpoint.path, "/health");
  // Each route carries its framework's language, which chooses how it is
  // resolved and traced.
  const Language languages[] = {Language::JavaScript, Language::JavaScript,
                                Language::Python};
  for (size_t i = 0; i < scans.size(); ++i) {
    for (const DiscoveredRoute& route : scans[i].routes)
      EXPECT_EQ(route.language, languages[i]) << route.endpoint.path;
  }
}

}  // namespace
}  // namespace railvane
