#pragma once
// The analysis entry: an AnalysisRequest in, a validated ApiMap or an
// AnalysisError out.

#include <filesystem>
#include <string>
#include <vector>

#include "analyzers/interface/analysis_error.h"
#include "core/config/config.h"
#include "core/framework.h"
#include "core/model.h"
#include "core/result.h"

namespace railvane {

struct AnalysisRequest {
  std::filesystem::path root;
  std::vector<Framework> frameworks;  // Framework::Auto asks for detection
  std::vector<std::filesystem::path> openapi;  // as typed on the command line
  RailvaneConfig config;
};

// The root, [Framework::Auto], no OpenAPI documents, default_config().
AnalysisRequest new_analysis_request(const std::filesystem::path& root);

// What the analysis no longer reads (its indexes, the walk, what the map's
// builder left) is handed to release() (core/exit_memory.h).
Result<ApiMap, AnalysisError> run_analysis(const AnalysisRequest& request);

}  // namespace railvane
