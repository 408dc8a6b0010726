#pragma once
// Steps of run_analysis that tests reach on their own.

#include <filesystem>
#include <vector>

#include "analyzers/analysis.h"
#include "analyzers/interface/route_scan.h"
#include "analyzers/javascript/index.h"
#include "analyzers/python/index.h"
#include "core/builder.h"

namespace railvane {

inline constexpr size_t kMaxOpenApiDocuments = 64;

// The configured OpenAPI documents, then the request's, sorted component by
// component with equal neighbours removed; more than 64 is an error. No
// document is opened.
Result<std::vector<std::filesystem::path>, AnalysisError> openapi_document_list(
    const AnalysisRequest& request);

// Step 11: each scan's diagnostics, then its routes through the route
// filters of `map`, duplicate detection, contract resolution, path
// parameters, dependency hints and the call graph of the route's language.
// Contracts and call graphs are resolved on `threads` workers (0: one per
// hardware thread); the map is the same for any count.
void add_route_scans(std::vector<RouteScan> scans, const MapConfig& map,
                     const JsModuleIndex& js_index,
                     const PyModuleIndex& py_index, ModelBuilder& builder,
                     unsigned threads = 0);

// The "no-routes" warning of a map without endpoints, kept within the
// diagnostics budget: the first 49999 diagnostics stay.
void add_no_routes_warning(ApiMap& map);

}  // namespace railvane
