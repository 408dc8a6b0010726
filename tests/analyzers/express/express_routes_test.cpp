/*
 * Tests Express route discovery from single path rules up to scans of whole source trees. Fixture
 * tests compare complete scans with stored expectations, also across thread counts, while the
 * later tests write small projects to a temporary directory, index them and inspect the routes and
 * diagnostics. In between, prefix joining, middleware scope and middleware hints are checked
 * directly. A randomized test holds the grouped middleware index to the answers of the plain walk
 * over the same mounts.
 */
#include "analyzers/express/express.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "analyzers/express/middleware_index.h"
#include "analyzers/express/mounts.h"
#include "support/scan_fixture.h"
#include "support/temp_dir.h"

namespace railvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Binds the shared fixture check to the Express scanner and leaves the thread count at its
// default. Inside this namespace testing:: means the project's own support code, which is why the
// GoogleTest matchers above are imported with a leading "::".
void expect_fixture(const std::string& name) {
  testing::expect_fixture(name,
                          [](const fs::path& root, const JsModuleIndex& index) {
                            return scan_express_routes(root, index);
                          });
}

// Mounts across files, nested routers, a router mounted twice, route chains,
// constant and regular-expression paths, computed paths and mounts, and
// middleware scoped by owner, position and path.
TEST(ScanExpressRoutes, ShopFixture) {
  expect_fixture("express/shop");
}

// Without an application every file with routes is a root.
TEST(ScanExpressRoutes, NoAppFixture) {
  expect_fixture("express/no_app");
}

// Settings reads, registrations and mounts in comments, "//" and "/*" in
// strings, templates and regular expressions, parameter constraints.
TEST(ScanExpressRoutes, RealWorldFixture) {
  expect_fixture("express/real_world");
}

// Bindings and files are read in parallel; one worker and many give the
// same scan, diagnostics included.
TEST(ScanExpressRoutes, SameScanForAnyThreadCount) {
  testing::expect_fixtures_on_any_thread_count(
      {"express/shop", "express/no_app", "express/real_world"},
      [](const fs::path& root, const JsModuleIndex& index, unsigned threads) {
        return scan_express_routes(root, index, threads);
      });
}

TEST(JoinRoutePrefix, JoinsAndNormalizes) {
  struct Case {
    const char* prefix;
    const char* path;
    const char* joined;
  };
  // The joined path has one slash between segments and none at the end: "/api/" with "//users"
  // gives "/api/users", and "/api" with "/" stays "/api". An empty prefix still normalizes the
  // path, turning :id into {id}.
  const Case cases[] = {
      {"", "/users/:id", "/users/{id}"},
      {"/", "users", "/users"},
      {"/api", "/", "/api"},
      {"/api/", "//users", "/api/users"},
      {"/api", "/~a\\b", "/api/~a/b"},  // a regex body's backslash splits
      {"/a", "/{id}", "/a/{id}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(express::join_route_prefix(c.prefix, c.path), c.joined)
        << c.prefix << " + " << c.path;
  }
}

TEST(UseAppliesTo, NeedsOwnerOrderAndPathScope) {
  // The mount stands at offset 10, and the third argument of the calls is the position asked
  // about. Position 11 is covered and 10 is not, so the comparison is strict. The path must match
  // whole segments, which lets "/admin/x" in and keeps "/administrator" out.
  express::ExpressMount mount{"app", "/admin", {"guard"}, std::nullopt, 10, {}};
  EXPECT_TRUE(express::use_applies_to(mount, "app", 11, "/admin"));
  EXPECT_TRUE(express::use_applies_to(mount, "app", 11, "/admin/x"));
  EXPECT_FALSE(express::use_applies_to(mount, "app", 11, "/administrator"));
  EXPECT_FALSE(express::use_applies_to(mount, "app", 10, "/admin"));
  EXPECT_FALSE(express::use_applies_to(mount, "router", 11, "/admin"));
  mount.path = "/admin/";
  EXPECT_TRUE(express::use_applies_to(mount, "app", 11, "/admin/x"));
  mount.path = "/";
  EXPECT_TRUE(express::use_applies_to(mount, "app", 11, "/anything"));
  // Once the mount leads to another file it no longer counts here, even though owner, order and
  // path all still match.
  mount.target = fs::path("/root/r.js");
  EXPECT_FALSE(express::use_applies_to(mount, "app", 11, "/anything"));
}

TEST(ExpressMiddlewareHints, NamesTheLastSegment) {
  const SourceLocation at{"app.js", 3, 1};
  // a.json and b.json share their last segment, so both hints are named json. They must stay two
  // separate hints in registration order, and the full name survives in the evidence text.
  const auto hints =
      express::express_middleware_hints({"a.json", "auth", "b.json"}, at);
  ASSERT_EQ(hints.size(), 3u);
  EXPECT_EQ(hints[0].name, "json");
  EXPECT_EQ(hints[0].evidence.detail,
            "Express registered middleware 'a.json' before the handler");
  EXPECT_EQ(hints[0].evidence.source, at);
  EXPECT_EQ(hints[1].name, "auth");
  EXPECT_EQ(hints[2].name, "json");
  EXPECT_EQ(hints[2].evidence.detail,
            "Express registered middleware 'b.json' before the handler");
}

// The grouped index must answer like the walk over every use() call, for
// scoped, root, trailing-slash, repeated and cross-file mounts alike.
TEST(MiddlewareIndex, AgreesWithMiddlewareRegisteredBefore) {
  // The values sit close together on purpose: "/ab" starts like "/a" but is a different segment,
  // "/a/" differs by its trailing slash, and "", "/" and "//" are variants of the root.
  const std::vector<std::string> paths = {"/",  "/a", "/a/",    "/a/b", "/ab",
                                          "//", "",   "/a/b/c", "/~x"};
  const std::vector<std::string> owners = {"app", "router"};
  // The fixed seed makes a failure repeatable. The standard defines the exact output of mt19937
  // but not that of the distributions, so plain remainders keep the same cases on each platform.
  std::mt19937 random(8);
  for (int round = 0; round < 300; ++round) {
    std::vector<express::ExpressMount> mounts;
    const size_t count = random() % 12;
    for (size_t i = 0; i < count; ++i) {
      express::ExpressMount m;
      m.owner = owners[random() % owners.size()];
      m.path = paths[random() % paths.size()];
      // Drawing from just six names makes repeats across mounts likely, while the extra "n" name
      // is unique within a round. Together they show differences in both order and handling of
      // duplicates.
      m.middleware = {"m" + std::to_string(random() % 6)};
      if (random() % 3 == 0) m.middleware.push_back("n" + std::to_string(i));
      if (random() % 5 == 0) m.target = fs::path("/root/r.js");
      m.offset = random() % 20;
      mounts.push_back(std::move(m));
    }
    // Offsets come from 0 to 19 and often collide. The order std::sort gives to equal offsets is
    // unspecified, but both sides receive the same vector, so ties cannot make them disagree.
    std::sort(mounts.begin(), mounts.end(),
              [](const auto& x, const auto& y) { return x.offset < y.offset; });
    const express::MiddlewareIndex index(mounts);
    for (const std::string& owner : owners) {
      for (const std::string& path : paths) {
        // The limits span both extremes: nothing lies before 0, and 20 is beyond the largest
        // offset. With 2 owners and 9 paths this makes 378 comparisons a round.
        for (uint64_t limit = 0; limit <= 20; ++limit) {
          ASSERT_EQ(
              index.before(owner, limit, path),
              express::middleware_registered_before(mounts, owner, limit, path))
              << owner << " " << path << " " << limit;
        }
      }
    }
  }
}

// Two router files that each mount the other under two prefixes double
// their contexts every pass, so the budget is reached long before the pass
// limit.
TEST(ScanExpressRoutes, MountCycleStopsAtTheContextBudget) {
  testing::TempDir dir;
  auto write = [&](const char* name, const char* text) {
    dir.write(name, text);
  };
  // The application enters the cycle once, at /root. From there a.js is served at /root, b.js at
  // /root/x and /root/y, then a.js at four paths, and so on, doubling each time.
  write("app.js",
        "const express = require('express');\n"
        "const a = require('./a');\n"
        "const app = express();\n"
        "app.use('/root', a);\n");
  write("a.js",
        "const express = require('express');\n"
        "const b = require('./b');\n"
        "const router = express.Router();\n"
        "router.get('/a', handleA);\n"
        "router.use('/x', b);\n"
        "router.use('/y', b);\n"
        "module.exports = router;\n");
  write("b.js",
        "const express = require('express');\n"
        "const a = require('./a');\n"
        "const router = express.Router();\n"
        "router.get('/b', handleB);\n"
        "router.use('/x', a);\n"
        "router.use('/y', a);\n"
        "module.exports = router;\n");
  const RouteScan scan =
      scan_express_routes(dir.path(), testing::index_tree(dir.path()));

  // Reaching the budget is reported once for the whole scan and not per mount, which is also why
  // the diagnostic carries no source location.
  ASSERT_EQ(scan.diagnostics.size(), 1u);
  EXPECT_EQ(scan.diagnostics[0].code, "express-context-budget");
  EXPECT_EQ(scan.diagnostics[0].message,
            "Stopped expanding Express router mounts after 10000 contexts");
  EXPECT_FALSE(scan.diagnostics[0].source);
  // One context is the application's; every other serves one route.
  EXPECT_EQ(scan.routes.size(), 9999u);
  // Contexts arise pass by pass, shorter prefixes first, so sorted paths show that the result is
  // ordered after the expansion and not left in discovery order.
  EXPECT_TRUE(
      std::is_sorted(scan.routes.begin(), scan.routes.end(),
                     [](const DiscoveredRoute& x, const DiscoveredRoute& y) {
                       return x.endpoint.path < y.endpoint.path;
                     }));
}

// Routers mounted in a loop: over a literal list of the same file they are
// mounted at its paths; otherwise the mount is warned about and the routers
// the file imports keep their own paths instead of being lost.
TEST(ScanExpressRoutes, RoutersMountedInALoop) {
  struct Case {
    const char* what;
    const char* index;
    std::vector<std::string> paths;
    size_t warnings;
  };
  // In the first case route.path and route.route are read from the list entries, so '/auth' joins
  // the application's '/v1' and the router's '/login' to give /v1/auth/login. In the second the
  // list comes from a call, so the expected paths carry neither the loop's prefix nor '/v1'.
  const Case cases[] = {
      {"a literal list",
       "const express = require('express');\n"
       "const authRoute = require('./auth.route');\n"
       "const userRoute = require('./user.route');\n"
       "const router = express.Router();\n"
       "const defaultRoutes = [\n"
       "  { path: '/auth', route: authRoute },\n"
       "  { path: \"/users\", route: userRoute },\n"
       "];\n"
       "defaultRoutes.forEach((route) => {\n"
       "  router.use(route.path, route.route);\n"
       "});\n"
       "module.exports = router;\n",
       {"GET /v1/auth/login", "GET /v1/users/list"},
       0},
      {"a list read elsewhere",
       "const express = require('express');\n"
       "const authRoute = require('./auth.route');\n"
       "const userRoute = require('./user.route');\n"
       "const router = express.Router();\n"
       "loadRoutes().forEach((r) => router.use(r.path, r.route));\n"
       "module.exports = router;\n",
       {"GET /login", "GET /list"},
       1},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    dir.write("app.js",
              "const express = require('express');\n"
              "const routes = require('./routes');\n"
              "const app = express();\n"
              "app.use('/v1', routes);\n");
    dir.write("routes/index.js", c.index);
    // The specifier './auth.route' already contains a dot, so it reaches this file only if ".js"
    // is still appended to it. The two route files also create their routers differently, one
    // straight from require and one through a named import of the module.
    dir.write("routes/auth.route.js",
              "const router = require('express').Router();\n"
              "router.get('/login', login);\n"
              "module.exports = router;\n");
    dir.write("routes/user.route.js",
              "const express = require('express');\n"
              "const router = express.Router();\n"
              "router.get('/list', list);\n"
              "module.exports = router;\n");
    const RouteScan scan =
        scan_express_routes(dir.path(), testing::index_tree(dir.path()));
    std::vector<std::string> paths;
    for (const DiscoveredRoute& r : scan.routes) {
      paths.push_back(r.endpoint.method + " " + r.endpoint.path);
    }
    // Both lists are sorted so that the comparison is about which routes exist, not about the
    // order in which the scan returns them.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected = c.paths;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected) << c.what;
    // A fatal assertion, because the first diagnostic is read below and must exist by then.
    ASSERT_EQ(scan.diagnostics.size(), c.warnings) << c.what;
    if (c.warnings > 0) {
      EXPECT_EQ(scan.diagnostics[0].code, "express-dynamic-mount");
    }
  }
}

}  // namespace
}  // namespace railvane
