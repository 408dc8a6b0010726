/*
 * Runs tables of raw route paths, methods and keys through the path helpers and compares the exact
 * text that comes back. Normalization turns several framework spellings of a route into one form.
 * Districts and route ids are then derived from that form, so two spellings of one route must end
 * in the same key. Helpers that take a path as given are tested beside those that normalize it
 * first, to keep the two kinds apart.
 */
#include "core/path.h"

#include <gtest/gtest.h>

#include <string>

namespace railvane {
namespace {

// Input and expected output of one row; the district table keeps the expected district in the
// second field.
struct PathCase {
  const char* raw;
  const char* normalized;
};

// The order of the steps matters. A closed constraint has to go before backslashes become slashes,
// or ":id(\d+)" would split into two pieces at its backslash. When the bracket never closes
// nothing is dropped, so ":id(\d+/x" does split there and gives "{id(}", "d+" and "x".
TEST(NormalizeRoutePathTest, Table) {
  const PathCase cases[] = {
      {"", "/"},
      {"  \t ", "/"},
      {"\u3000/\u00a0", "/"},  // Unicode white space is trimmed
      {"/", "/"},
      {"\\", "/"},
      {"///", "/"},
      {"users", "/users"},
      {"/users/", "/users"},
      {"//api///v1//", "/api/v1"},
      {"api\\users\\[id]", "/api/users/{id}"},
      // Colon parameters, optional, catch-all and both.
      {"/users/:id", "/users/{id}"},
      {"/users/:id?", "/users/{id?}"},
      {"/files/:path*", "/files/{path*}"},
      {"/docs/:rest?*", "/docs/{rest?*}"},
      {":", "/{}"},
      {"/:*", "/{*}"},
      {"/:?", "/{?}"},
      {"/:a*?", "/{a*?}"},  // only a trailing "?" or "*" moves
      // Express parameter constraints are dropped; a backslash inside one
      // is no separator, a "?" or "*" after one stays.
      {":id(\\d+)", "/{id}"},
      {"/users/:id(\\\\d+)", "/users/{id}"},
      {"/:lang(en|fr)?", "/{lang?}"},
      {"/:rest(.*)*", "/{rest*}"},
      {"/:file([^/]+)/raw", "/{file}/raw"},
      {"/:id(\\d+).json", "/{id.json}"},
      {"/:a((b)|c)\\x", "/{a}/x"},
      {"/:a(\\))/b", "/{a}/b"},        // an escaped ")" does not close
      {"/:id(\\d+/x", "/{id(}/d+/x"},  // never closes: read as before
      {"/:a(/:b", "/{a(}/{b}"},
      {"/x(\\d)", "/x(/d)"},  // only in a colon piece
      // Next.js segments.
      {"/blog/[slug]", "/blog/{slug}"},
      {"/shop/[...parts]", "/shop/{parts*}"},
      {"/docs/[[...slug]]", "/docs/{slug?*}"},
      {"/[[...]]", "/{?*}"},
      {"/[...]", "/{*}"},
      {"[]", "/{}"},
      {"[", "/["},
      {"/[[...slug]", "/{[...slug}"},
      {"/[..x]", "/{..x}"},
      // Route groups.
      {"/(marketing)/about", "/about"},
      {"/()/(.)/x", "/x"},
      {"/feed/(..)/[id]", "/feed/(..)/{id}"},
      {"/(...)/x", "/(...)/x"},
      {"/(.)photo/[id]", "/(.)photo/{id}"},
      {"/(a", "/(a"},
      // No case change, no decoding, no dot handling.
      {"/Users/{id}/./%20", "/Users/{id}/./%20"},
      {"/a/../b?q=1", "/a/../b?q=1"},
      {"/caf\u00e9/[n\u00e4me]", "/caf\u00e9/{n\u00e4me}"},
      // Already normal.
      {"/a/{id}/{rest?*}", "/a/{id}/{rest?*}"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(normalize_route_path(c.raw), c.normalized) << "raw: " << c.raw;
    // A second application changes nothing.
    EXPECT_EQ(normalize_route_path(c.normalized), c.normalized)
        << "normalized: " << c.normalized;
  }
}

// Unclosed constraints cost one scan, not one per "(".
TEST(NormalizeRoutePathTest, UnclosedConstraintsStayLinear) {
  // Restarting the search at each bracket would take about 200000 * 200000 / 2, or 20 billion,
  // steps.
  const std::string open(200000, '(');
  EXPECT_EQ(normalize_route_path(":" + open), "/{" + open + "}");
  // The one ")" closes only the innermost bracket, so the first stays open and the whole text is
  // kept as the name.
  EXPECT_EQ(normalize_route_path(":" + open + "x)"), "/{" + open + "x)}");
}

// Dropping a trailing slash can bare white space that a single trim has already passed: " /a /"
// trims to "/a /", loses its slash and leaves "/a ", which needs trimming again. Otherwise a
// second call would give a different path. White space inside a path stays, as in "/a b/c".
TEST(NormalizeRoutePathTest, NormalizingTwiceChangesNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {"/u\r\r\r/", "/u"},  {" /a /", "/a"}, {"/a /\r/", "/a"},
      {"/a b/c", "/a b/c"}, {"/ / /", "/"},
  };
  for (const auto& [raw, expected] : cases) {
    const std::string once = normalize_route_path(raw);
    EXPECT_EQ(once, expected) << raw;
    EXPECT_EQ(normalize_route_path(once), once) << raw;
  }
}

// The district is the first piece that is not a parameter, in upper case, or ROOT when there is
// none. In " /x" the first piece is the space itself, since nothing is trimmed here.
TEST(DistrictTest, Table) {
  const PathCase cases[] = {
      {"/users/{id}", "USERS"},
      {"/{tenant}/orders", "ORDERS"},
      {"/{a?}/{b*}/{c?*}/x", "X"},
      {"/api/v1", "API"},
      {"/", "ROOT"},
      {"", "ROOT"},
      {"/{id}", "ROOT"},
      {"/{id}/{rest?*}", "ROOT"},
      {"//x", "X"},
      {"/caf\u00e9", "CAF\u00e9"},  // ASCII letters only
      {"/a-b_c9", "A-B_C9"},
      {"users", "USERS"},  // used as given, no normalization
      {" /x", " "},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(district_key(c.raw), c.normalized) << "path: " << c.raw;
  }
  // These go through normalization first: the group "(admin)" vanishes and the backslashes
  // separate, giving "/reports/{id}" and so REPORTS, while the other path holds only parameters.
  EXPECT_EQ(route_district("/:tenant/[...rest]"), "ROOT");
  EXPECT_EQ(route_district("(admin)\\reports\\[id]"), "REPORTS");
}

// Ranks 0 to 7 belong to the known methods, with an empty or blank method counted as ANY;
// everything else shares 8. Ranking accepts the raw spelling, so " get\t" ranks 0 like GET.
TEST(MethodTest, NormalizeAndRank) {
  struct Case {
    const char* method;
    const char* normal;
    int rank;
  };
  const Case cases[] = {
      {"GET", "GET", 0},           {" get\t", "GET", 0},
      {"post", "POST", 1},         {"Put", "PUT", 2},
      {"patch", "PATCH", 3},       {"delete", "DELETE", 4},
      {"options", "OPTIONS", 5},   {"head", "HEAD", 6},
      {"any", "ANY", 7},           {"", "ANY", 7},
      {"\u2003", "ANY", 7},        {"Trace", "TRACE", 8},
      {"PROPFIND", "PROPFIND", 8}, {"g\u00e9t", "G\u00e9T", 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_method(c.method), c.normal) << c.method;
    EXPECT_EQ(method_rank(c.method), c.rank) << c.method;
  }
}

// Only the ends are trimmed and a slash put in front if missing. Unlike normalization this keeps
// trailing and double slashes, backslashes and parameter spellings.
TEST(EnsureLeadingSlashTest, Table) {
  const PathCase cases[] = {
      {"", "/"},
      {"   ", "/"},
      {" /pets/ ", "/pets/"},
      {"pets/{petId}", "/pets/{petId}"},
      {"//a", "//a"},
      {"a\\b", "/a\\b"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(ensure_leading_slash(c.raw), c.normalized) << c.raw;
  }
}

// The ids are written out in full so that a change to the hash or to the text being hashed cannot
// go unnoticed. " get " with "/users/{id}" and the route "users/:id/" with GET share one id,
// because the method is normalized in both and the path in the second.
TEST(StableIdTest, KnownHashes) {
  struct Case {
    std::string id;
    const char* expected;
  };
  const Case cases[] = {
      {stable_id("schema", "abc"), "schema-e71fa2190541574b"},
      {stable_id("x", ""), "x-cbf29ce484222325"},
      {stable_id("x", "a"), "x-af63dc4c8601ec8c"},  // leading zero bits kept
      // Non-ASCII and ill-formed bytes hash as unsigned values.
      {stable_id("x", "\xff"), "x-af64724c8602eb6e"},
      {endpoint_id("GET", "/caf\u00e9"), "ep-7ba2292b1872ef1c"},
      {endpoint_id("get", "/\u65e5\u672c"), "ep-3fa60a110bba1baa"},
      {endpoint_id(" get ", "/users/{id}"), "ep-e2f8570ab53114e0"},
      {route_endpoint_id("GET", "users/:id/"), "ep-e2f8570ab53114e0"},
      {schema_id("abc"), "schema-e71fa2190541574b"},
      {dependency_id(DependencyKind::Middleware, " auth\n"),
       "dep-7492b9e40adfb217"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, c.expected);
}

// Path case separates endpoints, whereas a missing method is the same as ANY.
TEST(StableIdTest, KeysThatMustDiffer) {
  // The path of an endpoint id is not trimmed or normalized.
  EXPECT_NE(endpoint_id("GET", "/a"), endpoint_id("GET", " /a"));
  EXPECT_NE(endpoint_id("GET", "/Users"), endpoint_id("GET", "/users"));
  EXPECT_EQ(endpoint_id("", "/a"), endpoint_id("ANY", "/a"));
  EXPECT_NE(dependency_id(DependencyKind::Middleware, "auth"),
            dependency_id(DependencyKind::Service, "auth"));
  // The hashed key is the kind's name, a colon and the dependency's name, so changing how a kind
  // is spelled changes its ids.
  EXPECT_EQ(dependency_id(DependencyKind::Datastore, "pg"),
            stable_id("dep", "Datastore:pg"));
  EXPECT_EQ(dependency_id(DependencyKind::External, "stripe"),
            stable_id("dep", "External:stripe"));
  EXPECT_EQ(dependency_id(DependencyKind::Service, "users"),
            stable_id("dep", "Service:users"));
}

}  // namespace
}  // namespace railvane
