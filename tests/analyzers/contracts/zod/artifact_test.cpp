// Whole runs over the Zod fixture trees: the digest of each map (one line
// per route) is compared with the one pinned beside the tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "analyzers/analysis.h"
#include "support/golden.h"
#include "support/map_digest.h"

namespace railvane {
namespace {

void expect_pinned_map(const std::string& name) {
  const std::filesystem::path root =
      std::filesystem::path(RAILVANE_FIXTURES) / "zod" / name;
  auto map = run_analysis(new_analysis_request(root));
  ASSERT_TRUE(map.has_value()) << map.error().message();
  testing::expect_golden(testing::map_digest(*map), root.string() + ".digest");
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
