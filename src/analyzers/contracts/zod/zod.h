#pragma once
// Contracts of JavaScript and TypeScript routes from the Zod schemas their
// handlers validate with (`Schema.parse(...)`, `Schema.safeParse(...)`).

#include "analyzers/contracts/zod/schema.h"
#include "analyzers/interface/route_scan.h"
#include "analyzers/javascript/index.h"

namespace railvane {

// Resolves the routes of one run, scanning each module's declarations and
// each schema's text once for all of them. Borrows the index, and `shared`
// (readings shared with the resolvers of other threads) when given.
class ZodContractResolver {
 public:
  explicit ZodContractResolver(const JsModuleIndex& index,
                               const ZodSharedReadings* shared = nullptr)
      : readings_(index, shared) {}

  // Never fails: a handler that validates nothing recognisable gives no
  // contract. Schemas, budget and transform warnings come with it.
  ContractResolution resolve(const DiscoveredRoute& route);

 private:
  ZodReadings readings_;
};

// One route with a fresh resolver.
ContractResolution resolve_zod_contract(const DiscoveredRoute& route,
                                        const JsModuleIndex& index);

}  // namespace railvane
