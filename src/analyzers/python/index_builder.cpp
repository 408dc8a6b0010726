// The Python module index builder: files read, parsed and linked into the
// index on a pool of threads, everything else on the calling thread in input
// order.

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "analyzers/parsing/file_feed.h"
#include "analyzers/python/index.h"
#include "analyzers/python/reader.h"
#include "analyzers/python/resolver.h"
#include "core/diagnostic.h"
#include "core/map_node.h"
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

using ModuleMap = decltype(PyModuleIndex::modules);

}  // namespace

struct PyModuleIndexFeed::State {
  State(const fs::path& given_root,
        std::shared_ptr<const CompiledDependencyRules> dependency_rules,
        const PyIndexOptions& index_options)
      : root(index_root(given_root)),
        rules(std::move(dependency_rules)),
        options(index_options),
        resolver(root, options.listings),
        own_gate(options.max_parse_bytes),
        gate(options.gate != nullptr ? options.gate : &own_gate),
        feed(options.threads, [this](Item& item) {
          read(item);
          index(item);
        }) {}

  // What reading a file gave: the module as a map node made on the worker
  // and linked into `modules` there once parsed, or a warning. A path read
  // twice keeps its second node here.
  struct Reading {
    ModuleMap::node_type module;
    PyModule* placed = nullptr;  // in `modules`
    std::optional<Diagnostic> warning;
  };
  using Item = FileFeed<Reading>::Item;

  void read(Item& item) {
    fs::path path(item.path);
    auto module = read_py_source(root, path);
    item.read = true;
    if (!module) {
      item.reading.warning.emplace(std::move(module).error());
      return;
    }
    item.reading.module =
        make_node<ModuleMap>(std::move(path), std::move(module).value());
  }
  void index(Item& item) {
    if (!item.reading.module) return;
    index_py_source(item.reading.module.mapped(), resolver, gate);
    item.reading.placed = modules.link(item.reading.module);
  }
  static const PyModule& module_of(const Item& item) {
    return item.reading.placed ? *item.reading.placed
                               : item.reading.module.mapped();
  }

  const fs::path root;
  const std::shared_ptr<const CompiledDependencyRules> rules;
  const PyIndexOptions options;
  // Its memos are many small blocks made on the workers, freed with the
  // feed: a caller that goes on without waiting for that frees it aside.
  const PyModuleResolver resolver;
  ParseGate own_gate;
  ParseGate* const gate;
  LinkedModules<ModuleMap> modules;
  // The files still untaken when the walk ends go largest first.
  FileFeed<Reading> feed;  // last: its pool joins before the state above goes
};

PyModuleIndexFeed::PyModuleIndexFeed(
    const fs::path& root, std::shared_ptr<const CompiledDependencyRules> rules,
    const PyIndexOptions& options)
    : state_(std::make_unique<State>(root, std::move(rules), options)) {}

PyModuleIndexFeed::PyModuleIndexFeed(PyModuleIndexFeed&&) noexcept = default;
PyModuleIndexFeed& PyModuleIndexFeed::operator=(PyModuleIndexFeed&&) noexcept =
    default;
PyModuleIndexFeed::~PyModuleIndexFeed() = default;

void PyModuleIndexFeed::add(std::span<const fs::path> paths,
                            std::span<const uint64_t> sizes) {
  state_->feed.add(paths, sizes);
}

PyModuleIndex PyModuleIndexFeed::finish(const std::vector<fs::path>& paths) {
  State& s = *state_;
  s.feed.close(true);

  using Item = State::Item;
  // Paths never handed over are read first, all of them: the texts are
  // kept in the index anyway, so this costs no memory, and their sizes let
  // the largest files be parsed first.
  auto [taken, missing] = s.feed.take_items(paths);
  parallel_for(missing.size(), s.options.threads,
               [&](size_t k) { s.read(*missing[k]); });
  auto source_size = [](const Item* item) {
    return item->reading.module ? item->reading.module.mapped().source.size()
                                : size_t{0};
  };
  std::stable_sort(missing.begin(), missing.end(),
                   [&](const Item* a, const Item* b) {
                     return source_size(a) > source_size(b);
                   });
  parallel_for(missing.size(), s.options.threads,
               [&](size_t k) { s.index(*missing[k]); });
  PyModuleIndex index;
  index.dependency_rules = s.rules;
  size_t placed = 0;
  for (Item* item : taken) {
    if (item->reading.warning) {
      index.diagnostics.push_back(std::move(*item->reading.warning));
      continue;
    }
    if (State::module_of(*item).depth_limited)
      index.diagnostics.push_back(depth_warning(State::module_of(*item)));
    placed += item->reading.placed != nullptr;
  }
  index.modules = s.modules.take(taken, placed);
  s.feed.clear();

  match_dependency_rules(index, '.');

  std::stable_sort(index.diagnostics.begin(), index.diagnostics.end());
  return index;
}

PyModuleIndex build_py_module_index(
    const fs::path& root, const std::vector<fs::path>& paths,
    std::shared_ptr<const CompiledDependencyRules> rules,
    const PyIndexOptions& options) {
  PyModuleIndexFeed feed(root, std::move(rules), options);
  return feed.finish(paths);
}

}  // namespace railvane
