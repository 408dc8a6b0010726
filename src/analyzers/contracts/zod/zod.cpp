#include "analyzers/contracts/zod/zod.h"

namespace railvane {

// The Zod resolver is not built yet: no contract is resolved.
ContractResolution resolve_zod_contract(const DiscoveredRoute& /*route*/,
                                        const JsModuleIndex& /*index*/) {
  return {};
}

}  // namespace railvane
