// A whole run over the FastAPI contracts fixture: the map document is
// compared byte for byte with the one pinned beside the tree.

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
  std::string got;
  ASSERT_TRUE(write_map_json_pretty(*map, got).has_value());
  got += '\n';  // as `railvane generate` writes the artifact
  EXPECT_EQ(got, read_text(root.string() + ".json")) << "actual map:\n" << got;
}

}  // namespace
}  // namespace railvane
