// The module index builder: files read, parsed and linked into the index on
// a pool of threads, everything else on the calling thread in input order.

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/reader.h"
#include "analyzers/javascript/resolver.h"
#include "analyzers/parsing/file_feed.h"
#include "analyzers/parsing/parse.h"
#include "core/map_node.h"
#include "core/parallel.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

using ModuleMap = decltype(JsModuleIndex::modules);

}  // namespace

struct JsModuleIndexFeed::State {
  State(const fs::path& given_root,
        std::shared_ptr<const CompiledDependencyRules> dependency_rules,
        const JsIndexOptions& index_options)
      : root(index_root(given_root)),
        rules(std::move(dependency_rules)),
        options(index_options),
        resolver(root, options.listings),
        gate(options.max_parse_bytes),
        reading_syntax(options.syntax_wanted == nullptr),
        feed(options.threads, [this](Item& item) { read(item); }) {}

  // What reading a file gave: the module as a map node made on the worker
  // and linked into `modules` there, or a warning. A path read twice keeps
  // its second node here.
  struct Reading {
    bool syntax_read = false;
    JsModule* placed = nullptr;  // in `modules`
    ModuleMap::node_type module;
    std::optional<Diagnostic> warning;
  };
  using Item = FileFeed<Reading>::Item;

  void read(Item& item);
  void read_syntax(Item& item);

  const fs::path root;
  const std::shared_ptr<const CompiledDependencyRules> rules;
  const JsIndexOptions options;
  // Its memos are many small blocks made on the workers, freed with the
  // feed: a caller that goes on without waiting for that frees it aside.
  const ModuleResolver resolver;
  ParseGate gate;
  LinkedModules<ModuleMap> modules;
  // Modules linked before any module wanted its syntax.
  std::mutex unparsed_lock;
  std::vector<JsModule*> unparsed;  // under `unparsed_lock`
  // Whether the modules read from now on are parsed: from the start unless
  // the options ask for a module that wants it first.
  std::atomic<bool> reading_syntax;
  // Taken in the order handed over, not largest first: taken from all over
  // the tree, the parses of a Next.js application cost 8 % more on one core.
  FileFeed<Reading> feed;  // last: its pool joins before the state above goes
};

void JsModuleIndexFeed::State::read(Item& item) {
  const fs::path path(item.path);
  auto result = read_js_text(root, path);
  item.read = true;
  if (!result) {
    item.reading.warning.emplace(std::move(result).error());
    return;
  }
  item.reading.module = make_node<ModuleMap>(path, std::move(result).value());
  if (!reading_syntax.load(std::memory_order_relaxed) &&
      options.syntax_wanted(item.reading.module.mapped())) {
    reading_syntax.store(true, std::memory_order_relaxed);
  }
  if (reading_syntax.load(std::memory_order_relaxed)) read_syntax(item);
  item.reading.placed = modules.link(item.reading.module);
  if (item.reading.placed && !item.reading.syntax_read) {
    const std::lock_guard<std::mutex> hold(unparsed_lock);
    unparsed.push_back(item.reading.placed);
  }
}

void JsModuleIndexFeed::State::read_syntax(Item& item) {
  read_js_syntax(item.reading.module.mapped(), root, resolver, &gate);
  item.reading.syntax_read = true;
}

JsModuleIndexFeed::JsModuleIndexFeed(
    const fs::path& root, std::shared_ptr<const CompiledDependencyRules> rules,
    const JsIndexOptions& options)
    : state_(std::make_unique<State>(root, std::move(rules), options)) {}

JsModuleIndexFeed::JsModuleIndexFeed(JsModuleIndexFeed&&) noexcept = default;
JsModuleIndexFeed& JsModuleIndexFeed::operator=(JsModuleIndexFeed&&) noexcept =
    default;
JsModuleIndexFeed::~JsModuleIndexFeed() = default;

void JsModuleIndexFeed::add(std::span<const fs::path> paths) {
  state_->feed.add(paths);
}

ParseGate& JsModuleIndexFeed::parse_gate() {
  return state_->gate;
}

JsModuleIndex JsModuleIndexFeed::finish(const std::vector<fs::path>& paths) {
  State& s = *state_;
  s.feed.close(false);

  // Paths never handed over, or never read, are read now.
  using Item = State::Item;
  auto [taken, missing] = s.feed.take_items(paths);
  parallel_for(missing.size(), s.options.threads,
               [&](size_t k) { s.read(*missing[k]); });
  // Modules read before one wanted their syntax get it now.
  if (s.reading_syntax.load()) {
    parallel_for(s.unparsed.size(), s.options.threads, [&](size_t k) {
      read_js_syntax(*s.unparsed[k], s.root, s.resolver, &s.gate);
    });
  }

  JsModuleIndex index;
  index.dependency_rules = s.rules;
  size_t placed = 0;
  for (Item* item : taken) {
    if (item->reading.warning) {
      index.diagnostics.push_back(std::move(*item->reading.warning));
      continue;
    }
    placed += item->reading.placed != nullptr;
  }
  index.modules = s.modules.take(taken, placed);
  s.feed.clear();

  match_dependency_rules(index, '/');

  std::stable_sort(index.diagnostics.begin(), index.diagnostics.end());
  return index;
}

JsModuleIndex build_js_module_index(
    const fs::path& root, const std::vector<fs::path>& paths,
    std::shared_ptr<const CompiledDependencyRules> rules,
    const JsIndexOptions& options) {
  JsModuleIndexFeed feed(root, std::move(rules), options);
  return feed.finish(paths);
}

}  // namespace railvane
