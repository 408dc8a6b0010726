// The Python module index builder: files read, then parsed, on a pool of
// threads, everything else on the calling thread in input order.

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "analyzers/python/index.h"
#include "analyzers/python/reader.h"
#include "analyzers/python/resolver.h"
#include "core/diagnostic.h"
#include "core/exit_memory.h"
#include "core/parallel.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

Diagnostic depth_warning(const PyModule& module) {
  return file_warning(
      "python-syntax-depth", module.display_path,
      fmt::format(
          "Stopped traversing deeply nested syntax in {} after {} levels",
          module.display_path, kPySyntaxDepthLimit));
}

}  // namespace

PyModuleIndex build_py_module_index(
    const fs::path& root, const std::vector<fs::path>& paths,
    std::shared_ptr<const CompiledDependencyRules> rules,
    const PyIndexOptions& options) {
  PyModuleIndex index;
  index.dependency_rules = std::move(rules);

  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) canonical_root = root;
  auto resolver = std::make_unique<const PyModuleResolver>(canonical_root,
                                                           options.listings);

  std::vector<std::optional<Result<PyModule, Diagnostic>>> results(
      paths.size());
  parallel_for(paths.size(), options.threads, [&](size_t i) {
    results[i].emplace(read_py_source(canonical_root, paths[i]));
  });
  // The texts are kept in the index anyway, so reading them all first
  // costs no memory, and their sizes let the largest files be parsed
  // first: one left for last would keep a single worker busy while the
  // others wait.
  std::vector<size_t> order;
  order.reserve(results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    if (results[i]->has_value()) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return (*results[a])->source.size() > (*results[b])->source.size();
  });
  ParseGate own_gate(options.max_parse_bytes);
  ParseGate* gate = options.gate != nullptr ? options.gate : &own_gate;
  parallel_for(order.size(), options.threads, [&](size_t k) {
    index_py_source(results[order[k]]->value(), *resolver, gate);
  });
  // The resolver's memos are not read again: freed on a thread of their
  // own while the modules go into the index.
  const std::jthread freeing = free_apart(std::move(resolver));

  for (auto& result : results) {
    if (!result->has_value()) {
      index.diagnostics.push_back(std::move(*result).error());
      continue;
    }
    PyModule module = std::move(*result).value();
    if (module.depth_limited)
      index.diagnostics.push_back(depth_warning(module));
    fs::path key = module.path;
    // The paths come sorted, mostly as the index orders them: each then
    // goes at the end.
    index.modules.insert_or_assign(index.modules.end(), std::move(key),
                                   std::move(module));
  }
  results.clear();

  match_dependency_rules(index, '.');

  std::stable_sort(index.diagnostics.begin(), index.diagnostics.end());
  return index;
}

}  // namespace railvane
