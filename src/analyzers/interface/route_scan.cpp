#include "analyzers/interface/route_scan.h"

#include <algorithm>
#include <numeric>

namespace railvane {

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
