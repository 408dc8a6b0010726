// `railvane generate` over small Express and Next.js trees written the way
// real projects write them: the map's endpoints (with their sources and
// middleware lines) and diagnostics, read back from the JSON artifact.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_value.h"
#include "harness.h"
#include "support/golden.h"

namespace railvane::testing {
namespace {

namespace fs = std::filesystem;

const JsonValue& member(const JsonValue& object, std::string_view key) {
  static const JsonValue kNull;
  const JsonValue* found = object.find(key);
  return found ? *found : kNull;
}

std::string text_of(const JsonValue& value) {
  if (value.is_string()) return value.as_string();
  if (value.is_number()) return value.as_number().text;
  return "";
}

std::string place(const JsonValue& source) {
  return text_of(member(source, "file")) + ":" +
         text_of(member(source, "line"));
}

struct Generated {
  std::vector<std::string> endpoints;    // "GET /path file:line [lines]"
  std::vector<std::string> diagnostics;  // "code file:line"
};

// Copies the fixture tree into a fresh folder, generates the JSON map there
// and digests it.
Generated generate(const std::string& fixture,
                   const std::vector<std::string>& extra = {}) {
  TempDir dir;
  fs::copy(fs::path(RAILVANE_FIXTURES) / fixture, dir.path(),
           fs::copy_options::recursive);
  std::vector<std::string> args = {"generate", "--format", "json"};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult run = run_railvane(args, dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  auto map = parse_json(read_text(dir.path() / "railvane.json"));
  if (!map) {
    ADD_FAILURE() << map.error().to_string();
    return {};
  }
  std::map<std::string, std::string> dependency_names;
  for (const JsonValue& d : member(*map, "dependencies").as_array()) {
    dependency_names[text_of(member(d, "id"))] = text_of(member(d, "name"));
  }
  std::map<std::string, std::vector<std::string>> lines_of;
  for (const JsonValue& r : member(*map, "relations").as_array()) {
    lines_of[text_of(member(r, "endpoint_id"))].push_back(
        dependency_names[text_of(member(r, "dependency_id"))]);
  }
  Generated out;
  for (const JsonValue& e : member(*map, "endpoints").as_array()) {
    std::string line =
        text_of(member(e, "method")) + " " + text_of(member(e, "path"));
    for (const JsonValue& s : member(e, "sources").as_array()) {
      line += " " + place(s);
    }
    for (const std::string& name : lines_of[text_of(member(e, "id"))]) {
      line += " [" + name + "]";
    }
    out.endpoints.push_back(line);
  }
  for (const JsonValue& d : member(*map, "diagnostics").as_array()) {
    out.diagnostics.push_back(text_of(member(d, "code")) + " " +
                              place(member(d, "source")));
  }
  return out;
}

// Settings reads (`app.get('port')`) and registrations in comments give no
// routes, "//" and "/*" inside strings, templates and regular expressions
// hide nothing, and parameter constraints leave plain parameters. Nothing
// is reported, so the strict gate passes.
TEST(GenerateFixtures, ExpressAsProjectsWriteIt) {
  const Generated map = generate("express/real_world", {"--strict"});
  EXPECT_THAT(
      map.endpoints,
      ::testing::ElementsAre(
          "GET /accounts/{id} app.js:16", "GET /after-glob app.js:13",
          "GET /after-regex app.js:14", "GET /after-template app.js:15",
          "GET /health app.js:11", "GET /home app.js:12",
          "GET /orders/{orderId}/items/{itemId} "
          "app.js:17",
          "GET /proxy app.js:19", "GET /users routes/users.js:4",
          "GET /users/{id} routes/users.js:5", "GET /{lang?}/about app.js:18"));
  EXPECT_THAT(map.diagnostics, ::testing::IsEmpty());
}

// Shared handlers exported by name, in lists, re-exported from other
// modules (`export *` followed, through a cycle), destructured; exports and
// matchers in comments ignored; an "everything except" matcher keeps the
// middleware off the /api routes.
TEST(GenerateFixtures, NextAsProjectsWriteIt) {
  const Generated map = generate("next/real_world");
  EXPECT_THAT(
      map.endpoints,
      ::testing::ElementsAre(
          "GET /api/auth/{nextauth*} app/api/auth/[...nextauth]/route.ts:3",
          "POST /api/auth/{nextauth*} app/api/auth/[...nextauth]/route.ts:3",
          "GET /api/health app/api/health/route.ts:1",
          "GET /api/items app/api/items/route.ts:9",
          "POST /api/items app/api/items/route.ts:9",
          "GET /api/users app/api/users/route.ts:3",
          "POST /api/users app/api/users/route.ts:3",
          "GET /api/v2/health app/api/v2/health/route.ts:2",
          "PUT /cycle/a app/cycle/a/route.ts:2 [Next Middleware]",
          "PUT /cycle/b app/cycle/b/route.ts:2 [Next Middleware]",
          "GET /echo app/echo/route.ts:3 [Next Middleware]",
          "POST /echo app/echo/route.ts:6 [Next Middleware]"));
  EXPECT_THAT(
      map.diagnostics,
      ::testing::ElementsAre("next-no-method app/api/commented/route.ts:1"));
}

// The JSON artifact of the example back end in full: the one golden that
// pins the document itself (key order, layout, every kind of record, the
// configured title, rule and OpenAPI document). Other fixtures pin digests.
TEST(GenerateFixtures, ExampleMapDocument) {
  TempDir dir;
  const fs::path example = fs::path(RAILVANE_SOURCE_DIR) / "examples" / "shop";
  const RunResult run =
      run_railvane({"generate", example.string(), "--format", "json", "--out",
                    (dir.path() / "shop").string()},
                   dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  expect_golden(read_text(dir.path() / "shop.json"),
                fs::path(RAILVANE_FIXTURES) / "example_shop.json");
}

}  // namespace
}  // namespace railvane::testing
