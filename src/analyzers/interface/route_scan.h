#pragma once
// What route analyzers and contract resolvers hand to the analysis driver.
// Plain records, passed by value and consumed once.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"

namespace railvane {

// A dependency an analyzer attaches directly to one route (a registered
// middleware, say). The driver turns each into one Dependency and one
// Relation.
struct DependencyHint {
  std::string name;
  Evidence evidence;
  std::vector<std::string> packages;
  Confidence confidence{};
  bool pinned = false;
  DependencyKind kind{};
};

struct DiscoveredRoute {
  // id, method, normalized path, framework ("next", "express", "fastapi"),
  // sources (first entry: the declaration itself), contract, ...
  Endpoint endpoint;
  // As the source walk produced it; also the key in its language's index.
  std::filesystem::path handler_file;
  std::vector<std::string> handler_symbols;
  std::vector<std::string> inline_handlers;  // in registration order
  std::vector<DependencyHint> dependency_hints;
};

struct RouteScan {
  std::vector<DiscoveredRoute> routes;
  std::vector<Diagnostic> diagnostics;
};

struct ContractResolution {
  std::vector<Schema> schemas;
  std::vector<Diagnostic> diagnostics;
  std::optional<Contract> contract;  // absent: nothing could be resolved
};

}  // namespace railvane
