#pragma once
// Local OpenAPI 3.0 and 3.1 documents, merged into the map.

#include <filesystem>
#include <string_view>

#include "analyzers/interface/analysis_error.h"
#include "analyzers/interface/route_scan.h"
#include "core/builder.h"
#include "core/limits.h"
#include "core/result.h"

namespace railvane {

// The operations of one document as a route scan (see
// scan_openapi_operations). `root` is the canonical analysis root; `path` is
// absolute or already joined to it. The document is read as JSON when its
// canonical name ends in ".json" (any case), else as YAML.
Result<RouteScan, AnalysisError> scan_openapi_document(
    const std::filesystem::path& root, const std::filesystem::path& path);

// The document's scan put into `builder` as the driver puts it when no route
// filter applies: what one document alone adds to a map.
Status<AnalysisError> read_openapi_document(const std::filesystem::path& root,
                                            const std::filesystem::path& path,
                                            ModelBuilder& builder);

// The label of a document outside every root-relative display path.
std::string_view openapi_document_label();

}  // namespace railvane
