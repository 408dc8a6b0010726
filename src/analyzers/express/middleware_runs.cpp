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

void add_hint(DependencyHint hint, const std::string& endpoint_id,
              ModelBuilder& builder) {
  builder.add_dependency(hint_dependency(hint));
  builder.add_relation(hint_relation(std::move(hint), endpoint_id));
}

}  // namespace

// A plain middleware dependency handed to the builder once changes nothing
// when handed again, and once the relation budget is spent a relation the
// endpoint does not hold is only cut, with the same collapsing warning for
// every name whose texts are within budget. So past the budget a route adds
// its new dependencies (in name order, as hint by hint would), reads each
// shared run only past where an earlier route stopped, and builds a
// relation only where the outcome could differ.
void add_middleware_runs(const DiscoveredRoute& route,
                         const std::string& endpoint_id,
                         HandedMiddleware& handed, ModelBuilder& builder) {
  if (route.middleware_runs.empty()) return;
  const SourceLocation& source = route.middleware_source;
  // A path over the text budget (in characters, never more than its bytes)
  // makes every relation a fault of its own, reported one by one; a shorter
  // one, however long, never does.
  if (builder.takes_relations_of(endpoint_id) ||
      source.file.size() > kLongText) {
    for (const std::string* name :
         middleware_run_names(route.middleware_runs)) {
      add_hint(express_middleware_hint(*name, source), endpoint_id, builder);
      handed.names.insert(*name);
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
