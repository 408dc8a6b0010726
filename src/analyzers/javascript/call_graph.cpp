// The JavaScript and TypeScript rules of the call-graph walk: definitions
// from the syntax tree (or the text fallback), forwarding through imports and
// then re-exports, and the special member of default imports.

#include "analyzers/javascript/call_graph.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analyzers/dependency_inference/local_deps.h"
#include "analyzers/interface/import_lookup.h"
#include "analyzers/javascript/identifier.h"
#include "analyzers/javascript/symbols.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "core/path.h"
#include "core/text.h"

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
    auto it = text_spans_.find(NameView{&module, symbol});
    if (it == text_spans_.end()) {
      it = text_spans_
               .emplace(NameKey{&module, std::string(symbol)}, std::nullopt)
               .first;
      const JsTextDefinitions& text = text_definitions(module);
      it->second = text.find(symbol);
      // A module-level value such as an exported client instance: the calls
      // that make it are what a call through it reaches.
      if (!it->second) {
        it->second = text.find_value(symbol, module.function_spans);
      }
      // A member of a default value the module makes with a call, such as a
      // Mongoose model: the call that makes it is what the member reaches.
      if (!it->second && !forward(traced, symbol)) {
        it->second = text.find_default_value(module.function_spans);
      }
    }
    return it->second;
  }

  bool defines_helper(const TracedModule& traced,
                      std::string_view name) const override {
    const JsModule& module = js(traced);
    auto it = helpers_.find(NameView{&module, name});
    if (it == helpers_.end()) {
      it = helpers_.emplace(NameKey{&module, std::string(name)}, false).first;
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
    // Each route asks again; a barrel of many star re-exports would be
    // searched through for every one of them.
    auto it = forwards_.find(NameView{&module, symbol});
    if (it == forwards_.end()) {
      it = forwards_
               .emplace(NameKey{&module, std::string(symbol)},
                        find_forward(module, symbol))
               .first;
    }
    return it->second;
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

  // Functions written right after `return` or after the arrow of a concise
  // body, `(fn) => async (req, res) => {...}` (also as the first argument of
  // a call returned there), and those they return in turn, a few levels
  // deep.
  std::vector<Span> returned_functions(const TracedModule& traced,
                                       const Span& function) const override {
    std::vector<Span> out;
    std::vector<Span> outer = {function};
    for (unsigned level = 0; level < kReturnedFunctionDepth && !outer.empty();
         ++level) {
      std::vector<Span> next;
      for (const Span& f : outer) {
        for (const Span& inner : directly_inside(*traced.function_spans, f)) {
          if (is_returned(traced.source, f, inner)) next.push_back(inner);
        }
      }
      out.insert(out.end(), next.begin(), next.end());
      outer = std::move(next);
    }
    return out;
  }

  std::optional<LocalDependency> classify_local(
      const TracedModule& traced) const override {
    return shared_.local_names.get().classify(traced.display_path);
  }

  std::string_view budget_code() const override {
    return "javascript-call-graph-budget";
  }

  ConfiguredRules configured_rules() const override {
    return {&index_.rule_matches, index_.dependency_rules.get()};
  }

  const TraceExpansions& expansions() const override {
    return shared_.expansions;
  }

 private:
  std::optional<ForwardTarget> find_forward(const JsModule& module,
                                            std::string_view symbol) const {
    const size_t dot = symbol.find('.');
    const std::string_view head = symbol.substr(0, dot);
    const std::string_view tail =
        dot == std::string_view::npos ? symbol : symbol.substr(dot + 1);
    const auto bound = first_import_binding(module.imports, head);
    if (!bound || !bound->record->resolved)
      return forward_by_reexport(module, symbol);
    const ImportRecord& import = *bound->record;
    std::string target = bound->binding->imported == "*"
                             ? std::string(tail)
                             : bound->binding->imported;
    // `const ctrl = require("./ctrl")` used as ctrl.x: a CommonJS module
    // offers x itself, not as a member of a default export.
    if (target == "default" && dot != std::string_view::npos &&
        !offers(*import.resolved, "default") &&
        offers(*import.resolved, tail)) {
      target = std::string(tail);
    }
    return ForwardTarget{*import.resolved, std::move(target), import.line};
  }

  // Read at the first look-up that the syntax tree does not answer, once
  // for every thread.
  const JsTextDefinitions& text_definitions(const JsModule& module) const {
    return shared_.definitions.get(
        module, [](const JsModule& m) { return JsTextDefinitions(m.source); });
  }

  static constexpr unsigned kReturnedFunctionDepth = 4;

  // The function spans inside `outer` that no other span inside it holds.
  static std::vector<Span> directly_inside(const std::vector<Span>& spans,
                                           const Span& outer) {
    std::vector<Span> out;
    for (auto it = std::upper_bound(spans.begin(), spans.end(), outer);
         it != spans.end() && it->start < outer.end; ++it) {
      if (it->end > outer.end || *it == outer) continue;
      if (!out.empty() && it->start < out.back().end) continue;
      out.push_back(*it);
    }
    return out;
  }

  static std::string_view trim_end(std::string_view text) {
    while (!text.empty() &&
           is_white_space(static_cast<unsigned char>(text.back()))) {
      text.remove_suffix(1);
    }
    return text;
  }

  // Whether the text before `inner` in `outer` is `return` or the arrow of
  // `outer`'s concise body (an `async` before `inner` included in it), or
  // either of them followed by a call that `inner` is the first argument of:
  // `return withLogging(async (req) => {...})`.
  static bool is_returned(std::string_view source, const Span& outer,
                          const Span& inner) {
    if (inner.start > source.size() || inner.start <= outer.start) {
      return false;
    }
    std::string_view before =
        trim_end(source.substr(outer.start, inner.start - outer.start));
    if (!before.empty() && before.back() == '(') {
      before = trim_end(before.substr(0, before.size() - 1));
      const size_t name_end = before.size();
      while (!before.empty() &&
             (is_ident_char(before.back()) || before.back() == '.')) {
        before.remove_suffix(1);
      }
      if (before.size() == name_end) return false;
      before = trim_end(before);
    }
    if (before.ends_with("=>")) {
      // Only the arrow of `outer` itself: no other arrow lies before it.
      return before.find("=>") == before.size() - 2;
    }
    if (!before.ends_with("return")) return false;
    before.remove_suffix(6);
    return before.empty() || !is_ident_char(before.back());
  }

  static const JsModule& js(const TracedModule& traced) {
    return *static_cast<const JsModule*>(traced.record);
  }

  // A named re-export of the symbol first; then the first star re-export
  // whose module defines or re-exports the name, else the first star.
  std::optional<ForwardTarget> forward_by_reexport(
      const JsModule& module, std::string_view symbol) const {
    if (const StarIndex* index = star_index(module)) {
      const std::string_view head = symbol.substr(0, symbol.find('.'));
      if (head != "default" && is_identifier_text(head)) {
        for (const JsReExport& reexport : module.reexports) {
          if (reexport.exported == symbol) {
            return ForwardTarget{reexport.target,
                                 reexport.imported == "*" ? std::string(symbol)
                                                          : reexport.imported,
                                 reexport.line};
          }
        }
        if (index->stars.empty()) return std::nullopt;
        const JsReExport* star = index->stars.front();
        if (const JsReExport* defining =
                index->first_defining(head, [&](const JsReExport& candidate) {
                  return exports_name(candidate.target, symbol);
                }))
          star = defining;
        return ForwardTarget{star->target, std::string(symbol), star->line};
      }
    }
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

  // Whether the module at `path` defines `symbol` or re-exports it by name;
  // star re-exports are not followed.
  bool offers(const fs::path& path, std::string_view symbol) const {
    std::optional<TracedModule> traced = find_module(path);
    if (!traced) return false;
    if (defines_helper(*traced, symbol)) return true;
    for (const JsReExport& reexport : js(*traced).reexports) {
      if (reexport.exported == symbol) return true;
    }
    return false;
  }

  // The star re-exports of a barrel, with the stars each name may stand
  // behind: those whose module re-exports, defines or may declare it, or
  // makes a default value (which offers every name). A star of none of
  // these is one exports_name() refuses. Through a barrel of hundreds of
  // stars, a name was looked for in each star's module in turn.
  struct StarIndex {
    std::vector<const JsReExport*> stars;  // in the module's order
    std::unordered_map<std::string_view, std::vector<uint32_t>> by_name;
    std::vector<uint32_t> any;  // stars whose module offers every name

    // The first star, in order, that may stand for `name` and `defines`.
    template <class Defines>
    const JsReExport* first_defining(std::string_view name,
                                     Defines&& defines) const {
      static const std::vector<uint32_t> kNone;
      auto found = by_name.find(name);
      const std::vector<uint32_t>& named =
          found == by_name.end() ? kNone : found->second;
      auto a = named.begin();
      auto b = any.begin();
      while (a != named.end() || b != any.end()) {
        uint32_t next = 0;
        if (b == any.end() || (a != named.end() && *a <= *b)) {
          next = *a;
          if (b != any.end() && *b == *a) ++b;
          ++a;
        } else {
          next = *b++;
        }
        if (defines(*stars[next])) return stars[next];
      }
      return nullptr;
    }
  };
  // Barrels with fewer stars are searched star by star.
  static constexpr size_t kIndexedStars = 16;

  const StarIndex* star_index(const JsModule& module) const {
    if (module.reexports.size() < kIndexedStars) return nullptr;
    auto it = star_indexes_.find(&module);
    if (it != star_indexes_.end()) return it->second.get();
    auto index = std::make_unique<StarIndex>();
    for (const JsReExport& reexport : module.reexports) {
      if (reexport.exported != "*") continue;
      const auto at = static_cast<uint32_t>(index->stars.size());
      index->stars.push_back(&reexport);
      const std::optional<TracedModule> traced = find_module(reexport.target);
      if (!traced) continue;  // offers nothing
      const JsModule& target = js(*traced);
      const JsTextDefinitions& text = text_definitions(target);
      if (text.find_default_value(target.function_spans)) {
        index->any.push_back(at);
        continue;
      }
      auto add = [&](std::string_view name) {
        std::vector<uint32_t>& stars = index->by_name[name];
        if (stars.empty() || stars.back() != at) stars.push_back(at);
      };
      for (const JsReExport& inner : target.reexports) add(inner.exported);
      for (const auto& [name, span] : target.functions) add(name.view());
      for (const auto& declarable : text.declarable_names())
        add(declarable.name);
    }
    if (index->stars.size() < kIndexedStars) index.reset();
    return star_indexes_.emplace(&module, std::move(index)).first->second.get();
  }

  static bool is_identifier_text(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
      if (!is_ident_char(c)) return false;
    }
    return true;
  }

  // Whether the module at `path` defines `symbol` or re-exports it by name.
  bool exports_name(const fs::path& path, std::string_view symbol) const {
    // Found by the trace's hashed table of the index's paths: a barrel asks
    // for each of its star re-exports with every name that goes through it.
    std::optional<TracedModule> traced = find_module(path);
    if (!traced) return false;
    const JsModule& module = js(*traced);
    const std::string_view head = symbol.substr(0, symbol.find('.'));
    for (const JsReExport& reexport : module.reexports) {
      if (reexport.exported == head) return true;
    }
    // Most modules asked do not declare the name, which their table of
    // names tells without searching their text.
    if (head != "default" &&
        module.functions.find(head) == module.functions.end()) {
      const JsTextDefinitions& text = text_definitions(module);
      if (!text.may_declare(head) &&
          !text.find_default_value(module.function_spans)) {
        return false;
      }
    }
    return body_span(*traced, head).has_value();
  }

  const JsModuleIndex& index_;
  const std::unique_ptr<const JsTraceShared> own_shared_;
  const JsTraceShared& shared_;
  // Text searches of a module for a name, remembered across routes: a file
  // with many routes would otherwise be searched again for each of them.
  using NameKey = std::pair<const JsModule*, std::string>;
  using NameView = std::pair<const JsModule*, std::string_view>;
  // Orders keys and views alike, so that a look-up makes no string.
  struct NameLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      if (a.first != b.first) return std::less<>()(a.first, b.first);
      return std::string_view(a.second) < std::string_view(b.second);
    }
  };
  mutable std::map<NameKey, std::optional<Span>, NameLess> text_spans_;
  mutable std::map<NameKey, bool, NameLess> helpers_;
  mutable std::map<NameKey, std::optional<ForwardTarget>, NameLess> forwards_;
  // Null for a module with too few stars to index.
  mutable std::unordered_map<const JsModule*, std::unique_ptr<StarIndex>>
      star_indexes_;
};

}  // namespace

std::unique_ptr<CallGraphPolicy> make_js_call_graph_policy(
    const JsModuleIndex& index, const JsTraceShared* shared) {
  return std::make_unique<JsCallGraphPolicy>(index, shared);
}

}  // namespace railvane
