#include "analyzers/next/next.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/next/middleware.h"
#include "analyzers/next/route_files.h"
#include "support/scan_fixture.h"

namespace railvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

void expect_fixture(const std::string& name) {
  testing::expect_fixture(name,
                          [](const fs::path& root, const JsModuleIndex& index) {
                            return scan_next_routes(root, index);
                          });
}

// Route groups, dynamic, catch-all and optional catch-all segments, renamed
// re-exports and plain exports of method names, a syntax error, JSX in a .js
// route, the same path under app/ and src/app/, and a constant matcher list.
TEST(ScanNextRoutes, AppRouterFixture) {
  expect_fixture("next/app_router");
}

// A string matcher, a dynamic matcher and a proxy without configuration,
// each acting on its own.
TEST(ScanNextRoutes, InterceptorsFixture) {
  expect_fixture("next/interceptors");
}

// Shared handlers: export lists, re-exports, `export *` through the index
// (a cycle, an unresolved target), destructured exports; exports and
// matchers in comments; an "everything except" matcher.
TEST(ScanNextRoutes, RealWorldFixture) {
  expect_fixture("next/real_world");
}

// Route files are read in parallel; one worker and many give the same scan.
TEST(ScanNextRoutes, SameScanForAnyThreadCount) {
  testing::expect_fixtures_on_any_thread_count(
      {"next/app_router", "next/interceptors", "next/real_world"},
      [](const fs::path& root, const JsModuleIndex& index, unsigned threads) {
        return scan_next_routes(root, index, threads);
      });
}

TEST(IsAppRouteFile, Table) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"app/route.ts", true},           {"src/app/api/users/route.tsx", true},
      {"app/docs/route.jsx", true},     {"app\\api\\route.js", false},
      {"apps/web/app/route.ts", false}, {"app/route.mjs", false},
      {"app/Route.ts", false},          {"pages/api/route.ts", false},
      {"app/api/myroute.ts", false},    {"route.ts", false},
      {"app/\xFF\xFE/route.ts", true},  {"app/api/route.ts~", false},
      {"src\\app\\route.tsx", false},   {"app/a\\route.ts", false},
      {"app/a\\b/route.ts", true},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(is_app_route_file(path), expected) << path;
  }
}

TEST(NextRoutePath, Table) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"app/route.ts", "/"},
      {"src/app/api/(admin)/users/[id]/route.ts", "/api/users/{id}"},
      {"app/docs/[[...slug]]/route.js", "/docs/{slug?*}"},
      {"app/files/[...path]/route.tsx", "/files/{path*}"},
      {"app/@modal/(.)photo/route.ts", "/@modal/(.)photo"},
      {"app/(.)/x/route.ts", "/x"},
      {"app/(..)/x/route.ts", "/(..)/x"},
      {"app/_lib/Users/route.ts", "/_lib/Users"},
      // A backslash is part of a folder's name, kept as a URL writes it.
      {"app/api/a\\b/route.ts", "/api/a%5Cb"},
      {"app/api/a/b/route.ts", "/api/a/b"},
      {"src/app/\\/[id]/route.ts", "/%5C/{id}"},
  };
  for (const auto& [display, path] : cases) {
    EXPECT_EQ(next::next_route_path(display), path) << display;
  }
}

std::vector<std::pair<std::string, uint64_t>> exports_of(
    const std::string& source) {
  std::vector<std::pair<std::string, uint64_t>> out;
  for (const next::MethodExport& e : next::method_exports(source)) {
    out.emplace_back(e.method, e.offset);
  }
  return out;
}

TEST(MethodExports, ReadsEveryNamedExportForm) {
  using P = std::pair<std::string, uint64_t>;
  EXPECT_THAT(
      exports_of("export const POST = handler; export { other as GET }"),
      ElementsAre(P{"GET", 29}, P{"POST", 0}));
  // Every name of a braced list, renamed or not, with or without "from".
  EXPECT_THAT(exports_of("export { a as GET, b as POST }"),
              ElementsAre(P{"GET", 0}, P{"POST", 0}));
  EXPECT_THAT(exports_of("export { a as GET, b as POSTX }"),
              ElementsAre(P{"GET", 0}));
  EXPECT_THAT(exports_of("export { GET, POST as get, type PUT, x as }"),
              ElementsAre(P{"GET", 0}, P{"PUT", 0}));
  EXPECT_THAT(exports_of("export { GET } from \"@/modules/api/health/route\";\n"
                         "export { h as DELETE, default as HEAD } from './x'"),
              ElementsAre(P{"DELETE", 50}, P{"GET", 0}, P{"HEAD", 50}));
  // Destructured declarations export the names they bind.
  EXPECT_THAT(exports_of("export const { GET, POST } = handlers;"),
              ElementsAre(P{"GET", 0}, P{"POST", 0}));
  EXPECT_THAT(exports_of("export let {\n  a: PUT,\n  PATCH = p,\n  GET: h,\n"
                         "  ...DELETE\n} = handlers;"),
              ElementsAre(P{"DELETE", 0}, P{"PATCH", 0}, P{"PUT", 0}));
  EXPECT_THAT(exports_of("export const [GET] = list; const { POST } = h;"),
              IsEmpty());
  // The first export of a method wins.
  EXPECT_THAT(exports_of("export function GET() {}\nexport { h as GET }"),
              ElementsAre(P{"GET", 0}));
  // The text given has its comments blanked already: what is left counts.
  EXPECT_THAT(exports_of("// export async function DELETE() {}"),
              ElementsAre(P{"DELETE", 3}));
  // A word character right before "as", or after the method, is no match.
  EXPECT_THAT(exports_of("export { alias as GETTER, xas GET }"), IsEmpty());
  EXPECT_THAT(exports_of("export { a as GET\xC3\xA9 }"), IsEmpty());
  EXPECT_THAT(exports_of("export { a as\xC2\xA0PUT }"),
              ElementsAre(P{"PUT", 0}));
  EXPECT_THAT(exports_of("export default function GET() {}\n"
                         "export function get() {}\nexport function GETS() {}"),
              IsEmpty());
  EXPECT_THAT(exports_of("export{x as HEAD}export{y as OPTIONS}"),
              ElementsAre(P{"HEAD", 0}, P{"OPTIONS", 17}));
  // "export" needs a word boundary before it ("$" is no word character).
  EXPECT_THAT(
      exports_of("xexport function GET() {}\nexport function POST() {}"),
      ElementsAre(P{"POST", 26}));
  EXPECT_THAT(exports_of("$export function GET() {}"),
              ElementsAre(P{"GET", 1}));
  EXPECT_THAT(exports_of("\xC3\xA9"
                         "export { a as GET }"),
              IsEmpty());
}

// Every "export" here is glued to a word character: a boundary retried one
// character after each rejected candidate would rescan the rest each time.
TEST(MethodExports, GluedExportsStayLinear) {
  using P = std::pair<std::string, uint64_t>;
  std::string list;
  for (int i = 0; i < 30000; ++i) list += "xexport{";
  list += "}\n";
  const uint64_t at = list.size();
  list += "export { h as GET }";
  EXPECT_THAT(exports_of(list), ElementsAre(P{"GET", at}));
  std::string methods;
  for (int i = 0; i < 20000; ++i)
    methods += "xexport function GET() {} export const POSTx = 1;";
  EXPECT_THAT(exports_of(methods), IsEmpty());
}

TEST(ConstantMatchers, SortsDeduplicatesAndCaps) {
  EXPECT_THAT(next::constant_matchers("matcher: ['/b', \"/a\", '/b']").matchers,
              ElementsAre("/a", "/b"));
  EXPECT_THAT(
      next::constant_matchers("config = {\n  matcher :\n '/x/:p*' }").matchers,
      ElementsAre("/x/:p*"));
  // The leftmost match of the pattern counts, not the first word "matcher".
  EXPECT_THAT(
      next::constant_matchers("matcher: fn(), matcher: ['/late']").matchers,
      ElementsAre("/late"));
  EXPECT_THAT(
      next::constant_matchers("matcher: ['/a'], matcher: ['/b']").matchers,
      ElementsAre("/a"));
  EXPECT_THAT(next::constant_matchers("matcher: []").matchers, IsEmpty());

  auto list = [](int n) {
    std::string text = "matcher: [";
    for (int i = 0; i < n; ++i)
      text += "'/p" + std::to_string(10000 + i) + "',";
    return text + "]";
  };
  const next::ConstantMatchers exact = next::constant_matchers(list(1000));
  EXPECT_EQ(exact.matchers.size(), 1000u);
  EXPECT_FALSE(exact.over_budget);
  const next::ConstantMatchers over = next::constant_matchers(list(1005));
  EXPECT_EQ(over.matchers.size(), 1000u);
  EXPECT_TRUE(over.over_budget);
  EXPECT_EQ(over.matchers.back(), "/p10999");
}

TEST(MatcherPrefix, AppliesByWholeSegments) {
  EXPECT_EQ(next::matcher_prefix("/api/:path*"), "/api");
  EXPECT_EQ(next::matcher_prefix("/((?!_next/static|favicon.ico).*)"), "");
  EXPECT_EQ(next::matcher_prefix("/admin//"), "/admin");
  EXPECT_TRUE(next::matcher_matches_path("/api", "/api"));
  EXPECT_TRUE(next::matcher_matches_path("/api", "/api/users/{id}"));
  EXPECT_FALSE(next::matcher_matches_path("/api", "/apis"));
  EXPECT_FALSE(next::matcher_matches_path("/api", "/"));
  EXPECT_TRUE(next::matcher_matches_path("", "/"));
}

// "Everything except" matchers exclude the paths that start with one of
// their alternatives; other matchers keep the prefix rule.
TEST(MatcherRule, AllButAndPrefixForms) {
  struct Case {
    const char* matcher;
    const char* path;
    bool applies;
  };
  const Case cases[] = {
      {"/((?!api/|_next/|favicon.ico).*)", "/", true},
      {"/((?!api/|_next/|favicon.ico).*)", "/users/{id}", true},
      {"/((?!api/|_next/|favicon.ico).*)", "/api/users", false},
      {"/((?!api/|_next/|favicon.ico).*)", "/api", true},  // literal "api/"
      {"/((?!api|_next).*)", "/apis", false},
      {"/((?!api|_next).*)", "/v1/api", true},
      {"/((?!_next\\\\/static|health$).*)", "/_next/static/x", false},
      {"/((?!_next\\\\/static|health$).*)", "/health", false},
      {"/((?!_next\\\\/static|health$).*)", "/health/live", true},
      // Groups inside an alternative do not split it; read literally, such
      // an alternative excludes nothing here.
      {"/((?!api|.*\\\\.(?:svg|png)$).*)", "/logo.svg", true},
      {"/((?!api|.*\\\\.(?:svg|png)$).*)", "/api/x", false},
      {"/((?!a$b|c).*)", "/a", true},       // "$" before the end: never
      {"/((?!|x).*)", "/anything", false},  // an empty alternative
      // Not the form: the prefix rule.
      {"/((?!api).*)/x", "/api/x", true},
      {"/((?!api).+)", "/api", true},
      {"/((?!api", "/api", true},
      {"/admin/((?!login).*)", "/admin/login", true},
      {"/admin/((?!login).*)", "/users", false},
      {"/api/:path*", "/api/users/{id}", true},
      {"/api/:path*", "/apis", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        next::matcher_rule_matches_path(next::matcher_rule(c.matcher), c.path),
        c.applies)
        << c.matcher << " on " << c.path;
  }
}

JsModule module_at(std::string display, std::string source) {
  JsModule m;
  m.path = "/root/" + display;
  m.display_path = std::move(display);
  m.source = std::move(source);
  return m;
}

RouteScan scan_modules(const std::vector<JsModule>& modules) {
  JsModuleIndex index;
  for (const JsModule& m : modules) index.modules.emplace(m.path, m);
  return scan_next_routes("/root", index);
}

// `export *` is followed a few hops deep: a method eight re-exports away
// counts, one nine away does not.
TEST(RouteMethodExports, StarReexportsStopAfterEightHops) {
  for (const int hops : {8, 9}) {
    std::vector<JsModule> modules;
    modules.push_back(module_at("app/route.ts", "export * from './m1';"));
    for (int i = 1; i <= hops; ++i) {
      modules.push_back(module_at(
          "m" + std::to_string(i) + ".ts",
          i < hops ? "export * from './m" + std::to_string(i + 1) + "';"
                   : "export const GET = h;"));
    }
    for (int i = 0; i < hops; ++i) {
      modules[i].reexports.push_back({"*", "*", modules[i + 1].path, 1});
    }
    const RouteScan scan = scan_modules(modules);
    EXPECT_EQ(scan.routes.size(), hops == 8 ? 1u : 0u) << hops;
  }
}

TEST(AttachNextMiddlewareHints, ReportsWithoutRoutesAndIgnoresOtherFiles) {
  std::string many = "export const config = { matcher: [";
  for (int i = 0; i < 1001; ++i) many += "'/m" + std::to_string(i) + "',";
  many += "] };";
  const RouteScan scan = scan_modules({
      module_at("middleware.js", "// the matcher lives elsewhere\n"),
      module_at("proxy.js", many),
      module_at("src/middleware.tsx", ""),
      module_at("lib/middleware.ts", ""),
  });
  EXPECT_THAT(scan.routes, IsEmpty());
  ASSERT_EQ(scan.diagnostics.size(), 2u);
  EXPECT_EQ(scan.diagnostics[0].code, "next-dynamic-matcher");
  EXPECT_EQ(scan.diagnostics[0].message,
            "Could not resolve a constant matcher in middleware.js");
  EXPECT_EQ(scan.diagnostics[0].source,
            (SourceLocation{"middleware.js", 1, 1}));
  EXPECT_EQ(scan.diagnostics[1].code, "next-matcher-budget");
  EXPECT_EQ(scan.diagnostics[1].message,
            "Only the first 1000 constant matchers in proxy.js were analyzed");
}

TEST(AttachNextMiddlewareHints, TwoMiddlewareFilesGiveTwoHints) {
  const RouteScan scan = scan_modules({
      module_at("app/route.ts", "export function GET() {}"),
      module_at("middleware.ts", ""),
      module_at("src/middleware.ts",
                "export const config = { matcher: ['/'] }"),
  });
  ASSERT_EQ(scan.routes.size(), 1u);
  const auto& hints = scan.routes[0].dependency_hints;
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0].name, "Next Middleware");
  EXPECT_EQ(hints[0].evidence.detail,
            "Matched by Next Middleware configuration");
  EXPECT_EQ(hints[0].evidence.source, (SourceLocation{"middleware.ts", 1, 1}));
  EXPECT_EQ(hints[1].evidence.source,
            (SourceLocation{"src/middleware.ts", 1, 1}));
  EXPECT_THAT(scan.diagnostics, IsEmpty());
}

}  // namespace
}  // namespace railvane
