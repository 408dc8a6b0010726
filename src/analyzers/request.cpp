/*
 * Builds a request for one root, starting from Auto detection and the default configuration.
 */
#include "analyzers/analysis.h"

namespace railvane {

AnalysisRequest new_analysis_request(const std::filesystem::path& root) {
  AnalysisRequest request;
  request.root = root;
  request.frameworks = {Framework::Auto};
  request.config = default_config();
  return request;
}

}  // namespace railvane
