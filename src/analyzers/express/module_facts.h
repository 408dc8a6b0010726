#pragma once
// Answers about whole modules that one Express scan asks many times (once
// per use() call or constant lookup), each computed once per scan. Pure
// memoization: the answers are those of the uncached functions.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzers/express/bindings.h"

namespace railvane {
struct JsModule;
}  // namespace railvane

namespace railvane::express {

// Whether a definition's source text reads as a function ("=>", or
// "function " anywhere, or "function" at its start).
bool looks_like_function_source(std::string_view source);

// find_express_bindings of a list of modules, each worked out once, on the
// first thread that asks, and then shared by every thread.
class SharedBindings {
 public:
  // `modules` is sorted by path; it (and the modules) outlive the table.
  explicit SharedBindings(std::span<const JsModule* const> modules);
  SharedBindings(const SharedBindings&) = delete;
  SharedBindings& operator=(const SharedBindings&) = delete;

  // Those of module `i` of the list.
  const ExpressBindings& at(size_t i);
  // Those of `module`; null when it is not in the list.
  const ExpressBindings* find(const JsModule& module);

 private:
  struct Slot {
    std::once_flag once;
    std::unique_ptr<const ExpressBindings> bindings;  // null: binds nothing
  };
  std::span<const JsModule* const> modules_;
  std::unique_ptr<Slot[]> slots_;
  const ExpressBindings none_;
};

class ModuleFacts {
 public:
  ModuleFacts() = default;
  // Answers bindings() from `known` (which must outlive the facts) for the
  // modules it holds; facts of many threads may share it.
  explicit ModuleFacts(SharedBindings& known) : known_(&known) {}

  // find_express_bindings of the module.
  const ExpressBindings& bindings(const JsModule& module);

  // Whether js_symbol_source(module, name) gives a text that reads as a
  // function.
  bool defines_function(const JsModule& module, std::string_view name);

 private:
  SharedBindings* known_ = nullptr;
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
