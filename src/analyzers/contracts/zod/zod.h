#pragma once
// Contracts of JavaScript and TypeScript routes from the Zod schemas their
// handlers use.

#include "analyzers/interface/route_scan.h"
#include "analyzers/javascript/index.h"

namespace railvane {

// Not built yet: no contract.
ContractResolution resolve_zod_contract(const DiscoveredRoute& route,
                                        const JsModuleIndex& index);

}  // namespace railvane
