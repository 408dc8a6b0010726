#include "analyzers/interface/route_scan.h"

#include <algorithm>
#include <numeric>

#include "core/path.h"

namespace railvane {

Endpoint route_endpoint(std::string method, std::string path,
                        std::string framework, SourceLocation source,
                        RoutePathForm form) {
  Endpoint endpoint;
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
    if (order[start] == start) continue;
    DiscoveredRoute held = std::move(routes[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      routes[at] = std::move(routes[from]);
      order[at] = at;
      at = from;
    }
    routes[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace railvane
