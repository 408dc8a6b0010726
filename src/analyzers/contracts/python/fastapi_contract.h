#pragma once
// Contracts of FastAPI routes from their handlers' annotations: path, query,
// header and cookie parameters, JSON bodies from Pydantic model classes, and
// the response from response_model or the return annotation.

#include "analyzers/interface/route_scan.h"
#include "analyzers/python/index.h"

namespace railvane {

// Never fails: a handler that cannot be found or read gives no contract.
// Schemas, the budget warning and runtime-validator warnings come with it.
ContractResolution resolve_fastapi_contract(const DiscoveredRoute& route,
                                            const PyModuleIndex& index);

}  // namespace railvane
