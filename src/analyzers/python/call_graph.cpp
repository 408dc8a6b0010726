// The Python rules of the call-graph walk: definitions are def blocks found
// by name, a symbol without one is forwarded through the first resolved
// import of its head (modules have no re-exports), and a module import
// binds the member named after it.

#include "analyzers/python/call_graph.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analyzers/dependency_inference/local_deps.h"
#include "analyzers/fastapi/dependencies.h"
#include "analyzers/interface/import_lookup.h"
#include "analyzers/python/def_block.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "core/path.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

// Dependencies of dependencies are followed this far per route.
constexpr size_t kDependencyTraceLimit = 64;
// Decorator lines above a handler read for its dependencies.
constexpr size_t kDecoratorLines = 64;

// The decorator lines right above the def line at `def_start`: lines that
// start with "@", and the continuation lines of a decorator split over
// several (indented deeper than the def, or closing a bracket).
std::string_view decorators_above(std::string_view source, size_t def_start) {
  size_t indent = 0;
  while (def_start + indent < source.size() &&
         (source[def_start + indent] == ' ' ||
          source[def_start + indent] == '\t')) {
    ++indent;
  }
  size_t start = def_start;  // of the earliest decorator line found
  size_t next = def_start;   // start of the line below the one read
  for (size_t n = 0; n < kDecoratorLines && next > 0; ++n) {
    const size_t end = next - 1;  // the line feed that ends the line
    const size_t feed =
        end == 0 ? std::string_view::npos : source.rfind('\n', end - 1);
    const size_t line_start = feed == std::string_view::npos ? 0 : feed + 1;
    const std::string_view line = source.substr(line_start, end - line_start);
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '\r') break;  // a blank line
    if (line[i] == '@') {
      start = line_start;
    } else if (!(i > indent || line[i] == ')' || line[i] == ']')) {
      break;
    }
    next = line_start;
  }
  return source.substr(start, def_start - start);
}

class PyCallGraphPolicy final : public CallGraphPolicy {
 public:
  // Looks modules up in `modules`, or in a table of its own when none is
  // given.
  PyCallGraphPolicy(const PyModuleIndex& index, const PyTraceShared* shared)
      : index_(index),
        own_(shared ? nullptr : std::make_unique<const Own>(index)),
        shared_(shared ? *shared : own_->shared),
        modules_(shared_.modules),
        aliases_(index) {}

  std::optional<TracedModule> find_module(const fs::path& path) const override {
    return find_traced_module(modules_, path);
  }

  // The def block of the first definition of `symbol`, as
  // find_python_def_block finds it.
  std::optional<Span> body_span(const TracedModule& traced,
                                std::string_view symbol) const override {
    const PyModule& module = py(traced);
    const PyDefLines& defs = shared_.defs(module);
    auto line = defs.first().find(symbol);
    if (line == defs.first().end()) return std::nullopt;
    return defs.block_at(module.source, line->second);
  }

  bool defines_helper(const TracedModule& traced,
                      std::string_view name) const override {
    return body_span(traced, name).has_value();
  }

  // The first binding of the symbol's head in an import that resolved to a
  // file; a binding in an unresolved import does not stop the search.
  std::optional<ForwardTarget> forward(const TracedModule& traced,
                                       std::string_view symbol) const override {
    const PyModule& module = py(traced);
    const size_t dot = symbol.find('.');
    const std::string_view head = symbol.substr(0, dot);
    const std::string_view tail =
        dot == std::string_view::npos ? symbol : symbol.substr(dot + 1);
    for (const ImportRecord& import : module.imports) {
      if (!import.resolved) continue;
      if (const ImportBinding* binding = find_import_binding(import, head)) {
        return ForwardTarget{
            *import.resolved,
            binding->imported == "*" ? std::string(tail) : binding->imported,
            import.line};
      }
    }
    return std::nullopt;
  }

  // `import repo` makes `repo.find()` reach `find`; `from app import repo`
  // makes it reach `repo` itself; `import a.b.c` (which binds `a`) makes
  // `a.b.c.find()` reach `find`, and no other call through `a`.
  std::optional<std::string> direct_member(
      const ImportBinding& binding, const CallSite& call) const override {
    if (binding.imported != "*") return binding.imported;
    size_t skip = 1;
    if (auto dotted = dotted_module(binding)) {
      skip = dotted->size();
      if (call.callee.size() <= skip) return std::nullopt;
      for (size_t i = 1; i < skip; ++i) {
        if (call.callee[i] != (*dotted)[i]) return std::nullopt;
      }
    }
    if (call.callee.size() <= skip) return std::nullopt;
    return std::string(call.callee[skip]);
  }

  bool alias_shadows(std::string_view /*target*/) const override {
    return true;
  }

  std::string inline_label(size_t position,
                           std::string_view /*text*/) const override {
    return fmt::format("<inline:{}>", position);
  }

  // Named among every module of the index.
  std::optional<LocalDependency> classify_local(
      const TracedModule& traced) const override {
    return shared_.local_names.get().classify(traced.display_path);
  }

  std::string_view budget_code() const override {
    return "python-call-graph-budget";
  }

  ConfiguredRules configured_rules() const override {
    return {&index_.rule_matches, index_.dependency_rules.get()};
  }

  const TraceExpansions& expansions() const override {
    return shared_.expansions;
  }

  // Traces the Depends(...) and Security(...) targets of the route's handler
  // (in its decorator, its parameters and its dependency aliases), and
  // theirs in turn, as handlers of their own: what they reach is the
  // route's, with the dependency named in the evidence. Dependencies that
  // only an alias names are also added as the route's middleware, as those
  // written in place are.
  void trace_dependencies(std::string_view endpoint_id,
                          const fs::path& handler_file,
                          const std::vector<std::string>& handler_symbols,
                          TraceRecord& record) const {
    const PyModule* handler = module_at(handler_file);
    if (handler == nullptr || handler_symbols.empty()) return;
    std::optional<std::string_view> block =
        def_block(*handler, handler_symbols.front());
    if (block) trace_block_dependencies(endpoint_id, *handler, block, record);
  }

  // By the table's hashed paths, as the walk finds modules.
  const PyModule* module_at(const fs::path& path) const {
    const auto* entry = modules_.find(path);
    return entry ? &entry->second : nullptr;
  }

  // The def block at `offset` of `handler_file` when it is not the first
  // definition of `symbol` there: a later handler of a name the module
  // defines again.
  std::optional<std::string_view> later_def(const fs::path& handler_file,
                                            std::string_view symbol,
                                            uint64_t offset) const {
    const PyModule* handler = module_at(handler_file);
    if (handler == nullptr || offset >= handler->source.size()) {
      return std::nullopt;
    }
    std::optional<std::string_view> first = def_block(*handler, symbol);
    if (first && static_cast<uint64_t>(first->data() -
                                       handler->source.data()) == offset) {
      return std::nullopt;
    }
    return text_of(*handler,
                   shared_.defs(*handler).block_at(handler->source, offset));
  }

  void trace_block_dependencies(std::string_view endpoint_id,
                                const PyModule& handler_module,
                                std::optional<std::string_view> block,
                                TraceRecord& record) const {
    const PyModule* handler = &handler_module;
    const size_t def_start = block->data() - handler->source.data();
    DependencyMap direct =
        depends_targets(*handler, decorators_above(handler->source, def_start));
    merge_dependencies(direct, depends_targets(*handler, *block));
    const DependencyMap aliased =
        alias_depends_targets(*handler, *block, aliases_);

    struct Pending {
      std::string name;
      std::optional<DependencyTarget> target;
      bool aliased = false;
    };
    std::deque<Pending> queue;
    for (const auto& [name, target] : direct) {
      queue.push_back({name, target, false});
    }
    for (const auto& [name, target] : aliased) {
      if (direct.count(name) == 0) queue.push_back({name, target, true});
    }
    std::set<std::string> seen;
    const SourceLocation at{handler->display_path, line_of(*handler, def_start),
                            1};
    while (!queue.empty() && seen.size() < kDependencyTraceLimit) {
      Pending next = std::move(queue.front());
      queue.pop_front();
      if (!seen.insert(next.name).second) continue;
      if (next.aliased) add_alias_hint(endpoint_id, next.name, at, record);
      if (!next.target) continue;
      const PyModule* module = module_at(next.target->file);
      if (module == nullptr) continue;
      std::optional<std::string_view> body =
          def_block(*module, next.target->function);
      if (!body) continue;
      DependencyMap further = depends_targets(*module, *body);
      merge_dependencies(further,
                         alias_depends_targets(*module, *body, aliases_));
      for (auto& [name, target] : further) {
        queue.push_back({name, target, next.aliased});
      }
      const std::vector<std::string> symbols = {next.target->function};
      const std::vector<std::string> none;
      TraceRecord traced =
          trace_call_graph(*this, {endpoint_id, module->path, symbols, none});
      const Evidence hop = Evidence::make(
          EvidenceKind::Framework,
          "Traced through the FastAPI dependency " + next.name,
          SourceLocation{module->display_path,
                         line_of(*module, body->data() - module->source.data()),
                         1});
      for (auto& addition : traced.additions) {
        if (auto* relation = std::get_if<TracedRelation>(&addition)) {
          TracedRelation through;
          through.relation.endpoint_id = relation->relation.endpoint_id;
          through.relation.dependency_id = relation->relation.dependency_id;
          through.relation.confidence = relation->relation.confidence;
          through.last = hop;
          record.additions.emplace_back(std::move(through));
        }
        record.additions.push_back(std::move(addition));
      }
    }
  }

 private:
  // What the index's own tracers share when no other is given.
  struct Own {
    explicit Own(const PyModuleIndex& index)
        : modules(index.modules), shared(modules) {}
    ModuleTable<PyModule> modules;
    PyTraceShared shared;
  };

  static std::optional<std::string_view> text_of(
      const PyModule& module, const std::optional<Span>& span) {
    if (!span) return std::nullopt;
    return std::string_view(module.source).substr(span->start, span->width());
  }

  std::optional<std::string_view> def_block(const PyModule& module,
                                            std::string_view symbol) const {
    const PyDefLines& defs = shared_.defs(module);
    auto line = defs.first().find(symbol);
    if (line == defs.first().end()) return std::nullopt;
    return text_of(module, defs.block_at(module.source, line->second));
  }

  // The 1-based line of `offset`, counted once per module and offset.
  uint32_t line_of(const PyModule& module, size_t offset) const {
    auto [entry, fresh] = lines_.try_emplace({&module, offset}, 1);
    if (fresh) {
      const auto feeds = static_cast<uint64_t>(std::count(
          module.source.begin(), module.source.begin() + offset, '\n'));
      entry->second =
          feeds >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(feeds + 1);
    }
    return entry->second;
  }

  static void add_alias_hint(std::string_view endpoint_id,
                             const std::string& name, const SourceLocation& at,
                             TraceRecord& record) {
    Dependency dependency;
    dependency.id = dependency_id(DependencyKind::Middleware, name);
    dependency.name = name;
    dependency.kind = DependencyKind::Middleware;
    TracedRelation relation;
    relation.relation.endpoint_id = std::string(endpoint_id);
    relation.relation.dependency_id = dependency.id;
    relation.relation.confidence = Confidence::Exact;
    relation.last = Evidence::make(
        EvidenceKind::Framework, "FastAPI resolved Depends(" + name + ")", at);
    record.additions.emplace_back(std::move(dependency));
    record.additions.emplace_back(std::move(relation));
  }

  static const PyModule& py(const TracedModule& traced) {
    return *static_cast<const PyModule*>(traced.record);
  }

  // The segments of the module that a plain `import a.b.c` binds to `a`,
  // for a binding of such an import; none for every other binding.
  const std::vector<std::string_view>* dotted_module(
      const ImportBinding& binding) const {
    const PyDottedImports& dotted = shared_.dotted_imports();
    auto it = dotted.find(&binding);
    return it == dotted.end() ? nullptr : &it->second;
  }

  const PyModuleIndex& index_;
  const std::unique_ptr<const Own> own_;
  // The def lines of each module, found in one pass on first use and kept
  // across routes and threads: searching a file with many routes once per
  // route name would cost the file's length per route.
  const PyTraceShared& shared_;
  const ModuleTable<PyModule>& modules_;
  mutable DependencyAliasCache aliases_;
  mutable std::map<std::pair<const PyModule*, size_t>, uint32_t> lines_;
};

}  // namespace

const PyDottedImports& PyTraceShared::dotted_imports() const {
  std::call_once(dotted_once_, [&] {
    for (size_t n = 0; n < modules.size(); ++n) {
      for (const ImportRecord& import : modules.entry(n).second.imports) {
        const std::string_view dotted_name = import.specifier;
        if (import.bindings.size() != 1 || import.bindings[0].imported != "*" ||
            dotted_name.find('.') == std::string_view::npos ||
            dotted_name.substr(0, dotted_name.find('.')) !=
                import.bindings[0].local) {
          continue;
        }
        std::vector<std::string_view> segments;
        for (size_t start = 0; start <= dotted_name.size();) {
          size_t end =
              std::min(dotted_name.find('.', start), dotted_name.size());
          segments.push_back(dotted_name.substr(start, end - start));
          start = end + 1;
        }
        dotted_.emplace(&import.bindings[0], std::move(segments));
      }
    }
  });
  return dotted_;
}

std::unique_ptr<CallGraphPolicy> make_py_call_graph_policy(
    const PyModuleIndex& index, const PyTraceShared* shared) {
  return std::make_unique<PyCallGraphPolicy>(index, shared);
}

TraceRecord trace_py_route(const CallGraphPolicy& policy,
                           const TracedRoute& route,
                           std::optional<uint64_t> handler_offset) {
  const auto& py = static_cast<const PyCallGraphPolicy&>(policy);
  if (handler_offset && route.handler_symbols.size() == 1) {
    // Found by name, the handler would be the first def of that name: the
    // def under the route's own decorator is traced by its text instead.
    if (std::optional<std::string_view> block =
            py.later_def(route.handler_file, route.handler_symbols.front(),
                         *handler_offset)) {
      const std::vector<std::string> none;
      const std::vector<std::string> text = {std::string(*block)};
      TraceRecord record = trace_call_graph(
          policy, {route.endpoint_id, route.handler_file, none, text});
      if (const PyModule* handler = py.module_at(route.handler_file)) {
        py.trace_block_dependencies(route.endpoint_id, *handler, block, record);
      }
      return record;
    }
  }
  TraceRecord record = trace_call_graph(policy, route);
  py.trace_dependencies(route.endpoint_id, route.handler_file,
                        route.handler_symbols, record);
  return record;
}

}  // namespace railvane
