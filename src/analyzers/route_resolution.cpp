#include "analyzers/route_resolution.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analyzers/contracts/path_params.h"
#include "analyzers/express/middleware_runs.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "analyzers/walk/glob.h"
#include "core/diagnostic.h"
#include "core/lead_gate.h"
#include "core/parallel.h"
#include "core/path.h"
#include "core/validate.h"

namespace railvane {

RouteReadings::RouteReadings(const ModuleIndexes& indexes) {
  for (size_t i = 0; i < kLanguageCount; ++i)
    languages[i] = make_language_readings(static_cast<Language>(i), indexes);
}

RouteReadings::~RouteReadings() = default;

namespace {

// What happens to a route, decided from its path alone before any route is
// resolved.
enum class RouteFate : uint8_t {
  Filtered,  // outside the route filters: nothing
  OverLong,  // over the path budget: handed on unread, for its warning
  Resolved,  // contract, path parameters and call graph
};

RouteFate route_fate(const Endpoint& endpoint,
                     const std::optional<GlobSet>& include,
                     const std::optional<GlobSet>& exclude) {
  // Filters see the normalized route path, not the file.
  if (include && !include->is_match(endpoint.path)) return RouteFate::Filtered;
  if (exclude && exclude->is_match(endpoint.path)) return RouteFate::Filtered;
  // An over-long path is dropped (with its warning) before anything reads it.
  if (check_text_budget("endpoint path", endpoint.path, kRoutePathText)) {
    return RouteFate::OverLong;
  }
  return RouteFate::Resolved;
}

// The backends of one worker, one per language, each made on the first
// route of its language. Each worker keeps its own; the one memo they share
// (Python's model classes) guards itself.
struct RouteBackends {
  explicit RouteBackends(const RouteReadings& route_readings)
      : readings(route_readings) {}

  LanguageBackend& of(Language language) {
    std::unique_ptr<LanguageBackend>& backend =
        backends[static_cast<size_t>(language)];
    if (!backend)
      backend =
          readings.languages[static_cast<size_t>(language)]->make_backend();
    return *backend;
  }

  const RouteReadings& readings;
  std::array<std::unique_ptr<LanguageBackend>, kLanguageCount> backends;
  // The shared schemas this worker's routes handed to the builder, each
  // with the first of those routes. The builder takes routes in order, and
  // a shared schema taken again changes nothing: a later route need not
  // hand it (on dispatch, 28,000 hand-overs of 2,000 schemas).
  std::unordered_map<const SharedSchema*, size_t> handed;
};

// The part of a route's work that reads only the route and the indexes,
// every record made ready for the builder (see ModelBuilder::prepare), so
// that the builder only links them in. The route's endpoint is
// taken into `endpoint`.
struct ResolvedRoute {
  // The endpoint's id as found, with its hash, for the duplicate check, and
  // its first source as found, for the warning.
  std::string endpoint_id;
  size_t id_hash = 0;
  // The worker that resolved the route, which frees what the builder
  // leaves of it; none when the builder resolved it.
  size_t worker = SIZE_MAX;
  std::optional<SourceLocation> first_source;
  std::vector<ModelBuilder::PreparedSchema> contract_schemas;
  // Prepared once for all routes, each placed among contract_schemas, and
  // what holds them.
  std::vector<SharedSchemaAt> shared_schemas;
  std::shared_ptr<const void> shared_holder;
  std::vector<ModelBuilder::PreparedDiagnostic> contract_diagnostics;
  std::vector<ModelBuilder::PreparedSchema> parameter_schemas;
  ModelBuilder::PreparedEndpoint endpoint;
  // The route's dependency hints, each a dependency and its relation.
  std::vector<std::pair<ModelBuilder::PreparedDependency,
                        ModelBuilder::PreparedRelation>>
      hints;
  PreparedMiddleware middleware;
  PreparedTrace trace;
};

template <class Record>
std::vector<decltype(ModelBuilder::prepare(std::declval<Record>()))>
prepare_all(std::vector<Record> records) {
  std::vector<decltype(ModelBuilder::prepare(std::declval<Record>()))> out;
  out.reserve(records.size());
  for (Record& record : records)
    out.push_back(ModelBuilder::prepare(std::move(record)));
  return out;
}

ResolvedRoute resolve_route(size_t index, DiscoveredRoute& route,
                            RouteBackends& backends,
                            std::atomic<size_t>& middleware_room) {
  ResolvedRoute out;
  Endpoint& endpoint = route.endpoint;
  // A route whose analyzer read its contract (an OpenAPI operation) has no
  // handler to resolve or trace.
  const bool declared = route.resolution.has_value();
  ContractResolution resolution =
      declared ? std::move(*route.resolution)
               : backends.of(route.language).resolve_contract(route);
  endpoint.contract = std::move(resolution.contract);
  std::vector<Schema> parameter_schemas;
  TraceRecord trace;
  if (!declared) {
    infer_path_parameters(endpoint, parameter_schemas);
    trace = backends.of(route.language).trace_calls(route);
  }

  out.endpoint_id = endpoint.id;
  out.id_hash = std::hash<std::string_view>()(out.endpoint_id);
  if (!endpoint.sources.empty()) out.first_source = endpoint.sources.front();
  out.contract_schemas = prepare_all(std::move(resolution.schemas));
  out.shared_schemas = std::move(resolution.shared_schemas);
  std::erase_if(out.shared_schemas, [&](const SharedSchemaAt& at) {
    const auto [first, fresh] = backends.handed.try_emplace(at.schema, index);
    if (fresh) return false;
    if (first->second < index) return true;
    first->second = index;
    return false;
  });
  out.shared_holder = std::move(resolution.shared_holder);
  out.contract_diagnostics = prepare_all(std::move(resolution.diagnostics));
  out.parameter_schemas = prepare_all(std::move(parameter_schemas));
  out.endpoint = ModelBuilder::prepare(std::move(endpoint));
  out.hints.reserve(route.dependency_hints.size());
  for (DependencyHint& hint : route.dependency_hints) {
    auto dependency = ModelBuilder::prepare(hint_dependency(hint));
    out.hints.emplace_back(
        std::move(dependency),
        ModelBuilder::prepare(hint_relation(std::move(hint), out.endpoint_id)));
  }
  out.middleware =
      prepare_middleware_runs(route, out.endpoint_id, middleware_room);
  out.trace = prepare_trace_record(std::move(trace));
  return out;
}

// How far the workers may run ahead of the builder: what they found is
// held until the builder takes it, so this bounds that memory however many
// routes share one large schema.
constexpr size_t kRouteLead = 256;
// A worker held back by the lead waits until the builder has taken a whole
// multiple of this, so that the builder wakes the workers now and then, not
// at every route.
constexpr size_t kRouteRoom = kRouteLead / 4;
// Neighbouring routes of one handler file go to one worker, which then
// reads that file's declarations once for all of them: up to this many, and
// fewer when the routes are few, so that each worker has some tasks to take.
// The builder takes the routes in order, and a task of many routes taken
// last had it wait while one worker resolved them and the others stood idle
// (juice-shop's 109 routes on 8 workers, in tasks of 3: the route
// resolution 0.15-0.35 ms shorter, medians of two sets of 25 runs).
constexpr size_t kRoutesPerTask = 8;
constexpr size_t kTasksPerWorker = 4;

// Resolves routes on a pool of workers and hands each, in route order, to
// the builder. The builder's work is done by whichever thread finds the
// next route ready, under a hold one thread has at a time: most often the
// worker that has just resolved it. On a thread of its own, the builder
// was woken for each route it waited for, and with a worker on every core
// it then waited for a core: juice-shop's routes (109, 8 cores) took
// 0.5 ms longer, and the whole run 1.5 % (medians of 31 runs, three
// times). With one thread the routes are resolved as they are taken, on
// the calling thread.
class RouteResolution {
 public:
  // Takes route i and its resolution (empty unless its fate is Resolved),
  // in ascending order, one call at a time; returns what the builder left
  // of the resolution, to be freed by the worker that made it.
  using Consume = std::function<ResolvedRoute(size_t, ResolvedRoute)>;

  RouteResolution(std::vector<DiscoveredRoute*> routes,
                  std::vector<RouteFate> fates, const RouteReadings& readings,
                  unsigned threads)
      : routes_(std::move(routes)),
        fates_(std::move(fates)),
        readings_(readings),
        slots_(kRouteLead),
        ready_(kRouteLead) {
    // A worker per core: with a heap per thread (see share_worker_heaps)
    // the workers seldom wait on each other. Measured on real trees with 8
    // cores, 8 workers against 4: the routes resolved in up to 15 % less
    // time (median of 10 runs).
    if (threads == 0) threads = available_cores();
    plan_tasks(threads);
    task_next_ = std::vector<std::atomic<size_t>>(tasks_.size());
    for (size_t t = 0; t < tasks_.size(); ++t)
      task_next_[t].store(tasks_[t].first);
    resolvers_.resize(
        std::max<size_t>(1, std::min<size_t>(threads, tasks_.size())));
  }

  RouteResolution(const RouteResolution&) = delete;
  RouteResolution& operator=(const RouteResolution&) = delete;

  // Resolves every route and hands each to `consume`; rethrows the first
  // failure of a worker or of `consume`. What the builder left of routes
  // whose worker had ended is in `unfreed`, for the caller to keep.
  void run(const Consume& consume, std::vector<ResolvedRoute>& unfreed) {
    consume_ = &consume;
    unfreed_ = &unfreed;
    if (resolvers_.size() < 2) {
      for (size_t i = 0; i < routes_.size(); ++i) {
        ResolvedRoute resolved;
        if (fates_[i] == RouteFate::Resolved)
          resolved =
              resolve_route(i, *routes_[i], own_resolvers(0), middleware_room_);
        (void)consume(i, std::move(resolved));  // freed here
      }
      return;
    }
    handed_back_.resize(resolvers_.size());
    for (auto& list : handed_back_) list.reserve(kRouteLead);
    done_.assign(resolvers_.size(), false);
    // This thread is one of the workers: a thread of its own would make a
    // heap of its own, in small pages by now, which the end of the process
    // then gives back page by page. The routes before the first one a
    // worker resolves are taken first.
    try_drain();
    try {
      parallel_for(resolvers_.size(), resolvers_.size(),
                   [this](size_t worker) { work(worker); });
    } catch (...) {
      fail(std::current_exception());
    }
    // Every worker has ended: each route was taken, or something failed.
    std::lock_guard<std::mutex> hold(lock_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Runs of routes to resolve, split where the handler file changes.
  void plan_tasks(size_t threads) {
    const size_t resolved = static_cast<size_t>(
        std::count(fates_.begin(), fates_.end(), RouteFate::Resolved));
    const size_t per_task = std::clamp<size_t>(
        resolved / (threads * kTasksPerWorker), 1, kRoutesPerTask);
    for (size_t i = 0; i < routes_.size(); ++i) {
      if (fates_[i] != RouteFate::Resolved) continue;
      if (!tasks_.empty()) {
        auto& [first, last] = tasks_.back();
        if (last == i && i - first < per_task &&
            same_path(routes_[first]->handler_file, routes_[i]->handler_file)) {
          last = i + 1;
          continue;
        }
      }
      tasks_.emplace_back(i, i + 1);
    }
  }

  RouteBackends& own_resolvers(size_t worker) {
    std::unique_ptr<RouteBackends>& resolvers = resolvers_[worker];
    if (!resolvers) resolvers = std::make_unique<RouteBackends>(readings_);
    return *resolvers;
  }

  // Whether the next route to take could be taken now. Read after the
  // hold is given up: a route made ready while its holder was about to
  // give it up is taken by the holder, which looks again.
  bool next_ready() const {
    const size_t i = next_.load();
    if (i >= routes_.size()) return false;
    return fates_[i] != RouteFate::Resolved || ready_[i % kRouteLead].load();
  }

  // Takes what is ready, in order, when no other thread is taking. The
  // hold is a flag, not a lock: a thread that finds it held goes on, and
  // the holder sees what that thread made ready before it gave up the
  // hold, or looks again after.
  void try_drain() {
    while (!taking_.exchange(true)) {
      drain();
      taking_.store(false);
      if (!next_ready()) return;
    }
  }

  // Under the hold: the routes from the next one on, as long as each is
  // ready. A failure leaves the hold taken: nothing more goes to the
  // builder.
  void drain() {
    const size_t count = routes_.size();
    for (size_t i = next_.load(); i < count && !stopped_.load();
         i = next_.load()) {
      ResolvedRoute resolved;
      if (fates_[i] == RouteFate::Resolved) {
        const size_t slot = i % kRouteLead;
        if (!ready_[slot].load()) return;
        resolved = std::move(slots_[slot]);
        ready_[slot].store(false);
      }
      next_.store(i + 1);
      gate_.taken(i + 1);
      give_back((*consume_)(i, std::move(resolved)));
    }
  }

  // What the builder left of a resolution it took, freed by the worker
  // that made it, at that worker's next route. Freed where the builder
  // works, each block went back to the worker's heap under that heap's
  // lock: on a thread of its own, those frees took the builder a third of
  // its time, and the workers waited on it. Once that worker has ended,
  // what the last routes leave goes to `unfreed_`, which the run keeps to
  // its end.
  void give_back(ResolvedRoute spent) {
    if (spent.worker >= done_.size()) return;  // freed here
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!done_[spent.worker]) {
        handed_back_[spent.worker].push_back(std::move(spent));
        return;
      }
    }
    unfreed_->push_back(std::move(spent));
  }

  // Worker `worker` takes tasks in route order until none is left (between
  // them, the routes left of the task the builder waits on), never more
  // than kRouteLead routes past the next one the builder takes. Its
  // resolvers and their memos go with it. Each worker keeps to a core of
  // its own: woken where the system put them, the workers of a tree of 600
  // routes waited 50-70 ms in all for a core while others stood idle, and
  // the routes took 10-15 % longer (8 cores, medians of 14 runs).
  void work(size_t worker) {
    const CorePin pin(worker);
    // What the builder handed back, taken at each route: room for as many
    // as the lead lets this worker run ahead, so that handing back seldom
    // allocates.
    std::vector<ResolvedRoute> spent;
    spent.reserve(kRouteLead);
    try {
      size_t own = tasks_.size();  // the task this worker took last
      while (true) {
        size_t i = take_from(own);
        if (i == SIZE_MAX) i = take_from(blocking_task());
        if (i == SIZE_MAX) {
          own = next_task_.fetch_add(1);
          if (own >= tasks_.size()) break;
          continue;
        }
        if (!gate_.wait_for_room(i)) return;
        ResolvedRoute resolved = resolve_route(
            i, *routes_[i], own_resolvers(worker), middleware_room_);
        resolved.worker = worker;
        slots_[i % kRouteLead] = std::move(resolved);
        ready_[i % kRouteLead].store(true);
        try_drain();
        {
          std::lock_guard<std::mutex> hold(lock_);
          spent.swap(handed_back_[worker]);
        }
        spent.clear();  // into this worker's own heap
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        spent.swap(handed_back_[worker]);
        done_[worker] = true;
      }
      spent.clear();
      resolvers_[worker].reset();
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // The next route of task `t` not yet taken, now taken; SIZE_MAX when
  // there is none (or no such task).
  size_t take_from(size_t t) {
    if (t >= tasks_.size()) return SIZE_MAX;
    if (task_next_[t].load() >= tasks_[t].second) return SIZE_MAX;
    const size_t i = task_next_[t].fetch_add(1);
    return i < tasks_[t].second ? i : SIZE_MAX;
  }

  // The task that holds the next route the builder takes, or the first
  // after it: a worker whose own task is done takes the routes left of it
  // before a new task. The builder takes routes in order, and a task's
  // routes go one after the other: a task whose worker met a slow route
  // (a model graph read for the first time) held back every route after
  // it while the other workers ran ahead (dispatch's 290 routes on 8
  // workers: the builder waited 8 ms in all, 6 of them for one task).
  size_t blocking_task() const {
    const size_t next = next_.load();
    const auto it =
        std::upper_bound(tasks_.begin(), tasks_.end(), next,
                         [](size_t i, const std::pair<size_t, size_t>& task) {
                           return i < task.second;
                         });
    return static_cast<size_t>(it - tasks_.begin());
  }

  void stop() {
    stopped_.store(true);
    gate_.stop();
  }

  // The first failure (out of memory, say) stops every worker and is thrown
  // again once they have ended.
  void fail(std::exception_ptr failure) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!failure_) failure_ = std::move(failure);
    }
    stop();
  }

  const std::vector<DiscoveredRoute*> routes_;
  const std::vector<RouteFate> fates_;
  const RouteReadings& readings_;
  std::vector<std::pair<size_t, size_t>> tasks_;
  // Per task, its next route to take: its worker's and any other's.
  std::vector<std::atomic<size_t>> task_next_;
  // One set per worker, made on its first route; only that worker uses it.
  std::vector<std::unique_ptr<RouteBackends>> resolvers_;
  std::atomic<size_t> next_task_{0};
  // Middleware relations the workers may still make ready: as many as the
  // map holds.
  std::atomic<size_t> middleware_room_{ModelBuilder::kMaxRelations};

  // Holds the workers within kRouteLead of the builder.
  LeadGate gate_{kRouteLead, kRouteRoom};

  // Route i in slot i % kRouteLead, written by its worker once the gate
  // let it in, then marked ready; emptied by the taker.
  std::vector<ResolvedRoute> slots_;
  std::vector<std::atomic<bool>> ready_;
  std::atomic<bool> taking_{false};  // the hold of the builder's work
  std::atomic<size_t> next_{0};      // the next route to take
  std::atomic<bool> stopped_{false};
  // Under the hold.
  const Consume* consume_ = nullptr;
  std::vector<ResolvedRoute>* unfreed_ = nullptr;

  std::mutex lock_;  // guards everything below
  // Per worker: what the builder handed back, and whether it has ended.
  std::vector<std::vector<ResolvedRoute>> handed_back_;
  std::vector<bool> done_;
  std::exception_ptr failure_;
};

// Endpoint ids of the routes handed to the builder, viewed where their
// resolutions hold them, with the hashes the workers found.
struct SeenId {
  std::string_view id;
  size_t hash = 0;
  bool operator==(const SeenId& other) const { return id == other.id; }
};
struct SeenIdHash {
  size_t operator()(const SeenId& seen) const { return seen.hash; }
};
using SeenIds = std::unordered_set<SeenId, SeenIdHash>;

// Hands one route to the builder in the order a route's steps always had:
// duplicate warning, contract schemas and diagnostics, path parameter
// schemas, the endpoint, its hints and middleware, then its call graph.
// What the builder leaves of the route and its resolution stays with the
// caller.
void add_route(DiscoveredRoute& route, RouteFate fate, ResolvedRoute& resolved,
               SeenIds& seen, HandedMiddleware& handed, ModelBuilder& builder) {
  if (fate == RouteFate::Filtered) return;
  if (fate == RouteFate::OverLong) {
    builder.add_endpoint(std::move(route.endpoint));
    return;
  }
  // Operations declared by documents merge with code routes and with each
  // other without a warning: that is what the documents are for.
  if (!route.resolution &&
      !seen.insert({resolved.endpoint_id, resolved.id_hash}).second) {
    // The texts were mended since; mended apart or within the message, they
    // read the same.
    const Endpoint& endpoint = resolved.endpoint.node.mapped();
    builder.add_diagnostic(
        make_warning("duplicate-route",
                     fmt::format("Merged duplicate declaration for {} {}",
                                 endpoint.method, endpoint.path),
                     std::move(resolved.first_source)));
  }
  // The contract's schemas in production order, shared ones among them.
  auto shared = resolved.shared_schemas.begin();
  for (size_t k = 0; k <= resolved.contract_schemas.size(); ++k) {
    for (; shared != resolved.shared_schemas.end() && shared->before == k;
         ++shared)
      builder.add_schema(*shared->schema);
    if (k < resolved.contract_schemas.size())
      builder.add_schema(resolved.contract_schemas[k]);
  }
  for (auto& diagnostic : resolved.contract_diagnostics)
    builder.add_diagnostic(diagnostic);
  for (auto& schema : resolved.parameter_schemas) builder.add_schema(schema);
  builder.add_endpoint(resolved.endpoint);
  for (auto& [dependency, relation] : resolved.hints) {
    builder.add_dependency(dependency);
    builder.add_relation(relation);
  }
  add_middleware_runs(route, resolved.endpoint_id, resolved.middleware, handed,
                      builder);
  add_trace_record(resolved.trace, builder);
}

// What the builder left of a handed resolution: the records it held
// already (schemas, dependencies and relations that many routes share),
// taken out to be freed. Kept to the end, they raised the peak of a run by
// some 5 MB on 650 routes; freed as the routes go, they save a run on one
// core 5 % of its time. The endpoint id stays: the duplicate check views
// it.
ResolvedRoute take_leftovers(ResolvedRoute& resolved) {
  ResolvedRoute out;
  out.worker = resolved.worker;
  auto take = [](auto& held) { return std::exchange(held, {}); };
  out.first_source = take(resolved.first_source);
  out.contract_schemas = take(resolved.contract_schemas);
  out.shared_schemas = take(resolved.shared_schemas);
  out.shared_holder = take(resolved.shared_holder);
  out.contract_diagnostics = take(resolved.contract_diagnostics);
  out.parameter_schemas = take(resolved.parameter_schemas);
  out.endpoint = take(resolved.endpoint);
  out.hints = take(resolved.hints);
  out.middleware = take(resolved.middleware);
  out.trace = take(resolved.trace);
  return out;
}

}  // namespace

// What the builder left of the routes: the scans with their endpoints taken,
// what the builder left of each resolution, the records it did not keep of
// the routes it took after their workers ended, and the resolution's own
// room for them. Freed at once, that room (some megabytes in a few blocks)
// had the heap sort all its small free blocks first: half a millisecond on
// the calling thread after the last route, at the end of dispatch's 290.
struct RouteRemains {
  std::vector<RouteScan> scans;
  std::vector<ResolvedRoute> resolved;
  std::vector<ResolvedRoute> unfreed;
  std::unique_ptr<RouteResolution> resolution;
};

std::shared_ptr<RouteRemains> resolve_route_scans(std::vector<RouteScan> scans,
                                                  const MapConfig& map,
                                                  const RouteReadings& readings,
                                                  ModelBuilder& builder,
                                                  unsigned threads) {
  const std::optional<GlobSet> include = compile_glob_set(map.include_routes);
  const std::optional<GlobSet> exclude = compile_glob_set(map.exclude_routes);
  for (Diagnostic& d :
       refused_glob_warnings("map.include_routes", map.include_routes, include))
    builder.add_diagnostic(std::move(d));
  for (Diagnostic& d :
       refused_glob_warnings("map.exclude_routes", map.exclude_routes, exclude))
    builder.add_diagnostic(std::move(d));
  std::vector<DiscoveredRoute*> routes;
  std::vector<RouteFate> fates;
  for (RouteScan& scan : scans) {
    for (DiscoveredRoute& route : scan.routes) {
      routes.push_back(&route);
      fates.push_back(route_fate(route.endpoint, include, exclude));
    }
  }
  auto remains = std::make_shared<RouteRemains>();
  // Room for every route: a resolution stays where it was put, and `seen`
  // views the ids it holds.
  remains->resolved.reserve(routes.size());
  // Each scan's diagnostics and schemas go to the builder before its first
  // route: the scans before route i are those whose first route is i or
  // earlier.
  std::vector<size_t> first_route;
  first_route.reserve(scans.size());
  for (size_t k = 0, i = 0; k < scans.size(); i += scans[k].routes.size(), ++k)
    first_route.push_back(i);
  size_t next_scan = 0;
  auto open_scans_until = [&](size_t i) {
    for (; next_scan < scans.size() && first_route[next_scan] <= i;
         ++next_scan) {
      RouteScan& scan = scans[next_scan];
      for (Diagnostic& d : scan.diagnostics)
        builder.add_diagnostic(std::move(d));
      for (Schema& schema : scan.schemas) builder.add_schema(std::move(schema));
    }
  };

  // Everything the builder sees, in scan and route order, on one thread at
  // a time.
  SeenIds seen;  // shared by all scans
  seen.reserve(routes.size());
  HandedMiddleware handed;
  const RouteResolution::Consume consume = [&](size_t i,
                                               ResolvedRoute resolved) {
    open_scans_until(i);
    remains->resolved.push_back(std::move(resolved));
    add_route(*routes[i], fates[i], remains->resolved.back(), seen, handed,
              builder);
    return take_leftovers(remains->resolved.back());
  };
  remains->resolution =
      std::make_unique<RouteResolution>(routes, fates, readings, threads);
  remains->resolution->run(consume, remains->unfreed);
  open_scans_until(SIZE_MAX);
  remains->scans = std::move(scans);
  return remains;
}

void add_route_scans(std::vector<RouteScan> scans, const MapConfig& map,
                     const JsModuleIndex& js_index,
                     const PyModuleIndex& py_index, ModelBuilder& builder,
                     unsigned threads) {
  const RouteReadings readings({js_index, py_index});
  (void)resolve_route_scans(std::move(scans), map, readings, builder, threads);
}

}  // namespace railvane
