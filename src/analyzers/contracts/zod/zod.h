#pragma once
// Contracts of JavaScript and TypeScript routes from the Zod schemas their
// handlers validate with (`Schema.parse(...)`, `Schema.safeParse(...)`).

#include "analyzers/interface/route_scan.h"
#include "analyzers/javascript/index.h"

namespace railvane {

// Never fails: a handler that validates nothing recognisable gives no
// contract. Schemas, budget and transform warnings come with it.
ContractResolution resolve_zod_contract(const DiscoveredRoute& route,
                                        const JsModuleIndex& index);

}  // namespace railvane
