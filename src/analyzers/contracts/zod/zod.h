#pragma once
// Contracts of JavaScript and TypeScript routes from the Zod schemas their
// handlers use.

#include "analyzers/interface/route_scan.h"
#include "analyzers/javascript/index.h"

namespace railvane {

// Never fails; an unresolved contract is absent.
ContractResolution resolve_zod_contract(const DiscoveredRoute& route,
                                        const JsModuleIndex& index);

}  // namespace railvane
