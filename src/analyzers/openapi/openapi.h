#pragma once
// Local OpenAPI 3.0 and 3.1 documents, merged into the map.

#include <filesystem>
#include <string_view>

#include "analyzers/interface/analysis_error.h"
#include "core/builder.h"
#include "core/limits.h"
#include "core/result.h"

namespace railvane {

// `root` is the canonical analysis root; `path` is absolute or already
// joined to it. The document is read as JSON when its canonical name ends in
// ".json" (any case), else as YAML. Every failure is found before the
// document adds anything to `builder`.
Status<AnalysisError> read_openapi_document(const std::filesystem::path& root,
                                            const std::filesystem::path& path,
                                            ModelBuilder& builder);

// The label of a document outside every root-relative display path.
std::string_view openapi_document_label();

}  // namespace railvane
