#include "analyzers/tracing/call_graph_walk.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "analyzers/dependency_inference/known_packages.h"
#include "analyzers/dependency_inference/local_deps.h"
#include "analyzers/dependency_inference/scoped_lookup.h"
#include "core/diagnostic.h"
#include "core/overloaded.h"
#include "core/path.h"
#include "core/shared_memo.h"

namespace railvane {

namespace fs = std::filesystem;

// The hops that led to an item, newest last, shared by every item queued
// from the same parent so that a long chain is never copied per hop.
struct EvidenceLink {
  Evidence evidence;
  std::shared_ptr<EvidenceLink> parent;

  EvidenceLink(Evidence e, std::shared_ptr<EvidenceLink> p)
      : evidence(std::move(e)), parent(std::move(p)) {}
  EvidenceLink(const EvidenceLink&) = delete;
  EvidenceLink& operator=(const EvidenceLink&) = delete;
  // Unlinks iteratively: a chain thousands of hops long must not free itself
  // recursively.
  ~EvidenceLink() {
    std::shared_ptr<EvidenceLink> next = std::move(parent);
    while (next && next.use_count() == 1) next = std::move(next->parent);
  }
};

namespace {

using EvidenceChain = std::shared_ptr<EvidenceLink>;

std::vector<Evidence> chain_then(const EvidenceLink* chain, Evidence last) {
  std::vector<const Evidence*> hops;
  for (const EvidenceLink* link = chain; link != nullptr;
       link = link->parent.get()) {
    hops.push_back(&link->evidence);
  }
  std::vector<Evidence> out;
  out.reserve(hops.size() + 1);
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) out.push_back(**it);
  out.push_back(std::move(last));
  return out;
}

// A scope to trace: the route's own handlers, or one symbol of a module
// found when the hop to it was queued.
struct TraceItem {
  std::optional<TracedModule> module;  // none: not in the index
  std::string symbol;                  // empty for the route's own item
  EvidenceChain evidence;              // null for the route's own item
};

struct BoundCall {
  std::optional<std::string> member;
  const CallSite* call = nullptr;
};

std::string joined_callee(const CallSite& call) {
  std::string out;
  for (std::string_view segment : call.callee) {
    if (!out.empty()) out += '.';
    out += segment;
  }
  return out;
}

SourceLocation location_of(const TracedModule& module, const CallSite& call) {
  return SourceLocation{std::string(module.display_path), call.line,
                        call.column};
}

// The calls (ascending by offset) from the first scope start to the last
// scope end: only they can lie in a scope, and a file with many routes is
// not scanned whole for each of them.
std::span<const CallSite> calls_in_range(const std::vector<CallSite>& calls,
                                         const std::vector<CallScope>& scopes) {
  uint64_t start = std::numeric_limits<uint64_t>::max();
  uint64_t end = 0;
  for (const CallScope& scope : scopes) {
    start = std::min(start, scope.start);
    end = std::max(end, scope.end);
  }
  auto by_offset = [](const CallSite& call, uint64_t offset) {
    return call.offset < offset;
  };
  auto first = std::lower_bound(calls.begin(), calls.end(), start, by_offset);
  auto last = std::lower_bound(first, calls.end(), end, by_offset);
  return {first, last};
}

// A module a scope or a forward of the route reached, for the configured
// rules.
struct Reached {
  const fs::path* path;  // the index's own key
  std::string_view display_path;
};

// What tracing one scope adds to the route that reached it: whether the
// scope's module counts as reached (for the configured rules, which read
// each module once whatever the order), then in order dependencies and
// warnings, relations through the hops that led to the scope, and hops to
// queue (each only while the queue has room). Kept for every scope of a
// run, so a hop names its module by the index's key (null: not in the
// index) and is looked up again when queued.
struct RelationStep {
  std::string dependency_id;
  Confidence confidence = Confidence::Inferred;
  Evidence last;
};
struct HopStep {
  Evidence hop;
  const fs::path* module = nullptr;
  std::string symbol;
};
using TraceStep = std::variant<Dependency, Diagnostic, RelationStep, HopStep>;
struct TraceSteps {
  bool reaches = false;
  std::vector<TraceStep> steps;
};

}  // namespace

// The steps by module (the index's own key, by address) and symbol.
struct TraceExpansions::State {
  SharedMemo<TraceSteps> steps;
};

TraceExpansions::TraceExpansions() : state_(std::make_unique<State>()) {}
TraceExpansions::~TraceExpansions() = default;

namespace {

class Walk {
 public:
  Walk(const CallGraphPolicy& policy, const TracedRoute& route,
       TraceRecord& record)
      : policy_(policy), route_(route), record_(record) {}

  void run() {
    has_handlers_ =
        !route_.handler_symbols.empty() || !route_.inline_handlers.empty();
    handler_ = policy_.find_module(route_.handler_file);
    queue_.push_back(TraceItem{handler_, {}, nullptr});
    bool stopped = false;
    while (!queue_.empty()) {
      TraceItem item = std::move(queue_.front());
      queue_.pop_front();
      if (visited_.size() >= kTraceScopeBudget) {
        queue_.clear();
        stopped = true;
        break;
      }
      process(item);
    }
    if (stopped || edge_dropped_) add_budget_warning();
    link_configured_rules();
  }

 private:
  // Which alias (if any) the first callee segment of each selected call
  // refers to; one lookup per call serves every binding test.
  struct SelectedCall {
    const CallSite* call;
    std::optional<std::string_view> alias;
  };

  void process(const TraceItem& item) {
    const std::optional<TracedModule>& module = item.module;
    if (!module) return;
    if (item.evidence != nullptr && has_handlers_) {
      // A scope reached through a hop: its steps are worked out once for
      // every route of the index. (A route without handlers may trace the
      // top level of its own file from any item, so its scopes are its
      // own.)
      if (!visited_.emplace(module->path, item.symbol).second) return;
      replay(item, expansion(*module, item.symbol));
      return;
    }
    TraceSteps steps;
    std::vector<CallScope> scopes = collect_scopes(item, *module, steps);
    if (!scopes.empty()) trace_scopes(*module, scopes, steps);
    replay(item, steps);
  }

  // The steps of `symbol`'s scope in `module`, worked out on first need
  // by whichever route of the index needs them first.
  const TraceSteps& expansion(const TracedModule& module,
                              const std::string& symbol) {
    SharedMemo<TraceSteps>& memo = policy_.expansions().state().steps;
    address_key(key_, module.path, symbol);
    if (const TraceSteps* known = memo.find(key_)) return *known;
    TraceSteps steps;
    if (std::optional<Span> span = policy_.body_span(module, symbol)) {
      std::vector<CallScope> scopes;
      add_scopes(module, *span, scopes);
      trace_scopes(module, scopes, steps);
    } else {
      forward(module, symbol, steps);
    }
    // A racing worker's steps, if it put them first, are the same.
    return memo.add(key_, std::move(steps));
  }

  // The scope of a definition: its widest function, and the functions
  // that function returns.
  void add_scopes(const TracedModule& module, const Span& span,
                  std::vector<CallScope>& scopes) const {
    const std::optional<Span> function =
        widest_function_inside(*module.function_spans, span.start, span.end);
    scopes.push_back({function, span.start, span.end});
    if (function) {
      for (const Span& returned :
           policy_.returned_functions(module, *function)) {
        scopes.push_back({returned, returned.start, returned.end});
      }
    }
  }

  // The calls of `scopes` (in `module`), followed.
  void trace_scopes(const TracedModule& module,
                    const std::vector<CallScope>& scopes, TraceSteps& out) {
    out.reaches = true;
    std::vector<SelectedCall> calls;
    for (const CallSite* call :
         calls_within_scopes(calls_in_range(*module.calls, scopes), scopes)) {
      std::optional<std::string_view> alias;
      if (!call->callee.empty()) {
        alias =
            lookup_scoped_binding(*module.aliases, call->callee.front(), *call);
      }
      calls.push_back({call, alias});
    }
    import_pass(module, calls, out);
    helper_pass(module, calls, out);
  }

  // Hands the steps to the route, as reached through `item`.
  void replay(const TraceItem& item, const TraceSteps& steps) {
    if (steps.reaches)
      reached_.push_back({item.module->path, item.module->display_path});
    for (const TraceStep& step : steps.steps) {
      std::visit(Overloaded{
                     [&](const Dependency& dependency) { add(dependency); },
                     [&](const Diagnostic& diagnostic) { add(diagnostic); },
                     [&](const RelationStep& relation) {
                       add_relation(relation.dependency_id, relation.confidence,
                                    item.evidence, relation.last);
                     },
                     [&](const HopStep& hop) {
                       if (!has_room()) return;
                       push(item, hop.hop,
                            hop.module ? policy_.find_module(*hop.module)
                                       : std::nullopt,
                            hop.symbol);
                     },
                 },
                 step);
    }
  }

  // The scopes of an item traced for this route alone: the route's own
  // item (its handlers or their forwards, its inline handlers, or the top
  // level of its file) and, for a route without handlers, every item.
  std::vector<CallScope> collect_scopes(const TraceItem& item,
                                        const TracedModule& module,
                                        TraceSteps& out) {
    std::vector<CallScope> scopes;
    const bool own = item.evidence == nullptr;  // the route's own item
    const std::span<const std::string> symbols =
        own ? std::span<const std::string>(route_.handler_symbols)
            : std::span<const std::string>(&item.symbol, 1);
    for (const std::string& symbol : symbols) {
      if (!visited_.emplace(module.path, symbol).second) continue;
      if (std::optional<Span> span = policy_.body_span(module, symbol)) {
        add_scopes(module, *span, scopes);
      } else {
        forward(module, symbol, out);
      }
    }
    const std::span<const std::string> inline_handlers =
        own ? std::span<const std::string>(route_.inline_handlers)
            : std::span<const std::string>();
    for (size_t i = 0; i < inline_handlers.size(); ++i) {
      const std::string& text = inline_handlers[i];
      if (!visited_.emplace(module.path, policy_.inline_label(i, text))
               .second) {
        continue;
      }
      const size_t at = module.source.find(text);
      if (at == std::string_view::npos) continue;
      const uint64_t start = at;
      const uint64_t end =
          text.size() > std::numeric_limits<uint64_t>::max() - start
              ? std::numeric_limits<uint64_t>::max()
              : start + text.size();
      scopes.push_back(
          {widest_function_inside(*module.function_spans, start, end), start,
           end});
    }
    // A route without handlers traces the top level of its own file.
    if (scopes.empty() && !has_handlers_ && module.path == handler_->path &&
        visited_.emplace(module.path, "<module>").second) {
      scopes.push_back({std::nullopt, 0, module.source.size()});
    }
    return scopes;
  }

  void forward(const TracedModule& module, std::string_view symbol,
               TraceSteps& out) {
    std::optional<ForwardTarget> target = policy_.forward(module, symbol);
    if (!target) return;
    out.reaches = true;
    std::optional<TracedModule> next = policy_.find_module(target->file);
    out.steps.push_back(HopStep{
        Evidence::make(
            EvidenceKind::Import,
            fmt::format("Resolved forwarded symbol {} through {}", symbol,
                        module.display_path),
            SourceLocation{std::string(module.display_path), target->line, 1}),
        next ? next->path : nullptr, std::move(target->symbol)});
  }

  // The member a call binds to `binding` with, or nothing when it does not
  // bind (the outer optional); the inner one is absent for a bare call
  // through a namespace.
  std::optional<std::optional<std::string>> bind(
      const ImportBinding& binding, const SelectedCall& selected) const {
    const CallSite& call = *selected.call;
    if (call.callee.empty()) return std::nullopt;
    if (call.callee.front() == binding.local) {
      if (selected.alias && policy_.alias_shadows(*selected.alias)) {
        return std::nullopt;
      }
      return policy_.direct_member(binding, call);
    }
    if (selected.alias && *selected.alias == binding.local) {
      return std::optional<std::string>(binding.imported);
    }
    return std::nullopt;
  }

  void import_pass(const TracedModule& module,
                   const std::vector<SelectedCall>& calls, TraceSteps& out) {
    if (calls.empty()) return;
    // A call binds only through its first callee segment or its alias:
    // each binding looks up the calls under its local name (in call order)
    // instead of testing every call.
    std::vector<std::pair<std::string_view, size_t>> by_name;
    by_name.reserve(calls.size() * 2);
    for (size_t i = 0; i < calls.size(); ++i) {
      const SelectedCall& selected = calls[i];
      if (selected.call->callee.empty()) continue;
      const std::string_view first = selected.call->callee.front();
      by_name.emplace_back(first, i);
      if (selected.alias && *selected.alias != first)
        by_name.emplace_back(*selected.alias, i);
    }
    std::sort(by_name.begin(), by_name.end());
    for (const ImportRecord& import : *module.imports) {
      std::vector<BoundCall> bound;
      for (const ImportBinding& binding : import.bindings) {
        auto it = std::lower_bound(
            by_name.begin(), by_name.end(), binding.local,
            [](const std::pair<std::string_view, size_t>& entry,
               std::string_view name) { return entry.first < name; });
        for (; it != by_name.end() && it->first == binding.local; ++it) {
          const SelectedCall& selected = calls[it->second];
          if (auto member = bind(binding, selected)) {
            bound.push_back({std::move(*member), selected.call});
          }
        }
      }
      std::stable_sort(bound.begin(), bound.end(),
                       [](const BoundCall& a, const BoundCall& b) {
                         return a.call->offset < b.call->offset;
                       });
      bound.erase(std::unique(bound.begin(), bound.end(),
                              [](const BoundCall& a, const BoundCall& b) {
                                return a.member == b.member &&
                                       a.call->offset == b.call->offset;
                              }),
                  bound.end());
      if (bound.empty()) continue;

      if (const KnownPackage* row = policy_.known_package(import.specifier)) {
        link_package(module, import, *row, bound, out);
      } else if (import.resolved) {
        if (std::optional<TracedModule> target =
                policy_.find_module(*import.resolved)) {
          follow_local(module, import, *target, bound, out);
        }
      }
    }
  }

  void link_package(const TracedModule& module, const ImportRecord& import,
                    const KnownPackage& row,
                    const std::vector<BoundCall>& bound, TraceSteps& out) {
    const std::string id = dependency_id(row.kind, row.name);
    Dependency dependency;
    dependency.id = id;
    dependency.name = std::string(row.name);
    dependency.kind = row.kind;
    dependency.packages = {import.specifier};
    out.steps.push_back(std::move(dependency));
    for (const BoundCall& b : bound) {
      out.steps.push_back(RelationStep{
          id, Confidence::Exact,
          Evidence::make(
              EvidenceKind::Call,
              fmt::format("Resolved {}() call through the {} package",
                          joined_callee(*b.call), import.specifier),
              location_of(module, *b.call))});
    }
  }

  void follow_local(const TracedModule& module, const ImportRecord& import,
                    const TracedModule& target,
                    const std::vector<BoundCall>& bound, TraceSteps& out) {
    for (const BoundCall& b : bound) {
      const std::string callee = joined_callee(*b.call);
      if (std::optional<LocalDependency> local =
              policy_.classify_local(target)) {
        const std::string id = dependency_id(local->kind, local->name);
        Dependency dependency;
        dependency.id = id;
        dependency.name = local->name;
        dependency.kind = local->kind;
        out.steps.push_back(std::move(dependency));
        out.steps.push_back(RelationStep{
            id, Confidence::Inferred,
            Evidence::make(
                EvidenceKind::Heuristic,
                fmt::format("Resolved {}() call to local {} module {}", callee,
                            local->label, target.display_path),
                location_of(module, *b.call))});
      }
      if (!b.member) {
        if (b.call->computed) {
          out.steps.push_back(make_warning(
              "dynamic-dependency-call",
              fmt::format("Could not resolve the computed member called "
                          "through {} in {}",
                          import.specifier, module.display_path),
              location_of(module, *b.call)));
        }
        continue;
      }
      out.steps.push_back(HopStep{
          Evidence::make(EvidenceKind::Call,
                         fmt::format("Resolved {}() call into local module {}",
                                     callee, target.display_path),
                         location_of(module, *b.call)),
          target.path, *b.member});
    }
  }

  void helper_pass(const TracedModule& module,
                   const std::vector<SelectedCall>& calls, TraceSteps& out) {
    if (calls.empty()) return;
    // Every local name an import binds, for the "bound to any binding" test.
    const std::vector<std::string_view>& bound_locals =
        policy_.import_locals(module);
    auto is_bound = [&](std::string_view name) {
      return std::binary_search(bound_locals.begin(), bound_locals.end(), name);
    };
    std::map<std::string, const CallSite*, std::less<>> helpers;  // byte order
    std::set<std::string_view> undefined;
    for (const SelectedCall& selected : calls) {
      const CallSite& call = *selected.call;
      if (call.callee.empty()) continue;
      const std::string_view first = call.callee.front();
      const bool direct =
          is_bound(first) &&
          !(selected.alias && policy_.alias_shadows(*selected.alias));
      // An alias to the call's own first segment binds nothing.
      const bool aliased = selected.alias && *selected.alias != first &&
                           is_bound(*selected.alias);
      if (direct || aliased) continue;
      if (helpers.count(first) != 0 || undefined.count(first) != 0) continue;
      if (policy_.defines_helper(module, first)) {
        helpers.emplace(first, &call);
      } else {
        undefined.insert(first);
      }
    }
    for (const auto& [name, call] : helpers) {
      out.steps.push_back(
          HopStep{Evidence::make(EvidenceKind::Call,
                                 fmt::format("Resolved local helper call {}()",
                                             joined_callee(*call)),
                                 location_of(module, *call)),
                  module.path, name});
    }
  }

  // Whether one more hop may be queued; a hop beyond the budget is dropped
  // (and the route warned about).
  bool has_room() {
    if (queue_.size() < kTraceQueueBudget) return true;
    edge_dropped_ = true;
    return false;
  }

  void push(const TraceItem& from, Evidence hop,
            std::optional<TracedModule> module, std::string symbol) {
    queue_.push_back(TraceItem{
        std::move(module), std::move(symbol),
        std::make_shared<EvidenceLink>(std::move(hop), from.evidence)});
  }

  void add_budget_warning() {
    std::optional<SourceLocation> source;
    if (std::optional<TracedModule> handler =
            policy_.find_module(route_.handler_file)) {
      source = SourceLocation{std::string(handler->display_path), 1, 1};
    }
    add(make_warning(
        std::string(policy_.budget_code()),
        fmt::format("Stopped tracing {} after {} scopes or {} queued edges",
                    route_.endpoint_id, kTraceScopeBudget, kTraceQueueBudget),
        std::move(source)));
  }

  // One match per rule over the reached files; a package match replaces an
  // earlier path match, never an earlier package match.
  void link_configured_rules() {
    struct Kept {
      const DependencyRuleMatch* match;
      std::string_view display_path;
    };
    const ConfiguredRules configured = policy_.configured_rules();
    if (configured.matches == nullptr || configured.rules == nullptr ||
        configured.matches->empty()) {
      return;
    }
    // Each module once, in path order (component by component).
    std::sort(reached_.begin(), reached_.end(),
              [](const Reached& a, const Reached& b) {
                return a.path != b.path && *a.path < *b.path;
              });
    reached_.erase(std::unique(reached_.begin(), reached_.end(),
                               [](const Reached& a, const Reached& b) {
                                 return a.path == b.path;
                               }),
                   reached_.end());
    std::map<size_t, Kept> kept;
    for (const Reached& reached : reached_) {
      auto matches = configured.matches->find(*reached.path);
      if (matches == configured.matches->end()) continue;
      for (const DependencyRuleMatch& match : matches->second) {
        auto [it, inserted] =
            kept.try_emplace(match.rule, Kept{&match, reached.display_path});
        if (!inserted && match.via_package && !it->second.match->via_package) {
          it->second = Kept{&match, reached.display_path};
        }
      }
    }
    const std::vector<DependencyRule>& rules = configured.rules->rules;
    for (const auto& [index, k] : kept) {
      if (index >= rules.size()) continue;
      const DependencyRule* rule = &rules[index];
      const std::string id = dependency_id(rule->kind, rule->name);
      Dependency dependency;
      dependency.id = id;
      dependency.name = rule->name;
      dependency.kind = rule->kind;
      dependency.pinned = rule->pin;
      dependency.packages = rule->packages;
      add(std::move(dependency));
      add_relation(id, Confidence::Inferred, nullptr,
                   Evidence::make(EvidenceKind::Configuration, k.match->detail,
                                  SourceLocation{std::string(k.display_path),
                                                 k.match->line, 1}));
    }
  }

  template <typename Addition>
  void add(Addition addition) {
    record_.additions.emplace_back(std::move(addition));
  }

  // The relation of the route to `dependency_id`, reached through `hops`.
  void add_relation(const std::string& dependency_id, Confidence confidence,
                    EvidenceChain hops, Evidence last) {
    TracedRelation traced;
    traced.relation.endpoint_id = std::string(route_.endpoint_id);
    traced.relation.dependency_id = dependency_id;
    traced.relation.confidence = confidence;
    traced.hops = std::move(hops);
    traced.last = std::move(last);
    add(std::move(traced));
  }

  const CallGraphPolicy& policy_;
  const TracedRoute& route_;
  TraceRecord& record_;
  bool has_handlers_ = false;
  std::optional<TracedModule> handler_;
  std::deque<TraceItem> queue_;
  // (index key, label); the index owns one key per module, so its address
  // stands for the path.
  std::set<std::pair<const fs::path*, std::string>> visited_;
  std::vector<Reached> reached_;  // repeats; sorted when the rules read it
  bool edge_dropped_ = false;
  std::string key_;  // of the last expansion looked up
};

}  // namespace

const KnownPackage* CallGraphPolicy::known_package(
    std::string_view specifier) const {
  auto [it, added] = packages_.try_emplace(specifier, nullptr);
  if (added) it->second = find_known_package(specifier);
  return it->second;
}

const std::vector<std::string_view>& CallGraphPolicy::import_locals(
    const TracedModule& module) const {
  auto [it, added] = import_locals_.try_emplace(module.path);
  if (added) {
    std::vector<std::string_view>& locals = it->second;
    for (const ImportRecord& import : *module.imports) {
      for (const ImportBinding& binding : import.bindings)
        locals.push_back(binding.local);
    }
    std::sort(locals.begin(), locals.end());
  }
  return it->second;
}

std::optional<Span> widest_function_inside(const std::vector<Span>& spans,
                                           uint64_t start, uint64_t end) {
  auto length = [](const Span& s) {
    return s.end < s.start ? uint64_t{0} : s.end - s.start;
  };
  // The spans ascend by start: only those from the first one starting at
  // `start` up to the last one starting by `end` can lie inside, so a file
  // with thousands of functions is not scanned whole for every scope.
  std::optional<Span> best;
  for (auto it = std::lower_bound(spans.begin(), spans.end(), Span{start, 0});
       it != spans.end() && it->start <= end; ++it) {
    if (it->end > end) continue;
    if (!best || length(*it) >= length(*best)) best = *it;
  }
  return best;
}

TraceRecord trace_call_graph(const CallGraphPolicy& policy,
                             const TracedRoute& route) {
  TraceRecord record;
  Walk(policy, route, record).run();
  return record;
}

namespace {

using PreparedAddition = std::variant<ModelBuilder::PreparedDependency,
                                      ModelBuilder::PreparedRelation,
                                      ModelBuilder::PreparedDiagnostic>;

struct RelationKeyHash {
  size_t operator()(
      const std::pair<std::string_view, std::string_view>& key) const {
    const std::hash<std::string_view> hash;
    return hash(key.first) * 31 + hash(key.second);
  }
};

// A route reaches one dependency through many calls: each call adds the
// dependency and the route's relation to it again, with the evidence of
// that call. The repeats are folded into the first addition of their key
// here, on the route's worker, so that the builder's thread, which takes
// the routes one by one, looks each key up once per route. Nothing is
// folded where a record could be dropped (a fault) or a diagnostic could
// fill the builder's list between two additions: the builder then sees the
// additions as they came.
void fold_repeats(std::vector<PreparedAddition>& additions) {
  size_t dependencies = 0;
  size_t relations = 0;
  for (const PreparedAddition& addition : additions) {
    if (std::holds_alternative<ModelBuilder::PreparedDiagnostic>(addition))
      return;
    if (const auto* dependency =
            std::get_if<ModelBuilder::PreparedDependency>(&addition)) {
      if (dependency->fault) return;
      ++dependencies;
    } else {
      if (std::get<ModelBuilder::PreparedRelation>(addition).fault) return;
      ++relations;
    }
  }
  if (dependencies < 2 && relations < 2) return;
  std::unordered_map<std::string_view, size_t> dependency_at;
  std::unordered_map<std::pair<std::string_view, std::string_view>, size_t,
                     RelationKeyHash>
      relation_at;
  dependency_at.reserve(dependencies);
  relation_at.reserve(relations);
  std::vector<bool> folded(additions.size(), false);
  bool any = false;
  for (size_t i = 0; i < additions.size(); ++i) {
    if (auto* dependency =
            std::get_if<ModelBuilder::PreparedDependency>(&additions[i])) {
      const auto [at, added] = dependency_at.emplace(dependency->node.key(), i);
      if (!added)
        folded[i] = ModelBuilder::absorb(
            std::get<ModelBuilder::PreparedDependency>(additions[at->second]),
            *dependency);
    } else {
      auto& relation = std::get<ModelBuilder::PreparedRelation>(additions[i]);
      const auto& key = relation.node.key();
      const auto [at, added] = relation_at.emplace(
          std::pair<std::string_view, std::string_view>(key.first, key.second),
          i);
      if (!added)
        folded[i] = ModelBuilder::absorb(
            std::get<ModelBuilder::PreparedRelation>(additions[at->second]),
            relation);
    }
    any |= folded[i];
  }
  if (!any) return;
  size_t kept = 0;
  for (size_t i = 0; i < additions.size(); ++i) {
    if (folded[i]) continue;
    if (kept != i) additions[kept] = std::move(additions[i]);
    ++kept;
  }
  additions.erase(additions.begin() + static_cast<ptrdiff_t>(kept),
                  additions.end());
}

}  // namespace

PreparedTrace prepare_trace_record(TraceRecord record) {
  PreparedTrace out;
  out.additions.reserve(record.additions.size());
  for (auto& addition : record.additions) {
    if (auto* dependency = std::get_if<Dependency>(&addition)) {
      out.additions.emplace_back(ModelBuilder::prepare(std::move(*dependency)));
    } else if (auto* traced = std::get_if<TracedRelation>(&addition)) {
      traced->relation.evidence =
          chain_then(traced->hops.get(), std::move(traced->last));
      out.additions.emplace_back(
          ModelBuilder::prepare(std::move(traced->relation)));
    } else {
      out.additions.emplace_back(
          ModelBuilder::prepare(std::move(std::get<Diagnostic>(addition))));
    }
  }
  fold_repeats(out.additions);
  return out;
}

void add_trace_record(TraceRecord record, ModelBuilder& builder) {
  PreparedTrace prepared = prepare_trace_record(std::move(record));
  add_trace_record(prepared, builder);
}

void add_trace_record(PreparedTrace& record, ModelBuilder& builder) {
  for (auto& addition : record.additions) {
    if (auto* dependency =
            std::get_if<ModelBuilder::PreparedDependency>(&addition)) {
      builder.add_dependency(*dependency);
    } else if (auto* relation =
                   std::get_if<ModelBuilder::PreparedRelation>(&addition)) {
      builder.add_relation(*relation);
    } else {
      builder.add_diagnostic(
          std::get<ModelBuilder::PreparedDiagnostic>(addition));
    }
  }
}

}  // namespace railvane
