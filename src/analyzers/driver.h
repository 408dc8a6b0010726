#pragma once
// Steps of run_analysis that tests reach on their own.

#include <filesystem>
#include <vector>

#include "analyzers/analysis.h"
#include "core/limits.h"
#include "core/model.h"

namespace railvane {

// The configured OpenAPI documents, then the request's, sorted component by
// component with equal neighbours removed; more than 64 is an error. No
// document is opened.
Result<std::vector<std::filesystem::path>, AnalysisError> openapi_document_list(
    const AnalysisRequest& request);

// The "no-routes" warning of a map without endpoints, kept within the
// diagnostics budget: the first 49999 diagnostics stay.
void add_no_routes_warning(ApiMap& map);

}  // namespace railvane
