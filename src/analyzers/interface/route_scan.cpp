/*
 * Builds endpoints, dependencies and relations from what analyzers found, and puts discovered
 * routes in order. A hint's dependency and its relation meet through an id computed from the same
 * kind and name. Sorting first orders indices, then moves the routes themselves into place.
 */
#include "analyzers/interface/route_scan.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "core/path.h"

namespace railvane {

Dependency hint_dependency(const DependencyHint& hint) {
  Dependency dependency;
  dependency.id = dependency_id(hint.kind, hint.name);
  dependency.name = hint.name;
  dependency.kind = hint.kind;
  dependency.pinned = hint.pinned;
  dependency.packages = hint.packages;
  return dependency;
}

Relation hint_relation(DependencyHint hint, const std::string& endpoint_id) {
  Relation relation;
  relation.endpoint_id = endpoint_id;
  relation.dependency_id = dependency_id(hint.kind, hint.name);
  relation.confidence = hint.confidence;
  relation.evidence.push_back(std::move(hint.evidence));
  return relation;
}

Endpoint route_endpoint(std::string method, std::string path,
                        std::string framework, SourceLocation source,
                        RoutePathForm form) {
  Endpoint endpoint;
  // The id and district are computed before the moves below, which empty `method` and `path`.
  if (form == RoutePathForm::Normalized) {
    endpoint.id = route_endpoint_id(method, path);
    endpoint.district = route_district(path);
  } else {
    endpoint.id = endpoint_id(method, path);
    endpoint.district = district_key(path);
  }
  endpoint.method = std::move(method);
  endpoint.display_path = path;
  endpoint.path = std::move(path);
  endpoint.framework = std::move(framework);
  endpoint.sources.push_back(std::move(source));
  return endpoint;
}

void sort_routes_by_path(std::vector<DiscoveredRoute>& routes) {
  std::vector<size_t> order(routes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Afterwards order[i] is the index of the route that belongs at position i.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Endpoint& x = routes[a].endpoint;
    const Endpoint& y = routes[b].endpoint;
    if (x.path != y.path) return x.path < y.path;
    return x.method < y.method;
  });
  // The order is applied in place, one cycle of positions at a time: a
  // second vector of routes would be fresh memory to fault in, and the
  // routes of a large run take a megabyte.
  for (size_t start = 0; start < order.size(); ++start) {
    // This position was right from the start or was settled by an earlier cycle.
    if (order[start] == start) continue;
    // With order {2, 0, 1}, route 0 is held, route 2 moves to position 0, route 1 to position 2,
    // and the held route ends at position 1.
    DiscoveredRoute held = std::move(routes[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      routes[at] = std::move(routes[from]);
      // Marks the position as settled, so the outer loop skips it later.
      order[at] = at;
      at = from;
    }
    routes[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace railvane
