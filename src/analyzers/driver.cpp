// run_analysis: one request in, a validated map or a hard error out. The
// order of the steps is observable (which error wins, which diagnostics
// exist), so it is kept strictly.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analyzers/analysis.h"
#include "analyzers/contracts/path_params.h"
#include "analyzers/contracts/python/fastapi_contract.h"
#include "analyzers/contracts/zod/zod.h"
#include "analyzers/custom_rules/custom_rules.h"
#include "analyzers/driver.h"
#include "analyzers/express/express.h"
#include "analyzers/frameworks.h"
#include "analyzers/javascript/call_graph.h"
#include "analyzers/javascript/index.h"
#include "analyzers/manifests.h"
#include "analyzers/openapi/openapi.h"
#include "analyzers/parsing/parallel.h"
#include "analyzers/python/call_graph.h"
#include "analyzers/python/index.h"
#include "analyzers/route_scans.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "analyzers/tracing/module_table.h"
#include "analyzers/walk/glob.h"
#include "analyzers/walk/walk.h"
#include "core/builder.h"
#include "core/diagnostic.h"
#include "core/fs_path.h"
#include "core/path.h"
#include "core/text.h"
#include "core/validate.h"

namespace railvane {

namespace {

namespace fs = std::filesystem;

Result<fs::path, AnalysisError> check_root(const fs::path& root) {
  std::error_code error;
  (void)fs::status(root, error);
  if (error) return unexpected(AnalysisError::RootMissing{root});
  fs::path canonical = fs::canonical(root, error);
  if (error) return unexpected(AnalysisError::RootUnresolvable{root, error});
  if (!fs::is_directory(canonical, error) || error) {
    return unexpected(AnalysisError::RootNotDirectory{canonical});
  }
  return canonical;
}

Status<AnalysisError> check_globs(std::string_view key,
                                  const std::vector<std::string>& globs) {
  for (const std::string& glob : globs) {
    if (std::optional<std::string> fault = glob_parse_error(glob)) {
      return unexpected(AnalysisError::InvalidGlob{std::string(key), glob,
                                                   std::move(*fault)});
    }
  }
  return Ok{};
}

Status<AnalysisError> check_all_globs(const RailvaneConfig& config) {
  if (auto s = check_globs("scan.exclude", config.scan.exclude); !s) return s;
  if (auto s = check_globs("map.include_routes", config.map.include_routes); !s)
    return s;
  if (auto s = check_globs("map.exclude_routes", config.map.exclude_routes); !s)
    return s;
  for (const DependencyRule& rule : config.dependency) {
    if (auto s = check_globs("dependency.path_globs", rule.path_globs); !s)
      return s;
  }
  return Ok{};
}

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

void add_hint_dependency(const DependencyHint& hint, ModelBuilder& builder) {
  builder.add_dependency(hint_dependency(hint));
}

void add_hint_relation(DependencyHint hint, const std::string& endpoint_id,
                       ModelBuilder& builder) {
  builder.add_relation(hint_relation(std::move(hint), endpoint_id));
}

void add_hint(DependencyHint hint, const std::string& endpoint_id,
              ModelBuilder& builder) {
  add_hint_dependency(hint, builder);
  add_hint_relation(std::move(hint), endpoint_id, builder);
}

// How far the driver has read each shared run of middleware names. The run
// is held so that its address stays its own.
struct RunProgress {
  std::shared_ptr<const std::vector<std::string>> names;
  size_t read = 0;
  size_t first_long = SIZE_MAX;  // first name whose texts may pass a budget
};

struct HandedMiddleware {
  std::unordered_set<std::string> names;  // handed to the builder once
  std::map<const std::vector<std::string>*, RunProgress> runs;
};

bool long_middleware_text(std::string_view text) {
  return text.size() > kLongText / 2;
}

// Middleware names are shared between routes: after a thousand use() calls
// each route would otherwise build a thousand hints. A plain middleware
// dependency handed to the builder once changes nothing when handed again,
// and once the relation budget is spent a relation the endpoint does not
// hold is only cut, with the same collapsing warning for every name whose
// texts are within budget. So past the budget a route adds its new
// dependencies (in name order, as hint by hint would), reads each shared run
// only past where an earlier route stopped, and builds a relation only where
// the outcome could differ.
void add_middleware_runs(const DiscoveredRoute& route,
                         const std::string& endpoint_id,
                         HandedMiddleware& handed, ModelBuilder& builder) {
  if (route.middleware_runs.empty()) return;
  const SourceLocation& source = route.middleware_source;
  if (builder.takes_relations_of(endpoint_id) ||
      long_middleware_text(source.file)) {
    for (const std::string* name :
         middleware_run_names(route.middleware_runs)) {
      add_hint(express_middleware_hint(*name, source), endpoint_id, builder);
      handed.names.insert(*name);
    }
    return;
  }
  std::vector<const std::string*> fresh;
  for (const HintNameRun& run : route.middleware_runs) {
    RunProgress& progress = handed.runs[run.names.get()];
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
    add_hint_dependency(express_middleware_hint(*name, source), builder);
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
      add_hint_relation(std::move(hint), endpoint_id, builder);
      noted = noted || !long_text;
    }
  }
}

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

// What every worker reads: the modules of both indexes by path, and what
// was read from module texts, once for all workers. Borrows the indexes.
struct RouteModules {
  RouteModules(const JsModuleIndex& js_index, const PyModuleIndex& py_index)
      : js(js_index), zod(js.modules), py(py_index.modules) {}

  JsTraceShared js;
  ZodSharedReadings zod;
  ModuleTable<PyModule> py;
};

// The resolvers and tracers of one worker. Their memos remember only what a
// module's text says, and every budget is per route, so a route's result
// does not depend on which worker resolved it or what that worker did
// before; each worker keeps its own, so no memo is shared between threads.
struct RouteResolvers {
  RouteResolvers(const JsModuleIndex& js_index, const PyModuleIndex& py_index,
                 const RouteModules& modules)
      : zod(js_index, &modules.zod),
        fastapi_contracts(py_index),
        js_tracer(js_index, &modules.js),
        py_tracer(py_index, &modules.py) {}

  ZodContractResolver zod;
  FastApiContractResolver fastapi_contracts;
  JsCallGraphTracer js_tracer;
  PyCallGraphTracer py_tracer;
};

// The part of a route's work that reads only the route and the indexes,
// every record made ready for the builder (see ModelBuilder::prepare), so
// that the builder's thread only links them in. The route's endpoint is
// taken into `endpoint`.
struct ResolvedRoute {
  // The endpoint's id as found, with its hash, for the duplicate check, and
  // its first source as found, for the warning.
  std::string endpoint_id;
  size_t id_hash = 0;
  std::optional<SourceLocation> first_source;
  std::vector<ModelBuilder::PreparedSchema> contract_schemas;
  std::vector<ModelBuilder::PreparedDiagnostic> contract_diagnostics;
  std::vector<ModelBuilder::PreparedSchema> parameter_schemas;
  ModelBuilder::PreparedEndpoint endpoint;
  // The route's dependency hints, each a dependency and its relation.
  std::vector<std::pair<ModelBuilder::PreparedDependency,
                        ModelBuilder::PreparedRelation>>
      hints;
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

ResolvedRoute resolve_route(DiscoveredRoute& route, RouteResolvers& resolvers) {
  ResolvedRoute out;
  Endpoint& endpoint = route.endpoint;
  const bool python = endpoint.framework == "fastapi";
  // A route whose analyzer read its contract (an OpenAPI operation) has no
  // handler to resolve or trace.
  const bool declared = route.resolution.has_value();
  ContractResolution resolution =
      declared ? std::move(*route.resolution)
      : python ? resolvers.fastapi_contracts.resolve(route)
               : resolvers.zod.resolve(route);
  endpoint.contract = std::move(resolution.contract);
  std::vector<Schema> parameter_schemas;
  TraceRecord trace;
  if (!declared) {
    infer_path_parameters(endpoint, parameter_schemas);
    trace = python ? resolvers.py_tracer.trace(endpoint.id, route.handler_file,
                                               route.handler_symbols,
                                               route.inline_handlers)
                   : resolvers.js_tracer.trace(endpoint.id, route.handler_file,
                                               route.handler_symbols,
                                               route.inline_handlers);
  }

  out.endpoint_id = endpoint.id;
  out.id_hash = std::hash<std::string_view>()(out.endpoint_id);
  if (!endpoint.sources.empty()) out.first_source = endpoint.sources.front();
  out.contract_schemas = prepare_all(std::move(resolution.schemas));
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
// reads that file's declarations once for all of them.
constexpr size_t kRoutesPerTask = 8;

// Resolves routes on a pool of workers while the builder takes them in
// order, each route into a slot of its own. With one thread the routes are
// resolved as they are taken, on the calling thread.
class RouteResolution {
 public:
  RouteResolution(std::vector<DiscoveredRoute*> routes,
                  std::vector<RouteFate> fates, const JsModuleIndex& js_index,
                  const PyModuleIndex& py_index, const RouteModules& modules,
                  unsigned threads)
      : routes_(std::move(routes)),
        fates_(std::move(fates)),
        js_index_(js_index),
        py_index_(py_index),
        modules_(modules),
        slots_(kRouteLead),
        ready_(kRouteLead, false) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    plan_tasks();
    resolvers_.resize(
        std::max<size_t>(1, std::min<size_t>(threads, tasks_.size())));
    if (resolvers_.size() < 2) return;
    try {
      pool_ = std::jthread([this] { run_pool(); });
    } catch (const std::system_error&) {
      resolvers_.resize(1);  // resolved as taken
    }
  }

  ~RouteResolution() { stop(); }  // the pool joins before the members go

  RouteResolution(const RouteResolution&) = delete;
  RouteResolution& operator=(const RouteResolution&) = delete;

  // The resolution of route `i` (empty unless its fate is Resolved). Routes
  // are taken once each, in ascending order.
  ResolvedRoute take(size_t i) {
    if (!pool_.joinable()) {
      if (fates_[i] != RouteFate::Resolved) return {};
      return resolve_route(*routes_[i], own_resolvers(0));
    }
    ResolvedRoute out;
    if (fates_[i] == RouteFate::Resolved) {
      std::unique_lock<std::mutex> hold(lock_);
      const size_t slot = i % kRouteLead;
      awaited_ = i;
      resolved_cv_.wait(hold, [&] { return ready_[slot] || failure_; });
      awaited_ = SIZE_MAX;
      if (!ready_[slot]) std::rethrow_exception(failure_);
      out = std::move(slots_[slot]);
      ready_[slot] = false;
    }
    // Waiting workers are woken only at whole multiples of kRouteRoom; a
    // plain store costs the builder nothing.
    taken_.store(i + 1);
    if ((i + 1) % kRouteRoom == 0) wake_workers();
    return out;
  }

 private:
  // Runs of routes to resolve, split where the handler file changes.
  void plan_tasks() {
    for (size_t i = 0; i < routes_.size(); ++i) {
      if (fates_[i] != RouteFate::Resolved) continue;
      if (!tasks_.empty()) {
        auto& [first, last] = tasks_.back();
        if (last == i && i - first < kRoutesPerTask &&
            same_path(routes_[first]->handler_file, routes_[i]->handler_file)) {
          last = i + 1;
          continue;
        }
      }
      tasks_.emplace_back(i, i + 1);
    }
  }

  RouteResolvers& own_resolvers(size_t worker) {
    std::unique_ptr<RouteResolvers>& resolvers = resolvers_[worker];
    if (!resolvers) {
      resolvers =
          std::make_unique<RouteResolvers>(js_index_, py_index_, modules_);
    }
    return *resolvers;
  }

  void run_pool() {
    try {
      parallel_for(resolvers_.size(), resolvers_.size(),
                   [this](size_t worker) { work(worker); });
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Worker `worker` takes tasks in route order until none is left, never
  // more than kRouteLead routes past the next one the builder takes. Its
  // resolvers and their memos go with it, off the builder's thread.
  void work(size_t worker) {
    try {
      for (size_t t = next_task_.fetch_add(1); t < tasks_.size();
           t = next_task_.fetch_add(1)) {
        for (size_t i = tasks_[t].first; i < tasks_[t].second; ++i) {
          if (!wait_for_room(i)) return;
          ResolvedRoute resolved =
              resolve_route(*routes_[i], own_resolvers(worker));
          bool awaited = false;
          {
            std::lock_guard<std::mutex> hold(lock_);
            slots_[i % kRouteLead] = std::move(resolved);
            ready_[i % kRouteLead] = true;
            awaited = awaited_ == i;
          }
          // Only the route the builder waits for wakes it: a wake-up for any
          // other would only put it to sleep again.
          if (awaited) resolved_cv_.notify_one();
        }
      }
      resolvers_[worker].reset();
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Waits until route `i` is within the lead of the builder; false once
  // the resolution stops. The epoch is read before the builder's progress:
  // a wake-up after that read changes it, so none is missed.
  bool wait_for_room(size_t i) {
    if (i >= kRouteLead) {
      const size_t needed = i + 1 - kRouteLead;
      const size_t room_at =
          (needed + kRouteRoom - 1) / kRouteRoom * kRouteRoom;
      for (;;) {
        const uint32_t epoch = room_epoch_.load();
        if (stopping_.load() || taken_.load() >= room_at) break;
        room_epoch_.wait(epoch);
      }
    }
    return !stopping_.load();
  }

  void wake_workers() {
    room_epoch_.fetch_add(1);
    room_epoch_.notify_all();
  }

  void stop() {
    stopping_.store(true);
    wake_workers();
  }

  // The first failure (out of memory, say) stops every worker and is thrown
  // again to the builder's thread.
  void fail(std::exception_ptr failure) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!failure_) failure_ = std::move(failure);
    }
    stop();
    resolved_cv_.notify_all();
  }

  const std::vector<DiscoveredRoute*> routes_;
  const std::vector<RouteFate> fates_;
  const JsModuleIndex& js_index_;
  const PyModuleIndex& py_index_;
  const RouteModules& modules_;
  std::vector<std::pair<size_t, size_t>> tasks_;
  // One set per worker, made on its first route; only that worker uses it.
  std::vector<std::unique_ptr<RouteResolvers>> resolvers_;
  std::atomic<size_t> next_task_{0};

  // How far the builder has read, and a counter bumped at each wake-up of
  // the workers it holds back (a futex of its own: no lock for the builder
  // to wait on).
  std::atomic<size_t> taken_{0};
  std::atomic<uint32_t> room_epoch_{0};
  std::atomic<bool> stopping_{false};

  std::mutex lock_;                      // guards everything below
  std::condition_variable resolved_cv_;  // the awaited route, or a failure
  size_t awaited_ = SIZE_MAX;         // the route the builder waits for, if any
  std::vector<ResolvedRoute> slots_;  // route i in slot i % kRouteLead
  std::vector<bool> ready_;
  std::exception_ptr failure_;

  std::jthread pool_;  // last: joined before the state above goes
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
// caller, to be freed off this thread.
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
  for (auto& schema : resolved.contract_schemas) builder.add_schema(schema);
  for (auto& diagnostic : resolved.contract_diagnostics)
    builder.add_diagnostic(diagnostic);
  for (auto& schema : resolved.parameter_schemas) builder.add_schema(schema);
  builder.add_endpoint(resolved.endpoint);
  for (auto& [dependency, relation] : resolved.hints) {
    builder.add_dependency(dependency);
    builder.add_relation(relation);
  }
  add_middleware_runs(route, resolved.endpoint_id, handed, builder);
  add_trace_record(resolved.trace, builder);
}

// Compiles `forms` of `patterns` on threads of their own. A stop request
// leaves the ones not yet begun, and a failed warm-up the pattern it failed
// on, to their first use.
void warm_each(const std::vector<const FixedRegex*>& patterns,
               FixedRegex::Forms forms, const std::stop_token& stop) {
  try {
    parallel_for(patterns.size(), 0, [&](size_t i) {
      if (!stop.stop_requested()) patterns[i]->warm(forms);
    });
  } catch (...) {
  }
}

// warm_each on a thread of its own, while the caller goes on.
std::jthread warm_in_background(std::vector<const FixedRegex*> patterns,
                                FixedRegex::Forms forms) {
  if (patterns.empty()) return {};
  try {
    return std::jthread(
        [patterns = std::move(patterns), forms](const std::stop_token& stop) {
          warm_each(patterns, forms, stop);
        });
  } catch (const std::system_error&) {
    return {};
  }
}

// The patterns the JavaScript index reads in every module compile while the
// walk runs; else the index's workers would begin queued behind one first
// compile after another. A run without JavaScript stops this early.
std::jthread warm_index_patterns() {
  return warm_in_background(fixed_patterns(PatternFamily::JavaScriptIndex),
                            FixedRegex::Forms::All);
}

// Compiles the fixed patterns of the languages the walk found in numbers on
// threads of their own while the indexes parse. Compiling one takes
// milliseconds of processor time (the Unicode classes are large): on first
// use in a large run they would hold up the threads that scan and resolve
// routes, while a small run may never need most of them. JavaScript modules
// are mostly ASCII text, which the small ASCII forms search: the Unicode
// forms of those patterns are left to UnicodeWarming.
constexpr size_t kWarmPatternsFiles = 256;

std::jthread warm_patterns(const SourceWalk& sources) {
  std::vector<const FixedRegex*> ascii;
  std::vector<const FixedRegex*> all;
  for (auto [files, family, forms] :
       {std::tuple{&sources.js_files, PatternFamily::JavaScript,
                   FixedRegex::Forms::Ascii},
        std::tuple{&sources.python_files, PatternFamily::Python,
                   FixedRegex::Forms::All}}) {
    if (files->size() < kWarmPatternsFiles) continue;
    auto& list = forms == FixedRegex::Forms::Ascii ? ascii : all;
    for (const FixedRegex* pattern : fixed_patterns(family))
      list.push_back(pattern);
  }
  // One set of threads: the ASCII forms take little time.
  if (all.empty()) return warm_in_background(ascii, FixedRegex::Forms::Ascii);
  all.insert(all.end(), ascii.begin(), ascii.end());
  return warm_in_background(all, FixedRegex::Forms::All);
}

// The Unicode forms of the JavaScript patterns, compiled in the background
// while the routes are scanned and resolved, in a large run that holds a
// module of other than ASCII text. The modules are read only until
// release_index() returns, which must come before the index goes.
class UnicodeWarming {
 public:
  UnicodeWarming(const SourceWalk& sources, const JsModuleIndex& index) {
    if (sources.js_files.size() < kWarmPatternsFiles) return;
    try {
      thread_ = std::jthread([this, &index](const std::stop_token& stop) {
        bool needed = false;
        for (const auto& entry : index.modules) {
          if (stop.stop_requested()) break;
          if (!is_ascii_text(entry.second.source)) {
            needed = true;
            break;
          }
        }
        released_.count_down();
        if (needed) {
          warm_each(fixed_patterns(PatternFamily::JavaScript),
                    FixedRegex::Forms::All, stop);
        }
      });
    } catch (const std::system_error&) {
      released_.count_down();
    }
  }
  UnicodeWarming(const UnicodeWarming&) = delete;
  UnicodeWarming& operator=(const UnicodeWarming&) = delete;

  // Waits until the modules are no longer read.
  void release_index() {
    if (thread_.joinable()) released_.wait();
  }

 private:
  std::latch released_{1};
  std::jthread thread_;  // last: joined before the latch goes
};

// What step 11 leaves: the scans' routes with their endpoints taken, and
// what the builder left of each resolution.
struct RouteRemains {
  std::vector<RouteScan> scans;
  std::vector<ResolvedRoute> resolved;
};

RouteRemains resolve_route_scans(std::vector<RouteScan> scans,
                                 const MapConfig& map,
                                 const JsModuleIndex& js_index,
                                 const PyModuleIndex& py_index,
                                 const RouteModules& modules,
                                 ModelBuilder& builder, unsigned threads) {
  const std::optional<GlobSet> include = compile_glob_set(map.include_routes);
  const std::optional<GlobSet> exclude = compile_glob_set(map.exclude_routes);
  std::vector<DiscoveredRoute*> routes;
  std::vector<RouteFate> fates;
  for (RouteScan& scan : scans) {
    for (DiscoveredRoute& route : scan.routes) {
      routes.push_back(&route);
      fates.push_back(route_fate(route.endpoint, include, exclude));
    }
  }
  RouteRemains remains;
  // Room for every route: a resolution stays where it was put, and `seen`
  // views the ids it holds.
  remains.resolved.reserve(routes.size());
  const size_t routes_count = routes.size();
  RouteResolution resolution(std::move(routes), fates, js_index, py_index,
                             modules, threads);

  // Everything the builder sees, in scan and route order on this thread.
  // Nothing the workers made is freed here: a free into a worker's heap
  // would wait for that worker's lock.
  SeenIds seen;  // shared by all scans
  seen.reserve(routes_count);
  HandedMiddleware handed;
  size_t i = 0;
  for (RouteScan& scan : scans) {
    for (Diagnostic& d : scan.diagnostics) builder.add_diagnostic(std::move(d));
    for (Schema& schema : scan.schemas) builder.add_schema(std::move(schema));
    for (DiscoveredRoute& route : scan.routes) {
      // Taken first: it may resolve a window starting at this very route.
      remains.resolved.push_back(resolution.take(i));
      add_route(route, fates[i], remains.resolved.back(), seen, handed,
                builder);
      ++i;
    }
  }
  remains.scans = std::move(scans);
  return remains;
}

// What the analysis no longer reads once the routes are resolved, and what
// the map's builder leaves behind.
struct Leftovers {
  RouteRemains remains;
  JsModuleIndex js_index;
  PyModuleIndex py_index;
  JsModuleIndexFeed js_feed;  // the module resolver's memos
  // What the workers read from the modules; it borrows the indexes.
  std::unique_ptr<RouteModules> modules;
  SourceWalk sources;
  std::optional<ModelBuilder> builder;
};

}  // namespace

// The configured documents, then the command line's, sorted component by
// component with equal neighbours removed.
Result<std::vector<fs::path>, AnalysisError> openapi_document_list(
    const AnalysisRequest& request) {
  std::vector<fs::path> documents(request.config.openapi.begin(),
                                  request.config.openapi.end());
  documents.insert(documents.end(), request.openapi.begin(),
                   request.openapi.end());
  std::stable_sort(documents.begin(), documents.end(),
                   [](const fs::path& a, const fs::path& b) {
                     return compare_path_components(a, b) < 0;
                   });
  documents.erase(std::unique(documents.begin(), documents.end(),
                              [](const fs::path& a, const fs::path& b) {
                                return compare_path_components(a, b) == 0;
                              }),
                  documents.end());
  if (documents.size() > kMaxOpenApiDocuments) {
    return unexpected(AnalysisError::TooManyOpenApiDocuments{documents.size()});
  }
  return documents;
}

// An empty map gets the "no-routes" warning within the diagnostics budget.
void add_no_routes_warning(ApiMap& map) {
  std::vector<Diagnostic>& diagnostics = map.diagnostics;
  if (diagnostics.size() > ModelBuilder::kMaxDiagnostics - 1) {
    diagnostics.resize(ModelBuilder::kMaxDiagnostics - 1);
  }
  diagnostics.push_back(make_warning(
      "no-routes",
      "No supported API routes were found; verify the root, framework "
      "selection, and scan exclusions"));
  std::sort(diagnostics.begin(), diagnostics.end());
  diagnostics.erase(std::unique(diagnostics.begin(), diagnostics.end()),
                    diagnostics.end());
}

void add_route_scans(std::vector<RouteScan> scans, const MapConfig& map,
                     const JsModuleIndex& js_index,
                     const PyModuleIndex& py_index, ModelBuilder& builder,
                     unsigned threads) {
  const RouteModules modules(js_index, py_index);
  (void)resolve_route_scans(std::move(scans), map, js_index, py_index, modules,
                            builder, threads);
}

Result<ApiMap, AnalysisError> run_analysis(const AnalysisRequest& request) {
  std::shared_ptr<void> leftovers;
  return run_analysis(request, leftovers);
}

Result<ApiMap, AnalysisError> run_analysis(const AnalysisRequest& request,
                                           std::shared_ptr<void>& leftovers) {
  // 1. Root.
  auto checked_root = check_root(request.root);
  if (!checked_root) return unexpected(std::move(checked_root).error());
  const fs::path root = std::move(checked_root).value();

  // 2. Every configured glob parses, before anything is opened.
  if (auto globs = check_all_globs(request.config); !globs) {
    return unexpected(std::move(globs).error());
  }

  // 3. OpenAPI documents, counted but not opened.
  auto documents = openapi_document_list(request);
  if (!documents) return unexpected(std::move(documents).error());

  // 4. Dependency rules, shared read-only by both indexes.
  auto compiled = CompiledDependencyRules::compile(request.config);
  if (!compiled)
    return unexpected(compiled_rules_error(std::move(compiled).error()));
  auto rules = std::make_shared<const CompiledDependencyRules>(
      std::move(compiled).value());

  // 5. Manifests and project name.
  Manifests manifests = read_manifests(root);

  // 6. Source walk. The JavaScript index reads and parses each file as the
  // walk counts it; a failed walk drops what it began.
  std::jthread index_warming = warm_index_patterns();
  JsModuleIndexFeed js_feed(root, rules);
  auto walked = walk_sources(
      root, compile_glob_set(request.config.scan.exclude),
      [&](std::span<const fs::path> found) { js_feed.add(found); });
  if (!walked) return unexpected(std::move(walked).error());
  SourceWalk sources = std::move(walked).value();
  if (sources.js_files.empty()) index_warming.request_stop();
  const std::jthread warming = warm_patterns(sources);

  // 7. Module indexes.
  JsModuleIndex js_index = js_feed.finish(sources.js_files);
  PyModuleIndex py_index =
      build_py_module_index(root, sources.python_files, rules);

  // 8. Frameworks.
  UnicodeWarming unicode_warming(sources, js_index);
  std::set<Framework> frameworks =
      detect_frameworks(request.frameworks, js_index, py_index,
                        manifests.package_json, manifests.python);

  // 9. Model.
  ModelBuilder builder(manifests.project_name);
  if (manifests.project_name_chars > kProjectNameLimit) {
    builder.add_diagnostic(project_name_truncated_warning());
  }
  for (Diagnostic& d : manifests.diagnostics)
    builder.add_diagnostic(std::move(d));
  for (Diagnostic& d : sources.diagnostics)
    builder.add_diagnostic(std::move(d));
  for (const Diagnostic& d : js_index.diagnostics) builder.add_diagnostic(d);
  for (const Diagnostic& d : py_index.diagnostics) builder.add_diagnostic(d);

  // 10. Route analyzers; a framework is recorded before its analyzer runs.
  // They read only the indexes; the tables the routes are resolved with
  // are built alongside.
  if (frameworks.count(Framework::Next)) builder.add_framework("next");
  if (frameworks.count(Framework::Express)) builder.add_framework("express");
  if (frameworks.count(Framework::FastApi)) builder.add_framework("fastapi");
  // The scans' workers end on `scans_ending` while the routes are resolved;
  // they read nothing of the indexes by then.
  std::unique_ptr<RouteModules> modules;
  std::jthread scans_ending;
  std::vector<RouteScan> scans = scan_framework_routes(
      frameworks, root, js_index, py_index, 0,
      [&] { modules = std::make_unique<RouteModules>(js_index, py_index); },
      &scans_ending);

  // OpenAPI documents, in sorted order; relative paths are joined to the
  // root, never to the current directory. Their operations are routes
  // after those of the code, filtered and merged the same way.
  for (const fs::path& document : *documents) {
    fs::path path = document.is_absolute() ? document : root / document;
    auto scan = scan_openapi_document(root, path);
    if (!scan) return unexpected(std::move(scan).error());
    builder.add_framework("openapi");
    scans.push_back(std::move(scan).value());
  }

  // 11. Routes. The indexes and what the routes left are not read again:
  // they go to `leftovers`.
  RouteRemains remains =
      resolve_route_scans(std::move(scans), request.config.map, js_index,
                          py_index, *modules, builder, 0);
  unicode_warming.release_index();
  auto kept = std::make_shared<Leftovers>(
      Leftovers{std::move(remains), std::move(js_index), std::move(py_index),
                std::move(js_feed), std::move(modules), std::move(sources),
                std::nullopt});
  leftovers = kept;

  // 12. Finish and validate.
  ApiMap map = std::move(builder).finish();
  kept->builder.emplace(std::move(builder));
  if (map.endpoints.empty()) add_no_routes_warning(map);
  if (auto valid = validate_map(map); !valid) {
    return unexpected(AnalysisError::SafetyBudget{std::move(valid).error()});
  }
  return map;
}

}  // namespace railvane
