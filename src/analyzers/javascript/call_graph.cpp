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

namespace {

class JsCallGraphPolicy final : public CallGraphPolicy {
 public:
  // Reads through `shared`, or what it makes of its own when none is given.
  JsCallGraphPolicy(const JsModuleIndex& index, const JsTraceShared* shared)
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
  // to a file; otherwise the first re-export of the whole symbol (or a star
  // re-export, which sorts before every name).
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

  static std::optional<ForwardTarget> forward_by_reexport(
      const JsModule& module, std::string_view symbol) {
    for (const JsReExport& reexport : module.reexports) {
      if (reexport.exported != symbol && reexport.exported != "*") continue;
      return ForwardTarget{
          reexport.target,
          reexport.imported == "*" ? std::string(symbol) : reexport.imported,
          reexport.line};
    }
    return std::nullopt;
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

}  // namespace

std::unique_ptr<CallGraphPolicy> make_js_call_graph_policy(
    const JsModuleIndex& index, const JsTraceShared* shared) {
  return std::make_unique<JsCallGraphPolicy>(index, shared);
}

}  // namespace railvane
