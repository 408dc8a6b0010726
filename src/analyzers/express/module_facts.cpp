/*
 * Keeps answers that an Express scan asks for again and again, so that each module or source is
 * read once. ModuleFacts asks the shared table first, when it was given one, and works out what
 * the table lacks in a map of its own. The table fills each slot under a once flag, so threads may
 * share it. ModuleFacts and PathConstants fill plain maps without a lock, so an object of either
 * serves one thread at a time.
 */
#include "analyzers/express/module_facts.h"

#include <algorithm>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/symbols.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane::express {
namespace {

// The value ends at the first ";" or line end, even within a string: `export const API: string =
// "/api";` gives API and `"/api"`, quotes included.
const FixedRegex static_path_constant_regex{
    "valid Express path constant regex",
    R"((?m)\b(?:export\s+)?const\s+([A-Za-z_$][\w$]*)(?:\s*:[^=;\n]+)?\s*=\s*([^;\n]+))",
    PatternFamily::JavaScript};

}  // namespace

bool looks_like_function_source(std::string_view source) {
  if (source.find("=>") != std::string_view::npos) return true;
  if (source.find("function ") != std::string_view::npos) return true;
  // Catches `function(req, res)`, which has no space after the word.
  return trim_white_space(source).substr(0, 8) == "function";
}

SharedBindings::SharedBindings(std::span<const JsModule* const> modules)
    : modules_(modules), slots_(std::make_unique<Slot[]>(modules.size())) {}

const ExpressBindings& SharedBindings::at(size_t i) {
  Slot& slot = slots_[i];
  std::call_once(slot.once, [&] {
    ExpressBindings found = find_express_bindings(*modules_[i]);
    if (!found.empty()) {
      // An empty result leaves the pointer null, and readers then share none_.
      slot.bindings = std::make_unique<const ExpressBindings>(std::move(found));
    }
  });
  return slot.bindings ? *slot.bindings : none_;
}

const ExpressBindings* SharedBindings::find(const JsModule& module) {
  // Looked up by path, as the index orders its modules: a few look-ups per
  // mount need no table built before the scan.
  auto it = std::lower_bound(
      modules_.begin(), modules_.end(), &module,
      [](const JsModule* a, const JsModule* b) { return a->path < b->path; });
  // The pointers are compared too: another object with an equal path counts as not listed.
  if (it == modules_.end() || *it != &module) return nullptr;
  return &at(static_cast<size_t>(it - modules_.begin()));
}

const ExpressBindings& ModuleFacts::bindings(const JsModule& module) {
  if (known_ != nullptr) {
    if (const ExpressBindings* known = known_->find(module)) return *known;
  }
  auto it = bindings_.find(&module);
  if (it == bindings_.end()) {
    // Map nodes stay in place, so references handed out earlier outlast later insertions.
    it = bindings_.emplace(&module, find_express_bindings(module)).first;
  }
  return it->second;
}

bool ModuleFacts::defines_function(const JsModule& module,
                                   std::string_view name) {
  auto key = std::make_pair(&module, std::string(name));
  auto it = functions_.find(key);
  if (it == functions_.end()) {
    const std::optional<std::string> source = js_symbol_source(module, name);
    // A missing symbol is stored as false, so it is not searched for again.
    it = functions_
             .emplace(std::move(key),
                      source && looks_like_function_source(*source))
             .first;
  }
  return it->second;
}

std::optional<std::string_view> PathConstants::value_of(std::string_view name) {
  if (!table_) {
    table_.emplace();
    for (const RegexMatch& m : static_path_constant_regex->find_all(source_)) {
      // The first declaration of a name is the one a lookup finds.
      table_->emplace(std::string(m.group(source_, 1)),
                      trim_white_space(m.group(source_, 2)));
    }
  }
  auto it = table_->find(name);
  if (it == table_->end()) return std::nullopt;
  return it->second;
}

}  // namespace railvane::express
