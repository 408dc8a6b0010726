#include "analyzers/fastapi/dependencies.h"

#include <map>
#include <set>
#include <vector>

#include "analyzers/fastapi/call_text.h"
#include "analyzers/text/unicode_regex.h"
#include "core/parallel.h"

namespace railvane {

namespace {

// Security(...) is Depends(...) with scopes.
const FixedRegex kDependsRegex(
    "fastapi_depends_regex",
    R"(\b(?:Depends|Security)\s*\(\s*([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*))",
    PatternFamily::Python);

const FixedRegex kFunctionRegex(
    "fastapi_python_function_regex",
    R"((?m)^([ \t]*)(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()",
    PatternFamily::Python);

std::string_view last_segment(std::string_view text) {
  const size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

}  // namespace

void merge_dependencies(DependencyMap& into, const DependencyMap& from) {
  for (const auto& [name, target] : from) into.emplace(name, target);
}

std::pair<std::string, std::optional<DependencyTarget>> resolve_depends_target(
    const PyModule& module, std::string_view target) {
  const size_t dot = target.find('.');
  const bool dotted = dot != std::string_view::npos;
  const std::string_view head = dotted ? target.substr(0, dot) : target;
  std::string name(last_segment(target));
  for (const ImportRecord& record : module.imports) {
    const ImportBinding* binding = nullptr;
    for (const ImportBinding& b : record.bindings) {
      if (b.local == head) {
        binding = &b;
        break;
      }
    }
    if (binding == nullptr || !record.resolved) continue;
    std::string function = dotted ? name : binding->imported;
    if (function == "*") continue;
    return {name, DependencyTarget{*record.resolved, std::move(function)}};
  }
  if (!dotted) return {name, DependencyTarget{module.path, name}};
  return {name, std::nullopt};
}

DependencyMap depends_targets(const PyModule& module, std::string_view text) {
  std::set<std::string_view> targets;
  for (const RegexMatch& match : kDependsRegex->find_all(text)) {
    targets.insert(match.group(text, 1));
  }
  DependencyMap out;
  // The target that sorts last decides a shared name.
  for (std::string_view target : targets) {
    auto [name, resolved] = resolve_depends_target(module, target);
    out.insert_or_assign(std::move(name), std::move(resolved));
  }
  return out;
}

namespace {

// The dependencies of each function of one module, from its def blocks in
// source order (a name defined twice merges them).
std::map<std::string, DependencyMap> function_dependencies(
    const PyModule& module) {
  std::map<std::string, DependencyMap> out;
  const std::string_view source = module.source;
  // Skips the regex scan of every def for files that declare nothing.
  const bool any = source.find("Depends") != std::string_view::npos ||
                   source.find("Security") != std::string_view::npos;
  if (!any) return out;
  for (const RegexMatch& match : kFunctionRegex->find_all(source)) {
    auto block = def_block_at(source, match.start());
    if (!block) continue;
    DependencyMap found = depends_targets(module, *block);
    if (found.empty()) continue;
    merge_dependencies(out[std::string(match.group(source, 2))], found);
  }
  return out;
}

}  // namespace

FunctionDependencyIndex build_function_dependency_index(
    const PyModuleIndex& index, unsigned threads) {
  std::vector<const std::pair<const std::filesystem::path, PyModule>*> modules;
  modules.reserve(index.modules.size());
  for (const auto& entry : index.modules) modules.push_back(&entry);
  // Each module into its own slot.
  std::vector<std::map<std::string, DependencyMap>> found(modules.size());
  parallel_for(modules.size(), threads, [&](size_t i) {
    found[i] = function_dependencies(modules[i]->second);
  });
  // Modules come in path order and each slot in name order, so every key
  // goes at the end.
  FunctionDependencyIndex out;
  for (size_t i = 0; i < modules.size(); ++i) {
    for (auto& [function, dependencies] : found[i]) {
      out.emplace_hint(out.end(), std::make_pair(modules[i]->first, function),
                       std::move(dependencies));
    }
  }
  return out;
}

}  // namespace railvane
