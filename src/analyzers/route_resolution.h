#pragma once
// Step 11 of a run: the routes of every scan through the route filters,
// duplicate detection, contract resolution, path parameters, dependency
// hints and the call graph of the route's language. Routes are resolved on
// a pool of workers, a bounded lead ahead of the builder, which takes them
// in scan and route order, one thread at a time (the workers' or the
// caller's); the map is the same for any worker count.

#include <array>
#include <memory>
#include <vector>

#include "analyzers/interface/route_scan.h"
#include "analyzers/languages/language_backend.h"
#include "core/builder.h"
#include "core/config/config.h"
#include "core/framework.h"

namespace railvane {

// What the workers read, one per language, made once per run. Borrows the
// indexes.
struct RouteReadings {
  explicit RouteReadings(const ModuleIndexes& indexes);
  ~RouteReadings();
  RouteReadings(const RouteReadings&) = delete;
  RouteReadings& operator=(const RouteReadings&) = delete;

  // Makes ahead what the workers of `language`'s routes read first.
  void prepare(Language language) const {
    languages[static_cast<size_t>(language)]->prepare();
  }

  std::array<std::unique_ptr<LanguageReadings>, kLanguageCount> languages;
};

// What the builder left of the routes and their resolutions, to be freed
// when the caller likes, or kept to the exit.
struct RouteRemains;

// Each scan's diagnostics, then its routes, into `builder`. Routes are
// resolved on `threads` workers (0: one for every two available cores).
std::shared_ptr<RouteRemains> resolve_route_scans(std::vector<RouteScan> scans,
                                                  const MapConfig& map,
                                                  const RouteReadings& readings,
                                                  ModelBuilder& builder,
                                                  unsigned threads);

// The same, for callers that keep nothing: the readings are made here.
void add_route_scans(std::vector<RouteScan> scans, const MapConfig& map,
                     const JsModuleIndex& js_index,
                     const PyModuleIndex& py_index, ModelBuilder& builder,
                     unsigned threads = 0);

}  // namespace railvane
