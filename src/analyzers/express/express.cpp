#include "analyzers/express/express.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analyzers/express/bindings.h"
#include "analyzers/express/file_scan.h"
#include "analyzers/express/local_mounts.h"
#include "analyzers/express/middleware_index.h"
#include "analyzers/express/module_facts.h"
#include "analyzers/express/mounts.h"
#include "analyzers/javascript/index.h"
#include "core/diagnostic.h"
#include "core/parallel.h"
#include "core/path.h"
#include "core/text.h"

namespace railvane {
namespace {

using express::ExpressFileScan;
using express::ExpressMount;
using express::ExpressRouteCall;

// Mount expansion stops after this many passes, or at this many contexts.
constexpr int kMaxExpansionPasses = 64;
constexpr size_t kMaxContexts = 10000;
// Middleware names one mount merges into a context.
constexpr size_t kMaxMergedMiddleware = 1000;

// Middleware sets are shared between a pass's snapshot and the live map and
// copied only when a merge makes one grow.
using NameSet = std::set<std::string>;
using SharedNames = std::shared_ptr<const NameSet>;
// Route prefix -> middleware in front of it; "" is the root.
using MountContexts = std::map<std::string, SharedNames>;
// A file is known by its place in the index's path order: keys order as the
// paths do and compare at once, where comparing paths walks their
// components.
using FileKey = size_t;
constexpr FileKey kNoFile = SIZE_MAX;
using ContextsByFile = std::map<FileKey, MountContexts>;

// A file with routes or mounts, and the key of each mount's target
// (kNoFile where it has none).
struct ScannedFile {
  ExpressFileScan scan;
  std::vector<FileKey> mount_targets;
};
using ScannedFiles = std::map<FileKey, ScannedFile>;

std::string_view trim_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string_view trim_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

Diagnostic context_budget_warning() {
  return make_warning("express-context-budget",
                      "Stopped expanding Express router mounts after " +
                          std::to_string(kMaxContexts) + " contexts");
}

// Merges the first names of `incoming` (bytewise) into `slot`; true when it
// grew.
bool merge_names(SharedNames& slot, const NameSet& incoming) {
  std::shared_ptr<NameSet> grown;
  size_t taken = 0;
  for (const std::string& name : incoming) {
    if (taken++ == kMaxMergedMiddleware) break;
    const NameSet& current = grown ? *grown : *slot;
    if (current.count(name)) continue;
    if (!grown) grown = std::make_shared<NameSet>(*slot);
    grown->insert(name);
  }
  if (!grown) return false;
  slot = std::move(grown);
  return true;
}

class MountExpansion {
 public:
  MountExpansion(const ScannedFiles& scans,
                 std::vector<Diagnostic>& diagnostics)
      : scans_(scans), diagnostics_(diagnostics) {}

  void add_root(FileKey file) {
    contexts_[file][""] = empty_;
    ++context_count_;
  }

  void run() {
    for (int pass = 0; pass < kMaxExpansionPasses; ++pass) {
      if (!run_pass()) break;
    }
  }

  const MountContexts* contexts_of(FileKey file) const {
    auto it = contexts_.find(file);
    return it == contexts_.end() ? nullptr : &it->second;
  }

 private:
  // One pass reads a snapshot and writes the live map, so contexts created
  // now are followed in the next pass. True when anything changed.
  bool run_pass() {
    const ContextsByFile snapshot = contexts_;
    bool changed = false;
    for (const auto& [file, contexts] : snapshot) {
      const auto scan = scans_.find(file);
      if (scan == scans_.end()) continue;
      const std::vector<ExpressMount>& mounts = scan->second.scan.mounts;
      const std::vector<FileKey>& targets = scan->second.mount_targets;
      const std::vector<NameSet>& registered = registered_before(file, mounts);
      for (size_t i = 0; i < mounts.size(); ++i) {
        const ExpressMount& mount = mounts[i];
        const FileKey target = targets[i];
        if (target == kNoFile || !scans_.count(target)) continue;
        // Once the budget is spent and reported, a context can only gain
        // names: a target without contexts, or a pair that brings no
        // names, changes nothing, so the prefix need not be joined.
        const bool spent = budget_reported_ && context_count_ >= kMaxContexts;
        if (spent && !has_contexts(target)) continue;
        const bool mount_adds =
            !mount.middleware.empty() || !registered[i].empty();
        for (const auto& [prefix, middleware] : contexts) {
          if (spent && !mount_adds && middleware->empty()) continue;
          changed |=
              expand(target, express::join_route_prefix(prefix, mount.path),
                     *middleware, mount, registered[i]);
        }
      }
    }
    return changed;
  }

  bool has_contexts(FileKey file) const {
    auto it = contexts_.find(file);
    return it != contexts_.end() && !it->second.empty();
  }

  // For each mount of a file, the middleware registered before it; the
  // same in every pass, so computed once.
  const std::vector<NameSet>& registered_before(
      FileKey file, const std::vector<ExpressMount>& mounts) {
    auto it = registered_.find(file);
    if (it != registered_.end()) return it->second;
    const express::MiddlewareIndex registry(mounts);
    std::vector<NameSet> sets(mounts.size());
    for (size_t i = 0; i < mounts.size(); ++i) {
      if (mounts[i].target) {
        sets[i] =
            registry.before(mounts[i].owner, mounts[i].offset, mounts[i].path);
      }
    }
    return registered_.emplace(file, std::move(sets)).first->second;
  }

  bool expand(FileKey target, const std::string& prefix,
              const NameSet& middleware, const ExpressMount& mount,
              const NameSet& registered) {
    MountContexts& entry = contexts_[target];
    bool changed = false;
    auto slot = entry.find(prefix);
    if (slot == entry.end()) {
      if (context_count_ >= kMaxContexts) {
        if (!budget_reported_) {
          diagnostics_.push_back(context_budget_warning());
          budget_reported_ = true;
        }
        return false;
      }
      slot = entry.emplace(prefix, empty_).first;
      ++context_count_;
      changed = true;
    }
    NameSet incoming = middleware;
    incoming.insert(mount.middleware.begin(), mount.middleware.end());
    incoming.insert(registered.begin(), registered.end());
    return merge_names(slot->second, incoming) || changed;
  }

  const ScannedFiles& scans_;
  std::vector<Diagnostic>& diagnostics_;
  ContextsByFile contexts_;
  std::map<FileKey, std::vector<NameSet>> registered_;
  const SharedNames empty_ = std::make_shared<const NameSet>();
  size_t context_count_ = 0;
  bool budget_reported_ = false;
};

std::string endpoint_method(const std::string& method) {
  return method == "all" ? "ANY" : ascii_upper(method);
}

// For each route of a scan, the middleware of the route itself and of the
// use() calls before it as runs shared between the routes; the same in every
// context, so computed once.
std::vector<std::vector<HintNameRun>> route_middleware(
    const ExpressFileScan& scan) {
  const express::MiddlewareIndex registry(scan.mounts);
  std::vector<std::vector<HintNameRun>> out;
  out.reserve(scan.routes.size());
  for (const ExpressRouteCall& call : scan.routes) {
    std::vector<HintNameRun> runs =
        registry.runs_before(call.owner, call.offset, call.path);
    if (!call.middleware.empty()) {
      runs.push_back(HintNameRun{
          std::make_shared<const std::vector<std::string>>(call.middleware),
          call.middleware.size()});
    }
    out.push_back(std::move(runs));
  }
  return out;
}

void emit_route(const ExpressFileScan& scan, const ExpressRouteCall& call,
                const std::vector<HintNameRun>& own_middleware,
                const std::string& prefix,
                const express::LocalMountPrefix& local,
                const std::optional<HintNameRun>& context_run,
                std::vector<DiscoveredRoute>& out);

void emit_routes(const ExpressFileScan& scan,
                 const std::vector<std::vector<HintNameRun>>& own_middleware,
                 const std::string& prefix, const NameSet& context_middleware,
                 std::vector<DiscoveredRoute>& out) {
  // The context's names, shared by every route of this context.
  std::optional<HintNameRun> context_run;
  if (!context_middleware.empty()) {
    context_run =
        HintNameRun{std::make_shared<const std::vector<std::string>>(
                        context_middleware.begin(), context_middleware.end()),
                    context_middleware.size()};
  }
  // Routers mounted in their own file, by name.
  std::map<std::string_view, std::vector<express::LocalMountPrefix>> local;
  for (size_t i = 0; i < scan.routes.size(); ++i) {
    const ExpressRouteCall& call = scan.routes[i];
    auto mounted = local.find(call.owner);
    if (mounted == local.end()) {
      mounted = local
                    .emplace(call.owner,
                             express::local_mount_prefixes(scan, call.owner))
                    .first;
    }
    for (const express::LocalMountPrefix& at : mounted->second) {
      emit_route(scan, call, own_middleware[i], prefix, at, context_run, out);
    }
  }
}

void emit_route(const ExpressFileScan& scan, const ExpressRouteCall& call,
                const std::vector<HintNameRun>& own_middleware,
                const std::string& prefix,
                const express::LocalMountPrefix& local,
                const std::optional<HintNameRun>& context_run,
                std::vector<DiscoveredRoute>& out) {
  const JsModule& module = *scan.module;
  DiscoveredRoute route;
  const SourceLocation source{
      module.display_path,
      scan.line_index.line_of(static_cast<size_t>(call.offset)), 1};
  route.endpoint = route_endpoint(
      endpoint_method(call.method),
      express::join_route_prefix(
          prefix, local.prefix.empty()
                      ? call.path
                      : express::join_route_prefix(local.prefix, call.path)),
      "express", source);

  if (context_run) route.middleware_runs.push_back(*context_run);
  if (!local.middleware.empty()) {
    route.middleware_runs.push_back(HintNameRun{
        std::make_shared<const std::vector<std::string>>(local.middleware),
        local.middleware.size()});
  }
  route.middleware_runs.insert(route.middleware_runs.end(),
                               own_middleware.begin(), own_middleware.end());
  route.middleware_source = source;

  route.handler_file = module.path;
  route.handler_symbols = call.handler_symbols;
  route.inline_handlers = call.inline_handlers;
  out.push_back(std::move(route));
}

}  // namespace

namespace express {

std::string join_route_prefix(std::string_view prefix, std::string_view path) {
  if (prefix.empty() || prefix == "/") return normalize_route_path(path);
  if (path == "/") return normalize_route_path(prefix);
  std::string joined(trim_trailing_slashes(prefix));
  joined += '/';
  joined += trim_leading_slashes(path);
  return normalize_route_path(joined);
}

bool use_applies_to(const ExpressMount& mount, std::string_view owner,
                    uint64_t limit, std::string_view target_path) {
  if (mount.offset >= limit || mount.target || mount.owner != owner) {
    return false;
  }
  if (mount.path == "/" || mount.path == target_path) return true;
  std::string scope(trim_trailing_slashes(mount.path));
  scope += '/';
  return target_path.substr(0, scope.size()) == scope;
}

std::set<std::string> middleware_registered_before(
    const std::vector<ExpressMount>& mounts, std::string_view owner,
    uint64_t limit, std::string_view target_path) {
  std::set<std::string> out;
  for (const ExpressMount& mount : mounts) {
    if (use_applies_to(mount, owner, limit, target_path)) {
      out.insert(mount.middleware.begin(), mount.middleware.end());
    }
  }
  return out;
}

std::vector<DependencyHint> express_middleware_hints(
    const std::set<std::string>& names, const SourceLocation& source) {
  std::vector<DependencyHint> hints;
  hints.reserve(names.size());
  for (const std::string& name : names) {
    hints.push_back(express_middleware_hint(name, source));
  }
  return hints;
}

}  // namespace express

DependencyHint express_middleware_hint(std::string_view name,
                                       const SourceLocation& source) {
  DependencyHint hint;
  const size_t dot = name.rfind('.');
  hint.name =
      std::string(dot == std::string::npos ? name : name.substr(dot + 1));
  hint.evidence = Evidence::make(EvidenceKind::Framework,
                                 "Express registered middleware '" +
                                     std::string(name) + "' before the handler",
                                 source);
  hint.confidence = Confidence::Exact;
  hint.pinned = false;
  hint.kind = DependencyKind::Middleware;
  return hint;
}

std::vector<const std::string*> middleware_run_names(
    const std::vector<HintNameRun>& runs) {
  std::vector<const std::string*> names;
  for (const HintNameRun& run : runs) {
    for (size_t i = 0; i < run.count; ++i) names.push_back(&(*run.names)[i]);
  }
  auto less = [](const std::string* a, const std::string* b) {
    return *a < *b;
  };
  auto equal = [](const std::string* a, const std::string* b) {
    return *a == *b;
  };
  std::sort(names.begin(), names.end(), less);
  names.erase(std::unique(names.begin(), names.end(), equal), names.end());
  return names;
}

// One file's registrations and the diagnostics of reading them.
struct ExpressFileResult {
  ScannedFile file;
  std::vector<Diagnostic> diagnostics;
};

struct ExpressRouteScan::State {
  State(const JsModuleIndex& of, std::span<const JsModule* const> list)
      : index(of), modules(list), bindings(list), per_module(list.size()) {}

  const JsModuleIndex& index;
  std::span<const JsModule* const> modules;
  express::SharedBindings bindings;
  // Module i's scan; null for a module that binds no application or router.
  std::vector<std::unique_ptr<ExpressFileResult>> per_module;
};

ExpressRouteScan::ExpressRouteScan(const JsModuleIndex& index,
                                   std::span<const JsModule* const> modules)
    : state_(std::make_unique<State>(index, modules)) {}

ExpressRouteScan::~ExpressRouteScan() = default;

void ExpressRouteScan::bind_module(size_t i) {
  (void)state_->bindings.at(i);
}

void ExpressRouteScan::scan_module(size_t i) {
  const express::ExpressBindings& bindings = state_->bindings.at(i);
  if (bindings.empty()) return;
  const JsModule& module = *state_->modules[i];
  // Each file with its own memo.
  express::ModuleFacts facts(state_->bindings);
  auto result = std::make_unique<ExpressFileResult>();
  ScannedFile& file = result->file;
  file.scan = express::scan_express_file(module, state_->index, bindings,
                                         result->diagnostics, facts);
  // A target is a module of the index: found by path among the modules,
  // which are in path order.
  const std::span<const JsModule* const> modules = state_->modules;
  for (const ExpressMount& mount : file.scan.mounts) {
    FileKey key = kNoFile;
    if (mount.target) {
      auto it = std::lower_bound(
          modules.begin(), modules.end(), *mount.target,
          [](const JsModule* m, const std::filesystem::path& path) {
            return m->path < path;
          });
      if (it != modules.end() && (*it)->path == *mount.target) {
        key = static_cast<FileKey>(it - modules.begin());
      }
    }
    file.mount_targets.push_back(key);
  }
  state_->per_module[i] = std::move(result);
}

namespace {

// A file's key: its place among the modules, which are in path order.
FileKey key_of(std::span<const JsModule* const> modules,
               const std::filesystem::path& path) {
  auto it =
      std::lower_bound(modules.begin(), modules.end(), path,
                       [](const JsModule* m, const std::filesystem::path& p) {
                         return m->path < p;
                       });
  if (it == modules.end() || (*it)->path != path) return kNoFile;
  return static_cast<FileKey>(it - modules.begin());
}

// The routers a file imports, when one of its mounts has a path that could
// not be read, may be mounted there: those that nothing reaches are listed
// at their own paths, as without an application, rather than lost. True
// when any was added.
bool add_dynamic_mount_roots(std::span<const JsModule* const> modules,
                             const ScannedFiles& files,
                             MountExpansion& expansion) {
  bool added = false;
  for (const auto& [key, file] : files) {
    if (!file.scan.has_dynamic_mount || file.scan.module == nullptr) continue;
    for (const ImportRecord& record : file.scan.module->imports) {
      if (!record.resolved) continue;
      const FileKey target = key_of(modules, *record.resolved);
      if (target == kNoFile || files.count(target) == 0) continue;
      const MountContexts* contexts = expansion.contexts_of(target);
      if (contexts != nullptr && !contexts->empty()) continue;
      expansion.add_root(target);
      added = true;
    }
  }
  return added;
}

}  // namespace

RouteScan ExpressRouteScan::finish() {
  RouteScan result;
  ScannedFiles files;
  for (size_t i = 0; i < state_->modules.size(); ++i) {
    ExpressFileResult* one = state_->per_module[i].get();
    if (one == nullptr) continue;
    std::move(one->diagnostics.begin(), one->diagnostics.end(),
              std::back_inserter(result.diagnostics));
    const ExpressFileScan& scan = one->file.scan;
    if (!scan.routes.empty() || !scan.mounts.empty() ||
        scan.has_dynamic_mount) {
      // Files come in key order: each goes at the end.
      files.emplace_hint(files.end(), i, std::move(one->file));
    }
  }

  MountExpansion expansion(files, result.diagnostics);
  size_t app_files = 0;
  for (const auto& [key, file] : files) {
    if (file.scan.has_app) {
      expansion.add_root(key);
      ++app_files;
    }
  }
  if (app_files == 0) {
    for (const auto& [key, file] : files) {
      if (!file.scan.routes.empty()) expansion.add_root(key);
    }
  }
  expansion.run();
  if (app_files != 0 &&
      add_dynamic_mount_roots(state_->modules, files, expansion)) {
    expansion.run();
  }

  // Routes of a file no application reaches are not served.
  auto reached_contexts = [&](FileKey key) {
    const MountContexts* contexts = expansion.contexts_of(key);
    return contexts != nullptr && !contexts->empty() ? contexts : nullptr;
  };
  // The routes are written once, into room of their final size.
  size_t served = 0;
  for (const auto& [key, file] : files) {
    const MountContexts* contexts = reached_contexts(key);
    const size_t copies = contexts ? contexts->size() : app_files == 0;
    served += copies * file.scan.routes.size();
  }
  result.routes.reserve(served);
  const NameSet no_middleware;
  for (const auto& [key, file] : files) {
    const ExpressFileScan& scan = file.scan;
    const MountContexts* contexts = reached_contexts(key);
    const bool reached = contexts != nullptr;
    if (!reached && app_files != 0) continue;
    const std::vector<std::vector<HintNameRun>> own = route_middleware(scan);
    if (!reached) {
      emit_routes(scan, own, "", no_middleware, result.routes);
      continue;
    }
    for (const auto& [prefix, middleware] : *contexts) {
      emit_routes(scan, own, prefix, *middleware, result.routes);
    }
  }

  sort_routes_by_path(result.routes);
  return result;
}

RouteScan scan_express_routes(const std::filesystem::path& /*root*/,
                              const JsModuleIndex& index, unsigned threads) {
  const std::vector<const JsModule*> modules = index.module_list();
  ExpressRouteScan scan(index, modules);
  // Every module's bindings before any file's scan, which reads those of
  // the modules it mounts.
  parallel_for(2 * modules.size(), threads, [&](size_t i) {
    if (i < modules.size()) {
      scan.bind_module(i);
    } else {
      scan.scan_module(i - modules.size());
    }
  });
  return scan.finish();
}

}  // namespace railvane
