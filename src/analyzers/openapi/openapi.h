#pragma once
// Local OpenAPI 3.0 and 3.1 documents: checked (inside the root, a regular
// file within the budget); their operations are not imported yet.

#include <filesystem>

#include "analyzers/interface/analysis_error.h"
#include "core/builder.h"
#include "core/result.h"

namespace railvane {

inline constexpr uint64_t kOpenApiDocumentBudget = 16777216;

// `root` is the canonical analysis root; `path` is absolute or already
// joined to it. Adds nothing to `builder` yet.
Status<AnalysisError> read_openapi_document(const std::filesystem::path& root,
                                            const std::filesystem::path& path,
                                            ModelBuilder& builder);

}  // namespace railvane
