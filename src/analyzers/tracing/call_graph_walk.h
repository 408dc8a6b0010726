#pragma once
// The breadth-first call-graph walk shared by the tracers of every language:
// from a route's handlers through local helpers, imported local modules and
// forwarded names to the known packages, classified local modules and
// configured rules they reach. A language plugs in with a CallGraphPolicy.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "analyzers/dependency_inference/custom_rules.h"
#include "analyzers/dependency_inference/known_packages.h"
#include "analyzers/dependency_inference/local_deps.h"
#include "analyzers/interface/module_records.h"
#include "analyzers/tracing/module_table.h"
#include "core/builder.h"

namespace railvane {

// One module of the index as the walk reads it; everything is borrowed from
// the index and stays valid while the walk runs.
struct TracedModule {
  const std::filesystem::path* path = nullptr;  // the index's own key
  std::string_view display_path;
  std::string_view source;
  const std::vector<ImportRecord>* imports = nullptr;
  const std::vector<CallSite>* calls = nullptr;       // ascending by offset
  const std::vector<Span>* function_spans = nullptr;  // ascending
  const std::vector<AliasRecord>* aliases = nullptr;
  const void* record = nullptr;  // the language's module record, for the policy
};

// The traced view of the module at `path` in a language's index; both
// indexes keep their records by path with the fields named alike.
template <typename Module>
std::optional<TracedModule> find_traced_module(
    const ModuleTable<Module>& modules, const std::filesystem::path& path) {
  const auto* entry = modules.find(path);
  if (entry == nullptr) return std::nullopt;
  const Module& module = entry->second;
  return TracedModule{
      &entry->first, module.display_path,    module.source,   &module.imports,
      &module.calls, &module.function_spans, &module.aliases, &module};
}

// Where a symbol without a definition in its module is looked up next.
struct ForwardTarget {
  std::filesystem::path file;
  std::string symbol;
  uint32_t line = 1;  // of the import or re-export that forwards it
};

// The configured-rule matches an index recorded per file, and the rules
// they index into; both indexes keep them alike.
struct ConfiguredRules {
  const std::map<std::filesystem::path, std::vector<DependencyRuleMatch>>*
      matches = nullptr;
  const CompiledDependencyRules* rules = nullptr;  // null: no rules
};

// What tracing each scope reached through a hop gave, by module and
// symbol: such a scope traces the same whichever route reached it, and the
// routes of an index share their helpers. Shared by the policies of one
// index, on any number of threads; only the walk reads it.
class TraceExpansions {
 public:
  TraceExpansions();
  ~TraceExpansions();
  TraceExpansions(const TraceExpansions&) = delete;
  TraceExpansions& operator=(const TraceExpansions&) = delete;

  struct State;
  State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// What a language decides for the walk. Each language implements every
// hook over its own index:
// - find_module: the module at a path, with `record` pointing at the
//   language's own module record (which the other hooks cast back);
// - body_span / defines_helper: the definition of a name, for an item's
//   scope and for the local-helper pass;
// - forward: import bindings (and re-exports, where the language has them)
//   that lead a symbol without definition to another module;
// - direct_member: the member looked up in the imported module when a call's
//   first callee segment is the binding's own local name (nullopt: none);
// - alias_shadows: whether an alias to `target` visible at a call hides an
//   import binding of the same name;
// - inline_label, budget_code: the label of an inline handler and the code
//   of the budget warning;
// - configured_rules: the configured-rule matches the index recorded;
// - classify_local: the line a local module stands for;
// - returned_functions: closures a function returns, traced as its body;
// - expansions: the expansions shared by the policies of its index.
// A policy serves one thread at a time.
class CallGraphPolicy {
 public:
  virtual ~CallGraphPolicy() = default;

  virtual std::optional<TracedModule> find_module(
      const std::filesystem::path& path) const = 0;
  virtual std::optional<Span> body_span(const TracedModule& module,
                                        std::string_view symbol) const = 0;
  virtual bool defines_helper(const TracedModule& module,
                              std::string_view name) const = 0;
  virtual std::optional<ForwardTarget> forward(
      const TracedModule& module, std::string_view symbol) const = 0;
  virtual std::optional<std::string> direct_member(
      const ImportBinding& binding, const CallSite& call) const = 0;
  virtual bool alias_shadows(std::string_view target) const = 0;
  virtual std::string inline_label(size_t position,
                                   std::string_view text) const = 0;
  virtual std::string_view budget_code() const = 0;
  virtual ConfiguredRules configured_rules() const = 0;
  virtual const TraceExpansions& expansions() const = 0;
  // The local dependency a module of the index stands for, named among the
  // other modules of the index.
  virtual std::optional<LocalDependency> classify_local(
      const TracedModule& module) const {
    return classify_local_dependency(module.display_path);
  }
  // The functions that `function` (a function span of the module) returns,
  // traced with it: a wrapper's or a factory's work is done by the function
  // it hands back. None unless the language says so.
  virtual std::vector<Span> returned_functions(const TracedModule& module,
                                               const Span& function) const {
    (void)module;
    (void)function;
    return {};
  }

  // find_known_package of an import's specifier (text the index holds),
  // remembered: the routes of a run import the same few modules.
  const KnownPackage* known_package(std::string_view specifier) const;
  // Every local name the imports of `module` bind, in byte order (texts
  // the index holds), remembered: each traced scope of a module asks
  // whether its calls' first names are among them.
  const std::vector<std::string_view>& import_locals(
      const TracedModule& module) const;

 private:
  mutable std::unordered_map<std::string_view, const KnownPackage*> packages_;
  mutable std::unordered_map<const std::filesystem::path*,
                             std::vector<std::string_view>>
      import_locals_;
};

struct TracedRoute {
  std::string_view endpoint_id;
  const std::filesystem::path& handler_file;
  const std::vector<std::string>& handler_symbols;
  const std::vector<std::string>& inline_handlers;
};

// Scopes taken from the queue: the walk stops when this many (file, label)
// pairs were visited. Queued items: a hop is dropped beyond this many.
inline constexpr size_t kTraceScopeBudget = 10000;
inline constexpr size_t kTraceQueueBudget = 20000;

// The hops that led a walk to a call, shared by every relation found past
// them.
struct EvidenceLink;

// A relation whose evidence is still apart: the shared hops, then `last`.
// A long chain of helpers is held once, not once per relation found along
// it.
struct TracedRelation {
  Relation relation;                         // evidence empty
  std::shared_ptr<const EvidenceLink> hops;  // null: `last` alone
  Evidence last;
};

// What one route's trace adds to the map, in the order the walk found it.
// It reads nothing from the map, so routes can be traced on other threads
// and their records handed to the builder in route order.
struct TraceRecord {
  std::vector<std::variant<Dependency, TracedRelation, Diagnostic>> additions;
};

// The dependencies, relations and diagnostics the route reaches; at most
// one budget warning per route. Never fails.
TraceRecord trace_call_graph(const CallGraphPolicy& policy,
                             const TracedRoute& route);

// A record's additions made ready for the builder, on the thread that
// traced the route.
struct PreparedTrace {
  std::vector<std::variant<ModelBuilder::PreparedDependency,
                           ModelBuilder::PreparedRelation,
                           ModelBuilder::PreparedDiagnostic>>
      additions;
};
PreparedTrace prepare_trace_record(TraceRecord record);

// Hands the record's additions to `builder` in their order; what the
// builder does not keep of a prepared record stays in it.
void add_trace_record(TraceRecord record, ModelBuilder& builder);
void add_trace_record(PreparedTrace& record, ModelBuilder& builder);

// The longest function span lying inside [start, end] (the last of equally
// long ones), or none. `spans` ascend by start, then end.
std::optional<Span> widest_function_inside(const std::vector<Span>& spans,
                                           uint64_t start, uint64_t end);

}  // namespace railvane
