#pragma once
// FastAPI routes and their Pydantic / annotation contracts.

#include <filesystem>

#include "analyzers/interface/route_scan.h"
#include "analyzers/python/index.h"

namespace railvane {

// Not built yet: no routes.
RouteScan scan_fastapi_routes(const std::filesystem::path& root,
                              const PyModuleIndex& index);

// Not built yet: no contract.
ContractResolution resolve_fastapi_contract(const DiscoveredRoute& route,
                                            const PyModuleIndex& index);

}  // namespace railvane
