#pragma once
// Hands the builder the middleware of Express routes, whose runs of names
// are shared between the routes of a file, without building a thousand
// hints per route after a thousand use() calls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "analyzers/interface/route_scan.h"
#include "core/builder.h"

namespace railvane {

// What the routes handed so far gave the builder: the middleware names
// (each handed once) and how far each shared run was read. One per run of
// the analysis, used by the builder's thread alone.
struct HandedMiddleware {
  // A run is held so that its address stays its own.
  struct RunProgress {
    std::shared_ptr<const std::vector<std::string>> names;
    size_t read = 0;
    size_t first_long = SIZE_MAX;  // first name whose texts may pass a budget
  };

  std::unordered_set<std::string> names;
  std::map<const std::vector<std::string>*, RunProgress> runs;
};

// A route's middleware relations made ready on any thread, one per name in
// byte order; none where they were not made.
struct PreparedMiddleware {
  std::vector<const std::string*> names;
  std::vector<ModelBuilder::PreparedRelation> relations;
};

// Makes the route's middleware relations ready while `room` (shared by the
// threads that resolve routes, counted down by each relation) lasts: past
// the relation budget the builder cuts most of them, and reads the shared
// runs itself instead (see add_middleware_runs).
PreparedMiddleware prepare_middleware_runs(const DiscoveredRoute& route,
                                           const std::string& endpoint_id,
                                           std::atomic<size_t>& room);

// The route's middleware dependencies and relations, as if each name were
// added as its express_middleware_hint, in name order. The relations
// `prepared` holds are taken from it.
void add_middleware_runs(const DiscoveredRoute& route,
                         const std::string& endpoint_id,
                         PreparedMiddleware& prepared, HandedMiddleware& handed,
                         ModelBuilder& builder);

}  // namespace railvane
