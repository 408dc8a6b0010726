#pragma once
// What route analyzers and contract resolvers hand to the analysis driver.
// Plain records, passed by value and consumed once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/framework.h"
#include "core/model.h"
#include "core/shared_schema.h"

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

// Names of middleware registered before a route, shared between the routes
// of a file: the first `count` names of `names`. A route lists a few runs
// whose union (in name order, without repeats) is its middleware, so many
// routes behind many use() calls cost no more than the calls themselves.
struct HintNameRun {
  std::shared_ptr<const std::vector<std::string>> names;
  size_t count = 0;
};

struct ContractResolution {
  std::vector<Schema> schemas;
  // Schemas shared with other routes, each placed among `schemas`, and
  // what holds them while the resolution is read.
  std::vector<SharedSchemaAt> shared_schemas;
  std::shared_ptr<const void> shared_holder;
  std::vector<Diagnostic> diagnostics;
  std::optional<Contract> contract;  // absent: nothing could be resolved
};

struct DiscoveredRoute {
  // id, method, normalized path, framework ("next", "express", "fastapi"),
  // sources (first entry: the declaration itself), contract, ...
  Endpoint endpoint;
  // As the source walk produced it; also the key in its language's index.
  std::filesystem::path handler_file;
  std::vector<std::string> handler_symbols;
  // Where the handler's definition starts in handler_file (its def line
  // for FastAPI), so that two handlers of one name stay apart; 0 when
  // unknown. The line is 1-based, the offset counts bytes.
  uint32_t handler_line = 0;
  uint64_t handler_offset = 0;
  // Part of the path's prefix was read from names (a settings attribute, a
  // constant) rather than written as a literal at the route.
  bool prefix_inferred = false;
  std::vector<std::string> inline_handlers;  // in registration order
  std::vector<DependencyHint> dependency_hints;
  // Express middleware, read as express_middleware_hint(name, source) hints
  // after dependency_hints.
  std::vector<HintNameRun> middleware_runs;
  SourceLocation middleware_source;
  // Chooses the contract resolver and the call-graph tracer; set from the
  // framework's row when its scan is made.
  Language language = Language::JavaScript;
  // Set by an analyzer that reads the contract where it finds the route (an
  // OpenAPI operation): no resolver, path-parameter inference or tracer
  // runs, and no duplicate-route warning is raised for it.
  std::optional<ContractResolution> resolution;
};

struct RouteScan {
  std::vector<DiscoveredRoute> routes;
  std::vector<Diagnostic> diagnostics;
  // Schemas that the routes' contracts share (the components of an OpenAPI
  // document), handed over once with the scan; the map keeps only those a
  // contract it holds reaches.
  std::vector<Schema> schemas;
};

// How a route's path gives its identity and district: a code analyzer's
// path is normalized (parameters in braces), an OpenAPI path is taken as
// declared.
enum class RoutePathForm : uint8_t { Normalized, Declared };

// The endpoint of a route of `framework` declared at `source`, its path
// shown as given.
Endpoint route_endpoint(std::string method, std::string path,
                        std::string framework, SourceLocation source,
                        RoutePathForm form = RoutePathForm::Normalized);

// The Dependency a hint names, and its Relation from `endpoint_id`.
Dependency hint_dependency(const DependencyHint& hint);
Relation hint_relation(DependencyHint hint, const std::string& endpoint_id);

// Sorts routes by path, then method (bytes), keeping the order of equal
// ones. Each route is moved once: routes are large to move.
void sort_routes_by_path(std::vector<DiscoveredRoute>& routes);

}  // namespace railvane
