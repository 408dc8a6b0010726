#include "analyzers/fastapi/fastapi.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "analyzers/fastapi/call_text.h"
#include "analyzers/fastapi/dependencies.h"
#include "analyzers/fastapi/file_scan.h"
#include "analyzers/tracing/module_table.h"
#include "core/diagnostic.h"
#include "core/parallel.h"
#include "core/path.h"

namespace railvane {

namespace {

using ScanEntry = std::pair<const std::filesystem::path, FastApiFileScan>;

// A router: the scan of the file that declares it, and its name. The scan
// is viewed where the table of scans holds it, which stays put while the
// routes are assembled; keys are made and copied by the hundred, and a
// path copied is a list of its components copied. Ordered by the file's
// path, then the name.
struct ContextKey {
  const ScanEntry* scan = nullptr;
  std::string name;

  const std::filesystem::path& file() const { return scan->first; }
  friend bool operator==(const ContextKey& a, const ContextKey& b) {
    return a.scan == b.scan && a.name == b.name;
  }
};
// A router looked up by its file and name, without a key made for it.
struct RouterOf {
  const std::filesystem::path& file;
  const std::string& name;
};
struct ContextKeyLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    if (const int c = file_of(a).compare(file_of(b)); c != 0) return c < 0;
    return a.name < b.name;
  }
  static const std::filesystem::path& file_of(const ContextKey& key) {
    return key.file();
  }
  static const std::filesystem::path& file_of(const RouterOf& router) {
    return router.file;
  }
};

// One way a router is reached.
struct MountContext {
  std::string prefix;
  DependencyMap dependencies;
  bool inferred = false;  // a prefix on the way was read from names
  // The routers passed on the way, this one last; not part of the order.
  std::vector<ContextKey> chain;

  friend bool operator<(const MountContext& a, const MountContext& b) {
    return std::tie(a.prefix, a.dependencies, a.inferred) <
           std::tie(b.prefix, b.dependencies, b.inferred);
  }
};
using ContextMap = std::map<ContextKey, std::set<MountContext>, ContextKeyLess>;
// The contexts a pass of the expansion starts from, viewed where the map
// above holds them.
struct ByContext {
  bool operator()(const MountContext* a, const MountContext* b) const {
    return *a < *b;
  }
};
using AddedContexts =
    std::map<ContextKey, std::set<const MountContext*, ByContext>,
             ContextKeyLess>;
using Middleware = std::set<DependencyTarget>;

// Modules that may take part in routing: they construct or include a
// router, construct one of the project's router classes, or decorate
// routes on a router they import.
bool passes_prefilter(const PyModule& module,
                      const std::vector<std::string>& subclass_calls,
                      const FastApiProject& project) {
  // Every text sought ends with "(": one pass over the source's opening
  // parentheses, each checked against the texts before it. A search per
  // text read the whole source again for each, stopping at every byte
  // like its first ("include_router(" at every "i"): a quarter of the
  // scan's time.
  constexpr std::string_view kCalls[] = {"FastAPI(", "APIRouter(",
                                         "include_router(", ".mount("};
  const std::string_view source = module.source;
  auto ends_at = [&](size_t close, std::string_view call) {
    return close + 1 >= call.size() &&
           source.substr(close + 1 - call.size(), call.size()) == call;
  };
  for (size_t at = source.find('('); at != std::string_view::npos;
       at = source.find('(', at + 1)) {
    for (std::string_view call : kCalls) {
      if (ends_at(at, call)) return true;
    }
    for (const std::string& call : subclass_calls) {
      if (ends_at(at, call)) return true;
    }
  }
  return decorates_imported_router(module, project);
}

DependencyMap middleware_of(const FastApiFileScan& scan,
                            std::string_view name) {
  auto it = scan.middleware.find(name);
  return it == scan.middleware.end() ? DependencyMap{} : it->second;
}

class RouteAssembly {
 public:
  RouteAssembly(const PyModuleIndex& index, unsigned threads, RouteScan& result)
      : index_(index), threads_(threads), result_(result) {}

  void run() {
    for (const ModuleEntry& entry : index_.modules) modules_.push_back(&entry);
    read_modules();
    project_.constructors = {{"FastAPI", true}, {"APIRouter", false}};
    const std::vector<std::string> subclasses = router_subclasses(class_bases_);
    std::vector<std::vector<ClassBases>>().swap(class_bases_);
    for (const std::string& name : subclasses) {
      subclass_calls_.push_back(name + "(");
      project_.constructors.emplace(name, false);
    }
    project_.prefixes = &*prefixes_;
    // The modules that call one of the constructors.
    for (size_t i = 0; i < modules_.size(); ++i) {
      bool found = calls_router_[i] != 0;
      for (size_t k = 0; !found && k < subclasses.size(); ++k)
        found = calls_name(modules_[i]->second, subclasses[k]);
      if (found) router_modules_.insert(modules_[i]->first);
    }
    project_.router_modules = &router_modules_;
    scan_modules();
    seed();
    expand();
    emit();
    sort_routes_by_path(result_.routes);
  }

 private:
  // What each module says by itself, the prefix evaluator and the table of
  // modules, on one pool: the project's router classes, the modules that
  // construct a router and the dependency aliases are read before the files
  // are scanned.
  void read_modules() {
    const size_t n = modules_.size();
    class_bases_.resize(n);
    calls_router_.assign(n, 0);
    std::vector<DependencyAliases> declared(n);
    // The evaluator and the table first: each takes longer than a module.
    parallel_for(n + 2, threads_, [&](size_t item) {
      if (item == 0) {
        prefixes_.emplace(index_);
        return;
      }
      if (item == 1) {
        table_.emplace(index_.modules);
        functions_.emplace(*table_);
        return;
      }
      const size_t i = item - 2;
      const PyModule& module = modules_[i]->second;
      class_bases_[i] = class_bases(module);
      calls_router_[i] =
          calls_name(module, "FastAPI") || calls_name(module, "APIRouter");
      declared[i] = dependency_aliases(module);
    });
    for (size_t i = 0; i < n; ++i) {
      aliases_.add(modules_[i]->first, modules_[i]->second,
                   std::move(declared[i]));
    }
  }

  // Each module into its own slot, joined in module order.
  void scan_modules() {
    struct FileResult {
      std::optional<FastApiFileScan> scan;
      std::vector<Diagnostic> diagnostics;
    };
    const std::vector<const ModuleEntry*>& modules = modules_;
    std::vector<FileResult> per_file(modules.size());
    // The largest modules first: one of thousands of lines, left for last,
    // would keep a single worker busy while the others wait.
    std::vector<size_t> order(modules.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return modules[a]->second.source.size() >
             modules[b]->second.source.size();
    });
    parallel_for(modules.size(), threads_, [&](size_t k) {
      const size_t i = order[k];
      const PyModule& module = modules[i]->second;
      FileResult& out = per_file[i];
      if (!passes_prefilter(module, subclass_calls_, project_)) return;
      if (!module.syntax_ok) {
        out.diagnostics.push_back(file_warning(
            "fastapi-parse", module.display_path,
            "Tree-sitter reported syntax errors in " + module.display_path +
                "; decorators were recovered conservatively"));
      }
      FastApiFileScan scan =
          scan_fastapi_file(module, project_, out.diagnostics);
      if (!scan.routers.empty() || !scan.routes.empty()) {
        out.scan = std::move(scan);
      }
    });
    for (size_t i = 0; i < modules.size(); ++i) {
      FileResult& file = per_file[i];
      std::move(file.diagnostics.begin(), file.diagnostics.end(),
                std::back_inserter(result_.diagnostics));
      if (!file.scan) continue;
      for (const auto& [app, entries] : file.scan->middleware) {
        for (const auto& [name, target] : entries) {
          if (target) middleware_.insert(*target);
        }
      }
      // Modules come in path order: each goes at the end.
      scans_.emplace_hint(scans_.end(), modules[i]->first,
                          std::move(*file.scan));
    }
  }

  void budget_warning() {
    if (warned_) return;
    warned_ = true;
    result_.diagnostics.push_back(
        make_warning("fastapi-context-budget",
                     "Stopped expanding FastAPI router includes after " +
                         std::to_string(kFastApiContextBudget) + " contexts"));
  }

  // The routers and applications that some include or mount reaches.
  std::set<ContextKey, ContextKeyLess> included() const {
    std::set<ContextKey, ContextKeyLess> out;
    for (const auto& [path, scan] : scans_) {
      for (const RouterInclude& include : scan.includes) {
        auto target = scans_.find(include.target_file);
        if (target == scans_.end()) continue;
        if (const RouterDeclaration* decl =
                target_router(target->second, include))
          out.insert(ContextKey{&*target, decl->name});
      }
    }
    return out;
  }

  // False when the budget stopped seeding. `roots` says which declarations
  // are roots.
  template <class Roots>
  bool seed_from(const Roots& roots) {
    for (const ScanEntry& entry : scans_) {
      for (const RouterDeclaration& decl : entry.second.routers) {
        if (!roots(entry, decl)) continue;
        if (added_ >= kFastApiContextBudget) {
          budget_warning();
          return false;
        }
        ContextKey key{&entry, decl.name};
        MountContext context{
            decl.prefix, decl.dependencies, decl.prefix_inferred, {key}};
        if (decl.is_app) {
          merge_dependencies(context.dependencies,
                             middleware_of(entry.second, decl.name));
        }
        if (contexts_[std::move(key)].insert(std::move(context)).second) {
          ++added_;
        }
      }
    }
    return true;
  }

  // The applications that nothing mounts are the roots, and with them the
  // routers that nothing includes, under their own prefix. Without any
  // application every router is a root.
  void seed() {
    const std::set<ContextKey, ContextKeyLess> reached = included();
    auto unreached = [&](const ScanEntry& entry,
                         const RouterDeclaration& decl) {
      return reached.count(RouterOf{entry.first, decl.name}) == 0;
    };
    bool any_app = false;
    for (const auto& [path, scan] : scans_) {
      for (const RouterDeclaration& decl : scan.routers)
        any_app = any_app || decl.is_app;
    }
    const bool complete =
        any_app ? seed_from([&](const ScanEntry& entry,
                                const RouterDeclaration& decl) {
                    return decl.is_app && unreached(entry, decl);
                  }) &&
                      seed_from([&](const ScanEntry& entry,
                                    const RouterDeclaration& decl) {
                        if (decl.is_app || !unreached(entry, decl))
                          return false;
                        unreached_warning(entry.first, decl);
                        return true;
                      })
                : seed_from([](const ScanEntry&, const RouterDeclaration&) {
                    return true;
                  });
    if (!complete) seeding_stopped_ = true;
  }

  // Next to an application, a router with routes (of its own or of the
  // routers it includes) that nothing includes is
  // most likely included in a way the text does not show (by a function,
  // from a plugin list): its routes may lack a prefix.
  void unreached_warning(const std::filesystem::path& path,
                         const RouterDeclaration& decl) {
    if (routed_.empty()) {
      for (const auto& [file, any] : scans_) {
        for (const DecoratedRoute& r : any.routes)
          routed_.emplace(r.router_file, r.router_name);
      }
    }
    const FastApiFileScan& scan = scans_.at(path);
    const bool includes = std::any_of(
        scan.includes.begin(), scan.includes.end(),
        [&](const RouterInclude& i) { return i.router == decl.name; });
    if (!includes && routed_.count({path, decl.name}) == 0) return;
    result_.diagnostics.push_back(make_warning(
        "fastapi-unreached-router",
        "No application includes router " + decl.name + " of " +
            scan.module->display_path +
            " where the text shows it; its routes are mapped under its own "
            "prefix",
        SourceLocation{scan.module->display_path,
                       scan.line_index.line_of(decl.offset), 1}));
  }

  // An include reaches the router of that name, or else the first plain
  // router of the file; a mount only an application of that name.
  static const RouterDeclaration* target_router(const FastApiFileScan& target,
                                                const RouterInclude& include) {
    for (const RouterDeclaration& decl : target.routers) {
      if (decl.name == include.target_router) {
        return !include.mount || decl.is_app ? &decl : nullptr;
      }
    }
    if (include.mount) return nullptr;
    for (const RouterDeclaration& decl : target.routers) {
      if (!decl.is_app) return &decl;
    }
    return nullptr;
  }

  void cycle_warning(const FastApiFileScan& scan,
                     const RouterInclude& include) {
    if (!cycles_warned_.emplace(scan.module->path, include.offset).second)
      return;
    result_.diagnostics.push_back(make_warning(
        "fastapi-include-cycle",
        "Router " + include.router + " reaches itself through " +
            (include.mount ? "mount" : "include_router") + " in " +
            scan.module->display_path + "; the cycle was followed once",
        SourceLocation{scan.module->display_path,
                       scan.line_index.line_of(include.offset), 1}));
  }

  // Only the contexts added by the previous pass can have new children:
  // the others were expanded before, and their children are already kept.
  // The contexts are viewed where contexts_ holds them, never copied.
  void expand() {
    if (seeding_stopped_) return;
    AddedContexts frontier;
    for (const auto& [key, set] : contexts_) {
      auto& viewed = frontier[key];
      for (const MountContext& context : set) viewed.insert(&context);
    }
    for (size_t pass = 0; pass < kFastApiExpansionPasses; ++pass) {
      AddedContexts added;
      for (const auto& [key, set] : frontier) {
        const FastApiFileScan& scan = key.scan->second;
        for (const RouterInclude& include : scan.includes) {
          if (include.router != key.name) continue;
          auto target = scans_.find(include.target_file);
          if (target == scans_.end()) continue;
          const RouterDeclaration* decl =
              target_router(target->second, include);
          if (decl == nullptr) continue;
          const ContextKey child_key{&*target, decl->name};
          const DependencyMap middleware =
              middleware_of(target->second, decl->name);
          for (const MountContext* parent_context : set) {
            const MountContext& parent = *parent_context;
            // Once a child was dropped, no pass can add one any more.
            if (warned_) return;
            // A cycle goes round once: a router met twice on the way
            // stops it.
            if (std::count(parent.chain.begin(), parent.chain.end(),
                           child_key) > 1) {
              cycle_warning(scan, include);
              continue;
            }
            MountContext child;
            child.prefix = join_router_prefix(
                join_router_prefix(parent.prefix, include.prefix),
                decl->prefix);
            child.inferred = parent.inferred || include.prefix_inferred ||
                             decl->prefix_inferred;
            child.chain = parent.chain;
            child.chain.push_back(child_key);
            child.dependencies = parent.dependencies;
            merge_dependencies(child.dependencies, include.dependencies);
            merge_dependencies(child.dependencies, decl->dependencies);
            merge_dependencies(child.dependencies, middleware);
            auto& slot = contexts_[child_key];
            if (slot.count(child) != 0) continue;
            if (added_ < kFastApiContextBudget) {
              added[child_key].insert(&*slot.insert(std::move(child)).first);
              ++added_;
            } else {
              budget_warning();
            }
          }
        }
      }
      if (added.empty()) break;
      frontier = std::move(added);
    }
  }

  DependencyMap closure(const DependencyMap& start) const {
    DependencyMap out;
    std::deque<std::pair<std::string, std::optional<DependencyTarget>>> queue(
        start.begin(), start.end());
    while (!queue.empty()) {
      if (out.size() >= kFastApiClosureLimit) break;
      auto entry = std::move(queue.front());
      queue.pop_front();
      if (out.count(entry.first) != 0) continue;
      if (entry.second) {
        if (const FunctionDependencies* functions =
                functions_of(entry.second->file)) {
          auto it = functions->find(entry.second->function);
          if (it != functions->end())
            queue.insert(queue.end(), it->second.begin(), it->second.end());
        }
      }
      out.emplace(std::move(entry));
    }
    return out;
  }

  // The dependencies of each function of the module at `path` that has
  // some, read on first need by whichever worker asks: only the modules
  // that define a dependency are ever asked about. Reading every function
  // of every module took 4 ms of processor time on dispatch (650 modules,
  // 2,500 functions), whose routes' dependencies lead to 15 modules. None
  // when the path is no module of the index.
  const FunctionDependencies* functions_of(
      const std::filesystem::path& path) const {
    const ModuleTable<PyModule>::Entry* entry = table_->find(path);
    if (entry == nullptr) return nullptr;
    return &functions_->get(entry->second, [&](const PyModule& module) {
      return function_dependencies(module, aliases_);
    });
  }

  std::vector<DependencyHint> hints(const DependencyMap& entries,
                                    const SourceLocation& source) const {
    std::vector<DependencyHint> out;
    out.reserve(entries.size());
    for (const auto& [name, target] : entries) {
      DependencyHint hint;
      hint.name = name;
      const bool middleware = target && middleware_.count(*target) != 0;
      hint.evidence =
          Evidence::make(EvidenceKind::Framework,
                         (middleware ? "FastAPI registered HTTP middleware "
                                     : "FastAPI resolved Depends(") +
                             name + (middleware ? "" : ")"),
                         source);
      hint.confidence = Confidence::Exact;
      hint.pinned = false;
      hint.kind = DependencyKind::Middleware;
      out.push_back(std::move(hint));
    }
    return out;
  }

  // The routes of each file into its own slot, joined in file order. What
  // a file's scan holds is freed by the worker that read it, and the prefix
  // evaluator by another: not one by one on this thread at the end.
  void emit() {
    std::vector<ScanEntry*> files;
    files.reserve(scans_.size());
    for (ScanEntry& entry : scans_) files.push_back(&entry);
    std::vector<std::vector<DiscoveredRoute>> per_file(files.size());
    parallel_for(files.size() + 1, threads_, [&](size_t item) {
      if (item == files.size()) {
        prefixes_.reset();
        return;
      }
      emit_file(files[item]->second, per_file[item]);
      const FastApiFileScan done = std::move(files[item]->second);
    });
    size_t total = result_.routes.size();
    for (const std::vector<DiscoveredRoute>& routes : per_file) {
      total += routes.size();
    }
    result_.routes.reserve(total);
    for (std::vector<DiscoveredRoute>& routes : per_file) {
      std::move(routes.begin(), routes.end(),
                std::back_inserter(result_.routes));
    }
  }

  void emit_file(const FastApiFileScan& scan,
                 std::vector<DiscoveredRoute>& out_routes) const {
    static const std::set<MountContext> kDefault{MountContext{}};
    const PyModule& module = *scan.module;
    for (const DecoratedRoute& route : scan.routes) {
      auto found =
          contexts_.find(RouterOf{route.router_file, route.router_name});
      // A key can exist without contexts when the budget dropped its child.
      const std::set<MountContext>& contexts =
          found == contexts_.end() || found->second.empty() ? kDefault
                                                            : found->second;
      const SourceLocation source{module.display_path,
                                  scan.line_index.line_of(route.offset), 1};
      for (const MountContext& context : contexts) {
        const std::string joined =
            join_router_prefix(context.prefix, route.path);
        DependencyMap merged = context.dependencies;
        merge_dependencies(merged, route.dependencies);
        const std::vector<DependencyHint> route_hints =
            hints(closure(merged), source);
        for (const std::string& method : route.methods) {
          DiscoveredRoute out;
          out.endpoint = route_endpoint(method, joined, "fastapi", source);
          out.handler_file = module.path;
          if (route.handler) {
            out.handler_symbols.push_back(*route.handler);
            out.handler_offset = route.handler_offset;
            out.handler_line = scan.line_index.line_of(route.handler_offset);
          }
          out.prefix_inferred = context.inferred;
          out.dependency_hints = route_hints;
          out_routes.push_back(std::move(out));
        }
      }
    }
  }

  using ModuleEntry = std::pair<const std::filesystem::path, PyModule>;

  const PyModuleIndex& index_;
  const unsigned threads_;
  RouteScan& result_;
  std::vector<const ModuleEntry*> modules_;  // in path order
  std::optional<PrefixEvaluator> prefixes_;
  std::vector<std::vector<ClassBases>> class_bases_;  // of each module
  std::vector<char> calls_router_;  // calls FastAPI( or APIRouter(
  DependencyAliasTable aliases_;
  FastApiProject project_;
  std::vector<std::string> subclass_calls_;  // "Name(" of router subclasses
  std::unordered_set<std::filesystem::path, PathHash> router_modules_;
  // Routers that hold routes, by file and name, once needed.
  std::set<std::pair<std::filesystem::path, std::string>> routed_;
  std::set<std::pair<std::filesystem::path, uint64_t>> cycles_warned_;
  // The index's modules by path, and their functions' dependencies, each
  // read on first need (see functions_of).
  std::optional<ModuleTable<PyModule>> table_;
  std::optional<ModuleMemo<PyModule, FunctionDependencies>> functions_;
  std::map<std::filesystem::path, FastApiFileScan> scans_;
  ContextMap contexts_;
  Middleware middleware_;  // targets registered as HTTP middleware
  size_t added_ = 0;
  bool warned_ = false;
  bool seeding_stopped_ = false;
};

}  // namespace

RouteScan scan_fastapi_routes(const std::filesystem::path& /*root*/,
                              const PyModuleIndex& index, unsigned threads) {
  RouteScan result;
  RouteAssembly(index, threads, result).run();
  return result;
}

}  // namespace railvane
