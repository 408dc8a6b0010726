#include "analyzers/interface/route_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace railvane {
namespace {

// Routes are put in order in place, a cycle of positions at a time: orders
// with no move, one long cycle, several short ones and equal keys (which
// keep their order) must all carry each route whole to its place.
TEST(SortRoutesByPath, EachRouteGoesWholeToItsPlace) {
  using Keys = std::vector<std::pair<std::string, std::string>>;
  const std::vector<std::pair<Keys, std::vector<size_t>>> cases = {
      {{}, {}},
      {{{"/a", "GET"}}, {0}},
      {{{"/a", "GET"}, {"/b", "GET"}, {"/c", "GET"}}, {0, 1, 2}},
      {{{"/d", "GET"}, {"/a", "GET"}, {"/b", "GET"}, {"/c", "GET"}},
       {1, 2, 3, 0}},
      {{{"/b", "GET"}, {"/a", "GET"}, {"/d", "GET"}, {"/c", "GET"}},
       {1, 0, 3, 2}},
      {{{"/c", "GET"}, {"/b", "GET"}, {"/a", "GET"}}, {2, 1, 0}},
      {{{"/a", "POST"}, {"/a", "GET"}, {"/a", "POST"}, {"/", "PUT"}},
       {3, 1, 0, 2}},
  };
  for (const auto& [keys, want] : cases) {
    std::vector<DiscoveredRoute> routes(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      routes[i].endpoint.path = keys[i].first;
      routes[i].endpoint.method = keys[i].second;
      routes[i].handler_file = std::to_string(i);
      routes[i].handler_symbols = {std::string(100, 'a' + i % 26)};
    }
    sort_routes_by_path(routes);
    ASSERT_EQ(routes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const size_t from = want[i];
      EXPECT_EQ(routes[i].handler_file, std::to_string(from)) << i;
      EXPECT_EQ(routes[i].endpoint.path, keys[from].first) << i;
      EXPECT_EQ(routes[i].endpoint.method, keys[from].second) << i;
      EXPECT_EQ(routes[i].handler_symbols,
                std::vector<std::string>{std::string(100, 'a' + from % 26)})
          << i;
    }
  }
}

}  // namespace
}  // namespace railvane
