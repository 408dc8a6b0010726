#pragma once
// The analysis entry: an AnalysisRequest in, a validated ApiMap or an
// AnalysisError out.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/interface/analysis_error.h"
#include "core/config/config.h"
#include "core/model.h"
#include "core/result.h"

namespace railvane {

// Route analyzers a user can select. Sets of frameworks are ordered by this
// declaration order.
enum class Framework { Auto, Next, Express, FastApi };

// Accepts "auto", "next", "nextjs", "express", "fastapi", "fast-api" in any
// ASCII case. The error text is "unsupported framework '{}'" with the name
// as given.
Result<Framework, std::string> parse_framework(std::string_view name);

struct AnalysisRequest {
  std::filesystem::path root;
  std::vector<Framework> frameworks;  // Framework::Auto asks for detection
  std::vector<std::filesystem::path> openapi;  // as typed on the command line
  RailvaneConfig config;
};

// The root, [Framework::Auto], no OpenAPI documents, default_config().
AnalysisRequest new_analysis_request(const std::filesystem::path& root);

Result<ApiMap, AnalysisError> run_analysis(const AnalysisRequest& request);

// The same; what the analysis no longer reads (its indexes, the walk, what
// the map's builder left) is handed to `leftovers` instead of being freed,
// for a caller that is about to exit and lets the exit take it back.
Result<ApiMap, AnalysisError> run_analysis(const AnalysisRequest& request,
                                           std::shared_ptr<void>& leftovers);

}  // namespace railvane
