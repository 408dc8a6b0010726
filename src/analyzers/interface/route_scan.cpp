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
  std::vector<DiscoveredRoute> sorted;
  sorted.reserve(order.size());
  for (size_t i : order) sorted.push_back(std::move(routes[i]));
  routes = std::move(sorted);
}

}  // namespace railvane
