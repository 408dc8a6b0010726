#include "analyzers/express/middleware_runs.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "analyzers/express/express.h"
#include "core/path.h"
#include "core/validate.h"

namespace railvane {

namespace {

bool long_middleware_text(std::string_view text) {
  return text.size() > kLongText / 2;
}

// A name's dependency depends on the name alone: handed again, it changes
// nothing, so it is handed only the first time.
void add_dependency_once(const std::string& name, const SourceLocation& source,
                         HandedMiddleware& handed, ModelBuilder& builder) {
  if (handed.names.insert(name).second)
    builder.add_dependency(
        hint_dependency(express_middleware_hint(name, source)));
}

}  // namespace

PreparedMiddleware prepare_middleware_runs(const DiscoveredRoute& route,
                                           const std::string& endpoint_id,
                                           std::atomic<size_t>& room) {
  PreparedMiddleware out;
  if (route.middleware_runs.empty()) return out;
  size_t left = room.load(std::memory_order_relaxed);
  if (left == 0) return out;
  std::vector<const std::string*> names =
      middleware_run_names(route.middleware_runs);
  do {
    if (left < names.size()) {
      // Routes behind a thousand use() calls each hold more names than
      // the last: one that does not fit ends the preparing, or every later
      // route would sort its names only to find no room.
      room.store(0, std::memory_order_relaxed);
      return out;
    }
  } while (!room.compare_exchange_weak(left, left - names.size(),
                                       std::memory_order_relaxed));
  out.relations.reserve(names.size());
  for (const std::string* name : names) {
    out.relations.push_back(ModelBuilder::prepare(hint_relation(
        express_middleware_hint(*name, route.middleware_source), endpoint_id)));
  }
  out.names = std::move(names);
  return out;
}

// A plain middleware dependency handed to the builder once changes nothing
// when handed again, and once the relation budget is spent a relation the
// endpoint does not hold is only cut, with the same collapsing warning for
// every name whose texts are within budget. So past the budget a route adds
// its new dependencies (in name order, as hint by hint would), reads each
// shared run only past where an earlier route stopped, and builds a
// relation only where the outcome could differ.
void add_middleware_runs(const DiscoveredRoute& route,
                         const std::string& endpoint_id,
                         PreparedMiddleware& prepared, HandedMiddleware& handed,
                         ModelBuilder& builder) {
  if (route.middleware_runs.empty()) return;
  const SourceLocation& source = route.middleware_source;
  // A path over the text budget (in characters, never more than its bytes)
  // makes every relation a fault of its own, reported one by one; a shorter
  // one, however long, never does.
  if (builder.takes_relations_of(endpoint_id) ||
      source.file.size() > kLongText) {
    if (!prepared.names.empty()) {
      for (size_t i = 0; i < prepared.names.size(); ++i) {
        add_dependency_once(*prepared.names[i], source, handed, builder);
        builder.add_relation(prepared.relations[i]);
      }
      return;
    }
    for (const std::string* name :
         middleware_run_names(route.middleware_runs)) {
      add_dependency_once(*name, source, handed, builder);
      builder.add_relation(
          hint_relation(express_middleware_hint(*name, source), endpoint_id));
    }
    return;
  }
  std::vector<const std::string*> fresh;
  for (const HintNameRun& run : route.middleware_runs) {
    HandedMiddleware::RunProgress& progress = handed.runs[run.names.get()];
    if (!progress.names) progress.names = run.names;
    for (; progress.read < run.count; ++progress.read) {
      const std::string& name = (*run.names)[progress.read];
      if (long_middleware_text(name))
        progress.first_long = std::min(progress.first_long, progress.read);
      if (handed.names.insert(name).second) fresh.push_back(&name);
    }
  }
  std::sort(fresh.begin(), fresh.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  fresh.erase(std::unique(fresh.begin(), fresh.end(),
                          [](const std::string* a, const std::string* b) {
                            return *a == *b;
                          }),
              fresh.end());
  for (const std::string* name : fresh) {
    builder.add_dependency(
        hint_dependency(express_middleware_hint(*name, source)));
  }
  bool noted = false;
  for (const HintNameRun& run : route.middleware_runs) {
    const bool has_long = handed.runs[run.names.get()].first_long < run.count;
    for (size_t i = 0; i < run.count; ++i) {
      const std::string& name = (*run.names)[i];
      const bool long_text = long_middleware_text(name);
      if (noted && !long_text) {
        if (!has_long) break;
        continue;
      }
      DependencyHint hint = express_middleware_hint(name, source);
      if (!long_text &&
          builder.dependency_dropped(dependency_id(hint.kind, hint.name)))
        continue;
      builder.add_relation(hint_relation(std::move(hint), endpoint_id));
      noted = noted || !long_text;
    }
  }
}

}  // namespace railvane
