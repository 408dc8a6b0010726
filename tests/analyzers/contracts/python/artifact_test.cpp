// A whole run over the FastAPI contracts fixture: the digest of its map
// (one line per route) is compared with the one pinned beside the tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "analyzers/analysis.h"
#include "support/golden.h"
#include "support/map_digest.h"

namespace railvane {
namespace {

// Path, query, header and cookie parameters; bodies from model classes
// imported from another module (nested, lists, unions, literals, optional
// fields, Field(...) defaults, quoted forward references); responses from
// response_model and return annotations with their status codes; a runtime
// validator warning and a model chain too deep for the per-route budget.
TEST(FastApiContractArtifact, ContractsFixture) {
  const std::filesystem::path root =
      std::filesystem::path(RAILVANE_FIXTURES) / "fastapi" / "contracts";
  auto map = run_analysis(new_analysis_request(root));
  ASSERT_TRUE(map.has_value()) << map.error().message();
  testing::expect_golden(testing::map_digest(*map), root.string() + ".digest");
}

}  // namespace
}  // namespace railvane
