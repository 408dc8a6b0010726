// The Python rules of the call-graph walk: definitions are def blocks found
// by name, a symbol without one is forwarded through the first resolved
// import of its head (modules have no re-exports), and a module import
// binds the member named after it.

#include "analyzers/python/call_graph.h"

#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "analyzers/tracing/call_graph_walk.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

class PyCallGraphPolicy final : public CallGraphPolicy {
 public:
  // Looks modules up in `modules`, or in a table of its own when none is
  // given.
  PyCallGraphPolicy(const PyModuleIndex& index,
                    const ModuleTable<PyModule>* modules)
      : index_(index),
        own_modules_(
            modules ? std::nullopt
                    : std::make_optional<ModuleTable<PyModule>>(index.modules)),
        modules_(modules ? *modules : *own_modules_) {}

  std::optional<TracedModule> find_module(const fs::path& path) const override {
    return find_traced_module(modules_, path);
  }

  // The def block of the first definition of `symbol`, as
  // find_python_def_block finds it.
  std::optional<Span> body_span(const TracedModule& traced,
                                std::string_view symbol) const override {
    const PyModule& module = py(traced);
    auto [defs, scanned] = def_lines_.try_emplace(&module);
    if (scanned) defs->second = python_def_lines(module.source);
    auto line = defs->second.find(symbol);
    if (line == defs->second.end()) return std::nullopt;
    auto block = def_block_at(module.source, line->second);
    if (!block) return std::nullopt;
    const uint64_t start = block->data() - module.source.data();
    return Span{start, start + block->size()};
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
      for (const ImportBinding& binding : import.bindings) {
        if (binding.local != head) continue;
        return ForwardTarget{
            *import.resolved,
            binding.imported == "*" ? std::string(tail) : binding.imported,
            import.line};
      }
    }
    return std::nullopt;
  }

  // `import repo` makes `repo.find()` reach `find`; `from app import repo`
  // makes it reach `repo` itself.
  std::optional<std::string> direct_member(
      const ImportBinding& binding, const CallSite& call) const override {
    if (binding.imported != "*") return binding.imported;
    if (call.callee.size() < 2) return std::nullopt;
    return std::string(call.callee[1]);
  }

  bool alias_shadows(std::string_view /*target*/) const override {
    return true;
  }

  std::string inline_label(size_t position,
                           std::string_view /*text*/) const override {
    return fmt::format("<inline:{}>", position);
  }

  std::string_view budget_code() const override {
    return "python-call-graph-budget";
  }

  ConfiguredRules configured_rules() const override {
    return {&index_.rule_matches, index_.dependency_rules.get()};
  }

 private:
  static const PyModule& py(const TracedModule& traced) {
    return *static_cast<const PyModule*>(traced.record);
  }

  const PyModuleIndex& index_;
  const std::optional<ModuleTable<PyModule>> own_modules_;
  const ModuleTable<PyModule>& modules_;
  // The def lines of each module, found in one pass on first use and kept
  // across routes: searching a file with many routes once per route name
  // would cost the file's length per route.
  mutable std::map<const PyModule*, std::map<std::string, size_t, std::less<>>>
      def_lines_;
};

}  // namespace

std::unique_ptr<CallGraphPolicy> make_py_call_graph_policy(
    const PyModuleIndex& index, const ModuleTable<PyModule>* modules) {
  return std::make_unique<PyCallGraphPolicy>(index, modules);
}

}  // namespace railvane
