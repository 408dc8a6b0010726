// The JavaScript and TypeScript rules of the call-graph walk: definitions
// from the syntax tree (or the text fallback), forwarding through imports and
// then re-exports, and the special member of default imports.

#include "analyzers/javascript/call_graph.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "analyzers/tracing/call_graph_walk.h"
#include "core/path.h"

namespace railvane {

namespace fs = std::filesystem;

class JsCallGraphTracer::Policy final : public CallGraphPolicy {
 public:
  // Reads through `shared`, or what it makes of its own when none is given.
  Policy(const JsModuleIndex& index, const JsTraceShared* shared)
      : index_(index),
        own_shared_(shared ? nullptr : std::make_unique<JsTraceShared>(index)),
        shared_(shared ? *shared : *own_shared_) {}

  std::optional<TracedModule> find_module(const fs::path& path) const override {
    return find_traced_module(shared_.modules, path);
  }

  std::optional<Span> body_span(const TracedModule& traced,
                                std::string_view symbol) const override {
    const JsModule& module = js(traced);
    if (auto it = module.functions.find(symbol); it != module.functions.end()) {
      return it->second;
    }
    auto [it, added] =
        text_spans_.try_emplace({&module, std::string(symbol)}, std::nullopt);
    if (added) it->second = text_definitions(module).find(symbol);
    return it->second;
  }

  bool defines_helper(const TracedModule& traced,
                      std::string_view name) const override {
    const JsModule& module = js(traced);
    auto [it, added] = helpers_.try_emplace({&module, std::string(name)});
    if (added) {
      it->second =
          module.functions.count(name) > 0
              ? js_symbol_source(module, name).has_value()
              : js_symbol_source(module, name, &text_definitions(module))
                    .has_value();
    }
    return it->second;
  }

  // The first binding of the symbol's head decides when its import resolved
  // to a file; otherwise a re-export of the whole symbol (forward_by_reexport).
  std::optional<ForwardTarget> forward(const TracedModule& traced,
                                       std::string_view symbol) const override {
    const JsModule& module = js(traced);
    const size_t dot = symbol.find('.');
    const std::string_view head = symbol.substr(0, dot);
    const std::string_view tail =
        dot == std::string_view::npos ? symbol : symbol.substr(dot + 1);
    for (const ImportRecord& import : module.imports) {
      for (const ImportBinding& binding : import.bindings) {
        if (binding.local != head) continue;
        if (!import.resolved) return forward_by_reexport(module, symbol);
        return ForwardTarget{
            *import.resolved,
            binding.imported == "*" ? std::string(tail) : binding.imported,
            import.line};
      }
    }
    return forward_by_reexport(module, symbol);
  }

  std::optional<std::string> direct_member(
      const ImportBinding& binding, const CallSite& call) const override {
    const bool bare = call.callee.size() < 2;
    if (binding.imported == "default") {
      return bare ? std::string("default") : std::string(call.callee[1]);
    }
    if (binding.imported == "*") {
      if (bare) return std::nullopt;
      return std::string(call.callee[1]);
    }
    return binding.imported;
  }

  // `const x = require("x")` is recorded as an alias of x to require; it is
  // the import itself, not a shadowing name.
  bool alias_shadows(std::string_view target) const override {
    return target != "require";
  }

  std::string inline_label(size_t position,
                           std::string_view text) const override {
    return fmt::format("<inline:{}:{}>", position, fnv1a_64(text));
  }

  std::string_view budget_code() const override {
    return "javascript-call-graph-budget";
  }

  ConfiguredRules configured_rules() const override {
    return {&index_.rule_matches, index_.dependency_rules.get()};
  }

 private:
  // Read at the first look-up that the syntax tree does not answer, once
  // for every thread.
  const JsTextDefinitions& text_definitions(const JsModule& module) const {
    return shared_.definitions.get(
        module, [](const JsModule& m) { return JsTextDefinitions(m.source); });
  }

  static const JsModule& js(const TracedModule& traced) {
    return *static_cast<const JsModule*>(traced.record);
  }

  // A named re-export of the symbol first; then the first star re-export
  // whose module defines or re-exports the name, else the first star.
  std::optional<ForwardTarget> forward_by_reexport(
      const JsModule& module, std::string_view symbol) const {
    const JsReExport* star = nullptr;
    const JsReExport* defining_star = nullptr;
    for (const JsReExport& reexport : module.reexports) {
      if (reexport.exported == symbol) {
        return ForwardTarget{
            reexport.target,
            reexport.imported == "*" ? std::string(symbol) : reexport.imported,
            reexport.line};
      }
      if (reexport.exported != "*") continue;
      if (star == nullptr) star = &reexport;
      if (defining_star == nullptr && exports_name(reexport.target, symbol)) {
        defining_star = &reexport;
      }
    }
    if (defining_star) star = defining_star;
    if (star == nullptr) return std::nullopt;
    return ForwardTarget{star->target, std::string(symbol), star->line};
  }

  // Whether the module at `path` defines `symbol` or re-exports it by name.
  bool exports_name(const fs::path& path, std::string_view symbol) const {
    const JsModule* target = index_.find(path);
    if (target == nullptr) return false;
    const std::string_view head = symbol.substr(0, symbol.find('.'));
    for (const JsReExport& reexport : target->reexports) {
      if (reexport.exported == head) return true;
    }
    std::optional<TracedModule> traced = find_module(path);
    return traced && body_span(*traced, head).has_value();
  }

  const JsModuleIndex& index_;
  const std::unique_ptr<const JsTraceShared> own_shared_;
  const JsTraceShared& shared_;
  // Text searches of a module for a name, remembered across routes: a file
  // with many routes would otherwise be searched again for each of them.
  using NameKey = std::pair<const JsModule*, std::string>;
  mutable std::map<NameKey, std::optional<Span>> text_spans_;
  mutable std::map<NameKey, bool> helpers_;
};

JsCallGraphTracer::JsCallGraphTracer(const JsModuleIndex& index,
                                     const JsTraceShared* shared)
    : policy_(std::make_unique<Policy>(index, shared)) {}

JsCallGraphTracer::~JsCallGraphTracer() = default;

TraceRecord JsCallGraphTracer::trace(
    std::string_view endpoint_id, const fs::path& handler_file,
    const std::vector<std::string>& handler_symbols,
    const std::vector<std::string>& inline_handlers) {
  return trace_call_graph(
      *policy_, {endpoint_id, handler_file, handler_symbols, inline_handlers});
}

void trace_js_call_graph(const JsModuleIndex& index,
                         std::string_view endpoint_id,
                         const std::filesystem::path& handler_file,
                         const std::vector<std::string>& handler_symbols,
                         const std::vector<std::string>& inline_handlers,
                         ModelBuilder& builder) {
  add_trace_record(
      JsCallGraphTracer(index).trace(endpoint_id, handler_file, handler_symbols,
                                     inline_handlers),
      builder);
}

}  // namespace railvane
