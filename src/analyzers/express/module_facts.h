#pragma once
// Answers about whole modules that one Express scan asks many times (once
// per use() call or constant lookup), each computed once per scan. Pure
// memoization: the answers are those of the uncached functions.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analyzers/express/bindings.h"

namespace railvane {
struct JsModule;
}  // namespace railvane

namespace railvane::express {

// Whether a definition's source text reads as a function ("=>", or
// "function " anywhere, or "function" at its start).
bool looks_like_function_source(std::string_view source);

// find_express_bindings of many modules, keyed by the index's own modules.
using BindingsTable = std::unordered_map<const JsModule*, ExpressBindings>;

class ModuleFacts {
 public:
  ModuleFacts() = default;
  // Answers bindings() from `known` (which must outlive the facts) for the
  // modules it holds; only read, so facts of many threads may share it.
  explicit ModuleFacts(const BindingsTable& known) : known_(&known) {}

  // find_express_bindings of the module.
  const ExpressBindings& bindings(const JsModule& module);

  // Whether js_symbol_source(module, name) gives a text that reads as a
  // function.
  bool defines_function(const JsModule& module, std::string_view name);

 private:
  const BindingsTable* known_ = nullptr;
  // Keyed by the index's own modules, which outlive the facts: cheaper to
  // compare than their paths.
  std::map<const JsModule*, ExpressBindings> bindings_;
  std::map<std::pair<const JsModule*, std::string>, bool> functions_;
};

// The `const` declarations of one source, read in one sweep on first use.
class PathConstants {
 public:
  explicit PathConstants(std::string_view source) : source_(source) {}

  // The trimmed value of the first `const` declaration of `name`.
  std::optional<std::string_view> value_of(std::string_view name);

 private:
  std::string_view source_;
  std::optional<std::map<std::string, std::string_view, std::less<>>> table_;
};

}  // namespace railvane::express
