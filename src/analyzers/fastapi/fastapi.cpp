#include "analyzers/fastapi/fastapi.h"

namespace railvane {

// Python analysis is not built yet: no routes, no contracts.
RouteScan scan_fastapi_routes(const std::filesystem::path& /*root*/,
                              const PyModuleIndex& /*index*/) {
  return {};
}

ContractResolution resolve_fastapi_contract(const DiscoveredRoute& /*route*/,
                                            const PyModuleIndex& /*index*/) {
  return {};
}

}  // namespace railvane
