#pragma once
// FastAPI routes: decorators, routers and include_router prefixes.

#include <filesystem>

#include "analyzers/interface/route_scan.h"
#include "analyzers/python/index.h"

namespace railvane {

inline constexpr size_t kFastApiContextBudget = 10000;
inline constexpr size_t kFastApiExpansionPasses = 64;
inline constexpr size_t kFastApiClosureLimit = 1000;

// Routes of every FastAPI application (or, without one, of every router
// under its own prefix), with include_router prefixes joined and Depends /
// HTTP middleware as dependency hints. The root is not consulted. Files are
// read on `threads` workers (0: one per hardware thread); the result is the
// same for any count.
RouteScan scan_fastapi_routes(const std::filesystem::path& root,
                              const PyModuleIndex& index, unsigned threads = 0);

}  // namespace railvane
