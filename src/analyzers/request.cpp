#include <fmt/format.h>

#include "analyzers/analysis.h"
#include "core/text.h"

namespace railvane {

Result<Framework, std::string> parse_framework(std::string_view name) {
  // ASCII case only: no Unicode folding, no trimming.
  std::string lowered = ascii_lower(name);
  if (lowered == "auto") return Framework::Auto;
  if (lowered == "next" || lowered == "nextjs") return Framework::Next;
  if (lowered == "express") return Framework::Express;
  if (lowered == "fastapi" || lowered == "fast-api") return Framework::FastApi;
  return unexpected(
      fmt::format("unsupported framework '{}'", to_valid_utf8(name)));
}

AnalysisRequest new_analysis_request(const std::filesystem::path& root) {
  AnalysisRequest request;
  request.root = root;
  request.frameworks = {Framework::Auto};
  request.config = default_config();
  return request;
}

}  // namespace railvane
