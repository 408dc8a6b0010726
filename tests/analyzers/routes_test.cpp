// How the driver consumes route scans: filters on the normalized path,
// duplicates, contract replacement, path parameters and dependency hints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/route_resolution.h"
#include "core/path.h"
#include "support/analysis.h"

namespace railvane {
namespace {

using namespace railvane::testing;

// Builds a route as an analyzer would hand it over. The id comes from the method and path alone,
// so two calls with the same pair but different lines make two declarations of one endpoint, which
// the duplicate tests rely on. The line ends up in the only source, at column 1.
DiscoveredRoute route(std::string method, std::string path, uint32_t line,
                      std::string framework = "express") {
  DiscoveredRoute r;
  r.endpoint.method = method;
  r.endpoint.path = path;
  r.endpoint.display_path = path;
  r.endpoint.id = endpoint_id(method, path);
  r.endpoint.district = district_key(path);
  r.endpoint.framework = std::move(framework);
  r.endpoint.sources = {SourceLocation{"src/app.js", line, 1}};
  r.handler_file = "/root/src/app.js";
  return r;
}

// Builds a pinned, Exact middleware hint whose evidence carries the given line, so two hints of
// one name can be told apart by evidence. A test that needs another kind of hint overwrites the
// fields afterwards.
DependencyHint hint(std::string name, uint32_t line) {
  DependencyHint h;
  h.name = std::move(name);
  h.kind = DependencyKind::Middleware;
  h.confidence = Confidence::Exact;
  h.pinned = true;
  h.packages = {"passport"};
  h.evidence = Evidence::make(EvidenceKind::Framework, "Registered middleware",
                              SourceLocation{"src/app.js", line, 1});
  return h;
}

// Runs the scans through the driver with empty module indexes, so no handler can be resolved to a
// contract: what the map holds comes from the scans and the route paths. The builder is moved
// because finish() consumes it.
ApiMap consume(std::vector<RouteScan> scans, const MapConfig& map = {}) {
  ModelBuilder builder("p");
  add_route_scans(std::move(scans), map, JsModuleIndex{}, PyModuleIndex{},
                  builder);
  return std::move(builder).finish();
}

// Keeps the order of the map, so comparing the result with a list also checks how endpoints are
// sorted.
std::vector<std::string> endpoint_paths(const ApiMap& map) {
  std::vector<std::string> paths;
  for (const Endpoint& e : map.endpoints)
    paths.push_back(e.method + " " + e.path);
  return paths;
}

// Each case scans the same three routes and checks three effects of the filter: the endpoints, the
// duplicate warning and the schema of the path parameter.
TEST(RouteScans, FiltersMatchTheNormalizedRoutePath) {
  struct Case {
    const char* what;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"no filters", {}, {}, {"GET /api/users/{id}", "GET /health"}},
      {"include /api/**", {"/api/**"}, {}, {"GET /api/users/{id}"}},
      {"exclude /health", {}, {"/health"}, {"GET /api/users/{id}"}},
      {"the path, not the file", {"src/**"}, {}, {}},
      {"exclude wins over include", {"/**"}, {"/api/users/*"}, {"GET /health"}},
  };
  for (const Case& c : cases) {
    RouteScan scan;
    scan.routes = {route("GET", "/health", 1),
                   route("GET", "/api/users/{id}", 2),
                   route("GET", "/health", 3)};
    MapConfig map;
    map.include_routes = c.include;
    map.exclude_routes = c.exclude;
    ApiMap result = consume({scan}, map);
    EXPECT_EQ(endpoint_paths(result), c.kept) << c.what;
    // A dropped route leaves no trace, not even as a duplicate.
    bool health_kept =
        std::find(c.kept.begin(), c.kept.end(), "GET /health") != c.kept.end();
    EXPECT_EQ(result.diagnostics.size(), health_kept ? 1u : 0u) << c.what;
    // Only {id} gives rise to a schema, so the count is 1 when that route is kept and 0 when it is
    // dropped.
    EXPECT_EQ(result.schemas.size(),
              std::count(c.kept.begin(), c.kept.end(), "GET /api/users/{id}"))
        << c.what;
  }
}

TEST(RouteScans, DuplicatesWarnAtTheLaterDeclaration) {
  RouteScan first;
  // A diagnostic that the scan itself brings must reach the map beside the driver's own warnings.
  first.diagnostics = {warning("express-dynamic-path", "computed", "src/a.js")};
  first.routes = {route("GET", "/users", 10), route("GET", "/users", 20)};
  RouteScan second;  // the seen set spans scans
  second.routes = {route("GET", "/users", 20), route("GET", "/users", 30),
                   route("POST", "/users", 40)};
  second.routes[0].endpoint.framework = "next";
  // The line passed here does not matter, since the sources are cleared: this duplicate has no
  // place to point at.
  DiscoveredRoute sourceless = route("GET", "/users", 0);
  sourceless.endpoint.sources.clear();
  second.routes.push_back(sourceless);
  // The warning names the first source as declared, not as sorted.
  DiscoveredRoute two_sources = route("GET", "/users", 70);
  two_sources.endpoint.sources.push_back({"src/app.js", 5, 1});
  second.routes.push_back(two_sources);

  ApiMap map = consume({first, second});
  // One endpoint for all the GET declarations and one for POST.
  ASSERT_EQ(map.endpoints.size(), 2u);
  const std::string message = "Merged duplicate declaration for GET /users";
  auto at_line = [&](uint32_t line) {
    Diagnostic d = warning("duplicate-route", message);
    d.source = SourceLocation{"src/app.js", line, 1};
    return d;
  };
  // Lines 20, 30 and 70 (20 twice is one warning), and one without a
  // source.
  EXPECT_EQ(map.diagnostics,
            (std::vector<Diagnostic>{
                warning("duplicate-route", message), at_line(20), at_line(30),
                at_line(70),
                warning("express-dynamic-path", "computed", "src/a.js")}));
}

TEST(RouteScans, ContractIsReplacedThenCompletedFromThePath) {
  RouteScan scan;
  DiscoveredRoute with_contract = route("GET", "/health", 1);
  // Exact confidence marks this contract: the resolved one is Inferred, so a leftover of the old
  // one would show.
  Contract stale;
  stale.confidence = Confidence::Exact;
  stale.evidence = {Evidence::make(EvidenceKind::Call, "from the analyzer")};
  with_contract.endpoint.contract = stale;
  DiscoveredRoute with_parameter = route("DELETE", "/users/{id}", 2);
  with_parameter.endpoint.contract = stale;
  scan.routes = {with_contract, with_parameter};

  ApiMap map = consume({scan});
  // The checks below go by position: GET /health is first and DELETE /users/{id} second.
  ASSERT_EQ(map.endpoints.size(), 2u);
  // An absent resolution clears the analyzer's contract.
  EXPECT_FALSE(map.endpoints[0].contract.has_value());
  ASSERT_TRUE(map.endpoints[1].contract.has_value());
  const Contract& inferred = *map.endpoints[1].contract;
  // Inferred, not Exact, proves that the contract was built anew from the path instead of being
  // added to the stale one.
  EXPECT_EQ(inferred.confidence, Confidence::Inferred);
  ASSERT_EQ(inferred.request.parameters.size(), 1u);
  EXPECT_EQ(inferred.request.parameters[0].name, "id");
  ASSERT_EQ(map.schemas.size(), 1u);
  // The schema id is made from the endpoint id and the parameter name, which ties the schema to
  // this one parameter of this one endpoint.
  EXPECT_EQ(map.schemas[0].id,
            schema_id(endpoint_id("DELETE", "/users/{id}") + ":path:id"));
}

// Three hints become two dependencies and two relations: hints with the same kind and name are
// merged, and their evidence is gathered in one relation.
TEST(RouteScans, HintsBecomeDependenciesAndRelations) {
  RouteScan scan;
  DiscoveredRoute r = route("GET", "/me", 1);
  r.dependency_hints = {hint("auth", 3), hint("auth", 4)};
  DependencyHint plain = hint("rateLimit", 5);
  plain.kind = DependencyKind::Service;
  plain.pinned = false;
  plain.packages.clear();
  plain.confidence = Confidence::Inferred;
  r.dependency_hints.push_back(plain);
  scan.routes = {r};

  ApiMap map = consume({scan});
  const std::string endpoint = endpoint_id("GET", "/me");
  Dependency auth{dependency_id(DependencyKind::Middleware, "auth"),
                  "auth",
                  DependencyKind::Middleware,
                  true,
                  {"passport"}};
  Dependency limit{dependency_id(DependencyKind::Service, "rateLimit"),
                   "rateLimit",
                   DependencyKind::Service,
                   false,
                   {}};
  std::vector<Dependency> dependencies = {auth, limit};
  // The map lists dependencies by id. Sorting the expected ones the same way keeps the test from
  // depending on how the ids are formed.
  std::sort(
      dependencies.begin(), dependencies.end(),
      [](const Dependency& a, const Dependency& b) { return a.id < b.id; });
  EXPECT_EQ(map.dependencies, dependencies);
  ASSERT_EQ(map.relations.size(), 2u);
  // Relations are matched by dependency id, so this loop does not depend on their order.
  for (const Relation& relation : map.relations) {
    EXPECT_EQ(relation.endpoint_id, endpoint);
    if (relation.dependency_id == auth.id) {
      EXPECT_EQ(relation.confidence, Confidence::Exact);
      EXPECT_EQ(relation.evidence,
                (std::vector<Evidence>{hint("auth", 3).evidence,
                                       hint("auth", 4).evidence}));
    } else {
      // A relation that is not for auth has to be for rateLimit; a third id fails here.
      EXPECT_EQ(relation.dependency_id, limit.id);
      EXPECT_EQ(relation.confidence, Confidence::Inferred);
      EXPECT_EQ(relation.evidence, std::vector<Evidence>{plain.evidence});
    }
  }
}

}  // namespace
}  // namespace railvane
