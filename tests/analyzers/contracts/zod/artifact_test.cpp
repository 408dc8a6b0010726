// Whole runs over the Zod fixture trees: the map document is compared byte
// for byte with the one pinned beside each tree (tests/fixtures/zod).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analyzers/analysis.h"
#include "core/json.h"

namespace railvane {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void expect_pinned_map(const std::string& name) {
  const std::filesystem::path root =
      std::filesystem::path(RAILVANE_FIXTURES) / "zod" / name;
  auto map = run_analysis(new_analysis_request(root));
  ASSERT_TRUE(map.has_value()) << map.error().message();
  std::string got;
  ASSERT_TRUE(write_map_json_pretty(*map, got).has_value());
  got += '\n';  // as `railvane generate` writes the artifact
  EXPECT_EQ(got, read_text(root.string() + ".json"))
      << "actual map of " << name << ":\n"
      << got;
}

// Query, path, body and response contracts of a router mounted from another
// file; schemas imported from a local module, one laid out over lines; a
// transform warning and a schema too deep for the per-route budget.
TEST(ZodArtifact, ExpressRouter) {
  expect_pinned_map("express");
}

// Route handlers of the App Router: query from searchParams, path
// parameters from the context, JSON bodies, a 201 from the response options,
// and a refined update schema.
TEST(ZodArtifact, NextRoutes) {
  expect_pinned_map("next");
}

}  // namespace
}  // namespace railvane
