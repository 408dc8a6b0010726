#pragma once
// FastAPI routes and their Pydantic / annotation contracts.

#include <filesystem>

#include "analyzers/interface/route_scan.h"
#include "analyzers/python/index.h"

namespace railvane {

// Routes carry the framework text "fastapi". Never fails.
RouteScan scan_fastapi_routes(const std::filesystem::path& root,
                              const PyModuleIndex& index);

// The contract of one FastAPI route. Never fails.
ContractResolution resolve_fastapi_contract(const DiscoveredRoute& route,
                                            const PyModuleIndex& index);

}  // namespace railvane
