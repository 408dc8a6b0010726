// The module index builder: files read and parsed on a pool of threads,
// everything else on the calling thread in input order.

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/reader.h"
#include "analyzers/javascript/resolver.h"
#include "analyzers/parsing/parallel.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

using ReadResult = Result<JsModule, Diagnostic>;

std::vector<std::optional<ReadResult>> read_all(
    const fs::path& root, const std::vector<fs::path>& paths,
    const ModuleResolver& resolver, const JsIndexOptions& options) {
  std::vector<std::optional<ReadResult>> results(paths.size());
  ParseGate gate(options.max_parse_bytes);
  parallel_for(paths.size(), options.threads, [&](size_t i) {
    results[i].emplace(read_js_module(root, paths[i], resolver, &gate));
  });
  return results;
}

}  // namespace

JsModuleIndex build_js_module_index(
    const fs::path& root, const std::vector<fs::path>& paths,
    std::shared_ptr<const CompiledDependencyRules> rules,
    const JsIndexOptions& options) {
  JsModuleIndex index;
  index.dependency_rules = std::move(rules);

  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) canonical_root = root;
  const ModuleResolver resolver(canonical_root);

  for (auto& result : read_all(canonical_root, paths, resolver, options)) {
    if (!result->has_value()) {
      index.diagnostics.push_back(std::move(*result).error());
      continue;
    }
    JsModule module = std::move(*result).value();
    fs::path key = module.path;
    // The walk hands the paths over sorted: the end is nearly always the
    // place, and the hint spares a search of path comparisons per module.
    index.modules.insert_or_assign(index.modules.end(), std::move(key),
                                   std::move(module));
  }

  match_dependency_rules(index, '/');

  std::stable_sort(index.diagnostics.begin(), index.diagnostics.end());
  return index;
}

}  // namespace railvane
