#include "analyzers/express/file_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/reader.h"
#include "support/cpu_clock.h"

namespace railvane::express {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A one-module index whose module imports express and, optionally, a local
// router file.
struct Fixture {
  JsModuleIndex index;
  const JsModule* app = nullptr;
  std::vector<Diagnostic> diagnostics;

  explicit Fixture(std::string source) {
    JsModule router;
    router.path = "/root/routes/api.js";
    router.display_path = "routes/api.js";
    router.source = "const router = express.Router();\n";
    router.imports.push_back(express_import());
    index.modules.emplace(router.path, router);

    JsModule m;
    m.path = "/root/app.js";
    m.display_path = "app.js";
    m.source = std::move(source);
    m.comment_spans = scan_js_syntax(m.path, m.source).comment_spans;
    m.imports.push_back(express_import());
    ImportRecord api;
    api.specifier = "./routes/api";
    api.local_names = {"api"};
    api.bindings = {{"default", "api"}};
    api.resolved = router.path;
    m.imports.push_back(api);
    app = &index.modules.emplace(m.path, m).first->second;
  }

  static ImportRecord express_import() {
    ImportRecord r;
    r.specifier = "express";
    r.local_names = {"express"};
    r.bindings = {{"default", "express"}};
    return r;
  }

  ExpressFileScan scan() {
    return scan_express_file(*app, index, find_express_bindings(*app),
                             diagnostics);
  }
};

const char* kHead =
    "const app = express();\nconst router = express.Router();\n";

TEST(ScanExpressFile, RecordsRouteCalls) {
  Fixture f(std::string(kHead) +
            "app.get('/users', auth, list);\n"
            "router.get('/a', [auth, validate], handler);\n"
            "router.post('/b', [auth, handler]);\n"
            "app.get('title');\n"  // a setting read, no route
            "app.get(key);\n"      // neither, and no computed path
            "app.get('/x', auth, (req, res) => {});\n"
            "app.all(\"/any\", h);\n"
            "server.get('/ignored', h);\n"
            "app.post('/no-handler', );\n"
            "app.get();\n");
  const ExpressFileScan scan = f.scan();
  ASSERT_EQ(scan.routes.size(), 5u);
  EXPECT_TRUE(scan.has_app);
  const ExpressRouteCall& users = scan.routes[0];
  EXPECT_EQ(users.owner, "app");
  EXPECT_EQ(users.method, "get");
  EXPECT_EQ(users.path, "/users");
  EXPECT_THAT(users.middleware, ElementsAre("auth"));
  EXPECT_THAT(users.handler_symbols, ElementsAre("list"));
  EXPECT_EQ(scan.line_index.line_of(users.offset), 3u);
  EXPECT_THAT(scan.routes[1].middleware, ElementsAre("auth", "validate"));
  EXPECT_THAT(scan.routes[1].handler_symbols, ElementsAre("handler"));
  EXPECT_THAT(scan.routes[2].middleware, ElementsAre("auth"));
  EXPECT_THAT(scan.routes[2].handler_symbols, ElementsAre("handler"));
  // Every argument before an inline handler is middleware.
  EXPECT_EQ(scan.routes[3].path, "/x");
  EXPECT_THAT(scan.routes[3].middleware, ElementsAre("auth"));
  EXPECT_THAT(scan.routes[3].inline_handlers, ElementsAre("(req, res) => {}"));
  EXPECT_EQ(scan.routes[4].method, "all");
  EXPECT_THAT(f.diagnostics, IsEmpty());
}

TEST(ScanExpressFile, RecordsMounts) {
  Fixture f(std::string(kHead) +
            "app.use(express.json());\n"
            "app.use('/static');\n"
            "app.use('/api', auth, api);\n"
            "app.use('/local', auth, router);\n"
            "app.use(api);\n"
            "app.use();\n");
  const ExpressFileScan scan = f.scan();
  ASSERT_EQ(scan.mounts.size(), 6u);
  EXPECT_EQ(scan.mounts[0].path, "/");
  EXPECT_THAT(scan.mounts[0].middleware, ElementsAre("express.json"));
  EXPECT_FALSE(scan.mounts[0].target);
  EXPECT_EQ(scan.mounts[1].path, "/static");
  EXPECT_THAT(scan.mounts[1].middleware, IsEmpty());
  EXPECT_EQ(scan.mounts[2].path, "/api");
  EXPECT_THAT(scan.mounts[2].middleware, ElementsAre("auth"));
  EXPECT_EQ(scan.mounts[2].target,
            std::filesystem::path("/root/routes/api.js"));
  // A router of the same file is no cross-file mount, and no middleware.
  EXPECT_THAT(scan.mounts[3].middleware, ElementsAre("auth"));
  EXPECT_FALSE(scan.mounts[3].target);
  EXPECT_EQ(scan.mounts[3].local_router, "router");
  EXPECT_EQ(scan.mounts[2].local_router, "");
  EXPECT_EQ(scan.mounts[4].path, "/");
  EXPECT_TRUE(scan.mounts[4].target);
  EXPECT_THAT(scan.mounts[4].middleware, IsEmpty());
  EXPECT_EQ(scan.mounts[5].path, "/");
  EXPECT_THAT(f.diagnostics, IsEmpty());
}

TEST(ScanExpressFile, ReportsComputedPathsAndMounts) {
  Fixture f(std::string(kHead) +
            "let prefix = '/p';\n"
            "app.get(`/u/${id}`, h);\n"     // line 4
            "app.use(prefix, api);\n"       // line 5
            "app.use(prefix);\n"            // recorded at "/"
            "router.route(base).get(h);\n"  // line 7
            "app.get('/a' + '/b', h);\n");  // line 8
  const ExpressFileScan scan = f.scan();
  EXPECT_THAT(scan.routes, IsEmpty());
  ASSERT_EQ(scan.mounts.size(), 1u);
  EXPECT_EQ(scan.mounts[0].path, "/");
  ASSERT_EQ(f.diagnostics.size(), 4u);
  auto expect = [&](size_t i, const char* code, const char* message,
                    uint32_t line) {
    EXPECT_EQ(f.diagnostics[i].code, code);
    EXPECT_EQ(f.diagnostics[i].severity, Severity::Warning);
    EXPECT_EQ(f.diagnostics[i].message, message);
    EXPECT_EQ(f.diagnostics[i].source, (SourceLocation{"app.js", line, 1}));
  };
  // Member calls first, then route chains.
  expect(0, "express-dynamic-path",
         "Skipped a computed Express route path in app.js", 4);
  expect(1, "express-dynamic-mount",
         "Skipped an Express router mount with an unresolved path in app.js; "
         "the routers it may mount keep their own paths",
         5);
  expect(2, "express-dynamic-path",
         "Skipped a computed Express route path in app.js", 8);
  expect(3, "express-dynamic-path",
         "Skipped a computed Express route path in app.js", 7);
}

// Registrations with a path and a handler on a receiver the file does not
// bind are lost; a module that imports express says so once per receiver.
// Calls that register nothing (a setting read, an options object) and
// modules without express stay silent.
TEST(ScanExpressFile, WarnsOnceForEachUnknownReceiver) {
  const std::string source =
      "const app = server.app;\n"
      "function h(req, res) {}\n"
      "app.get('/metrics', h);\n"                               // line 3
      "app.post('/metrics', (req, res) => {});\n"               // same receiver
      "other.get('/a', catchAsync(async (req, res) => {}));\n"  // line 5
      "cache.get('key');\n"
      "client.get('/x', { timeout: 5 });\n";
  Fixture f(source);
  const ExpressFileScan scan = f.scan();
  EXPECT_THAT(scan.routes, IsEmpty());
  ASSERT_EQ(f.diagnostics.size(), 2u);
  EXPECT_EQ(f.diagnostics[0].code, "express-unknown-receiver");
  EXPECT_EQ(f.diagnostics[0].severity, Severity::Warning);
  EXPECT_EQ(f.diagnostics[0].message,
            "Skipped Express route registrations on 'app', which is not a "
            "known application or router, in app.js");
  EXPECT_EQ(f.diagnostics[0].source, (SourceLocation{"app.js", 3, 1}));
  EXPECT_EQ(f.diagnostics[1].source, (SourceLocation{"app.js", 5, 1}));
  EXPECT_NE(f.diagnostics[1].message.find("'other'"), std::string::npos);

  Fixture plain(source);
  JsModule& module = plain.index.modules.at("/root/app.js");
  module.imports.erase(module.imports.begin());  // no longer imports express
  plain.scan();
  EXPECT_THAT(plain.diagnostics, IsEmpty());
}

TEST(ScanExpressFile, FollowsRouteChains) {
  Fixture f(std::string(kHead) +
            "router.route('/items')\n"
            "  .get(list)\n"
            "  .post(auth, create);\n"
            "router.route('/x').get(a).use(b).post(c);\n"
            "router.route('/y').all().get(g);\n"  // .all() serves nothing
            "router.route('/z').get((req, res) => res.end()) .put(u)");
  const ExpressFileScan scan = f.scan();
  ASSERT_EQ(scan.routes.size(), 6u);
  EXPECT_EQ(scan.routes[0].method, "get");
  EXPECT_EQ(scan.routes[0].path, "/items");
  EXPECT_THAT(scan.routes[0].handler_symbols, ElementsAre("list"));
  // A chained call's line is where the previous call ends.
  EXPECT_EQ(scan.line_index.line_of(scan.routes[0].offset), 3u);
  EXPECT_EQ(scan.routes[1].method, "post");
  EXPECT_THAT(scan.routes[1].middleware, ElementsAre("auth"));
  EXPECT_THAT(scan.routes[1].handler_symbols, ElementsAre("create"));
  EXPECT_EQ(scan.line_index.line_of(scan.routes[1].offset), 4u);
  EXPECT_EQ(scan.routes[2].path, "/x");  // the chain ends at .use
  EXPECT_EQ(scan.routes[3].path, "/y");
  EXPECT_EQ(scan.routes[3].method, "get");
  EXPECT_THAT(scan.routes[3].handler_symbols, ElementsAre("g"));
  EXPECT_EQ(scan.routes[4].path, "/z");
  EXPECT_THAT(scan.routes[4].inline_handlers,
              ElementsAre("(req, res) => res.end()"));
  EXPECT_EQ(scan.routes[5].method, "put");
}

// Registrations in comments are no code; "//" in a string is no comment.
// A receiver is found by its Unicode word boundary.
TEST(ScanExpressFile, SkipsCommentsAndFindsUnicodeBoundaries) {
  Fixture f(std::string(kHead) +
            "// app.get('/commented', h);\n"
            "/* app.use('/old', api);\n app.post('/old', h); */\n"
            "app.get('//double', /* auth, */ h); // app.get('/x', h)\n"
            "router.route('/chain') // .post(p)\n  .get(g);\n"
            "$app.get('/dollar', h);\n"
            "caf\xC3\xA9"
            "app.get('/glued', h);\n");
  const ExpressFileScan scan = f.scan();
  ASSERT_EQ(scan.routes.size(), 3u);
  EXPECT_EQ(scan.routes[0].path, "/double");
  EXPECT_THAT(scan.routes[0].middleware, IsEmpty());
  EXPECT_EQ(scan.line_index.line_of(scan.routes[0].offset), 6u);
  EXPECT_EQ(scan.routes[1].path, "/chain");
  EXPECT_EQ(scan.routes[1].method, "get");
  EXPECT_EQ(scan.routes[2].path, "/dollar");
  EXPECT_EQ(scan.routes[2].owner, "app");
  EXPECT_THAT(scan.mounts, IsEmpty());
}

// White space around the dot and the called name, in ASCII or past it (a
// no-break space), is read as the patterns read it; a longer name or one
// glued to a letter past ASCII is no call.
TEST(ScanExpressFile, ReadsWhiteSpaceAroundTheCall) {
  Fixture f(std::string(kHead) +
            "app\xC2\xA0.\xC2\xA0get\xC2\xA0('/nbsp', h);\n"
            "router\n  .post(\n'/lines', h);\n"
            "app.getter('/no', h);\napp.forget('/no', h);\n"
            "app.\xC3\xA9get('/no', h);\napp.get\xC3\xA9('/no', h);\n"
            "app.get\t(\t'/tab', h);\n"
            "router . route ('/chain') .get(g);\n"
            "router.reroute('/no').get(g);\n");
  const ExpressFileScan scan = f.scan();
  std::vector<std::string> found;
  for (const ExpressRouteCall& route : scan.routes)
    found.push_back(route.method + " " + route.path);
  EXPECT_THAT(
      found, ElementsAre("get /nbsp", "post /lines", "get /tab", "get /chain"));
}

// A receiver glued to a digit has no boundary before any of its letters;
// retrying one character later would rescan the whole run each time.
TEST(ScanExpressFile, GluedReceiversStayLinear) {
  Fixture f(std::string(kHead) + "1" + std::string(100000, 'a') +
            ".get('/no', h);\n" + "1" + std::string(100000, 'a') +
            ".route('/no').get(h);\n" + "app.get('/yes', h);\n");
  const ExpressFileScan scan = f.scan();
  ASSERT_EQ(scan.routes.size(), 1u);
  EXPECT_EQ(scan.routes[0].path, "/yes");
}

// A wrapper the file neither defines nor imports is looked for in the whole
// text: once for the file, not once for each of the routes it wraps.
TEST(ScanExpressFile, ManyRoutesOfOneWrapperStayLinear) {
  constexpr int kRoutes = 20000;
  std::string source = kHead;
  for (int i = 0; i < kRoutes; ++i)
    source += "app.get('/r" + std::to_string(i) + "', wrap(h));\n";
  Fixture f(source);
  const auto start = testing::CpuClock::now();
  const ExpressFileScan scan = f.scan();
  EXPECT_LT(testing::CpuClock::now() - start, std::chrono::seconds(20));
  ASSERT_EQ(scan.routes.size(), static_cast<size_t>(kRoutes));
  EXPECT_THAT(scan.routes[0].handler_symbols, ElementsAre("h"));
  EXPECT_THAT(scan.routes[0].middleware, IsEmpty());
}

TEST(ScanExpressFile, SkipsUnclosedCallsSilently) {
  Fixture f(std::string(kHead) + "app.get('/ok', h);\napp.get('/open', h\n");
  const ExpressFileScan scan = f.scan();
  ASSERT_EQ(scan.routes.size(), 1u);
  EXPECT_EQ(scan.routes[0].path, "/ok");
  EXPECT_THAT(f.diagnostics, IsEmpty());
}

}  // namespace
}  // namespace railvane::express
