#pragma once
// Contracts of JavaScript and TypeScript routes from the Zod schemas their
// handlers validate with (`Schema.parse(...)`, `Schema.safeParse(...)`).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  struct Piece {
    const JsModule* module = nullptr;
    std::string text;
  };
  // The handler's texts by the module they stand in, the route's module
  // first; its named handlers first, then its inline ones.
  std::vector<Piece> handler_texts(const DiscoveredRoute& route,
                                   const JsModule& module);
  std::optional<std::pair<const JsModule*, std::string>> handler_definition(
      const JsModule& module, std::string_view symbol);

  ZodReadings readings_;
};

// One route with a fresh resolver.
ContractResolution resolve_zod_contract(const DiscoveredRoute& route,
                                        const JsModuleIndex& index);

}  // namespace railvane
