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
    bool placed = false;  // linked into `modules`
    ModuleMap::node_type module;
    std::optional<Diagnostic> warning;
  };
  using Item = FileFeed<Reading>::Item;

  void read(Item& item);
  void read_syntax(Item& item);
  void place(Item& item);

  const fs::path root;
  const std::shared_ptr<const CompiledDependencyRules> rules;
  const JsIndexOptions options;
  // Its memos are many small blocks made on the workers, freed with the
  // feed: a caller that goes on without waiting for that frees it aside.
  const ModuleResolver resolver;
  ParseGate gate;
  // The modules read so far, each linked in by the thread that read it:
  // the calling thread, which waits for the last parse, then has no module
  // left to link (a microsecond each, most of it cache misses on modules
  // another core made: milliseconds on thousands of files).
  std::mutex placing;
  ModuleMap modules;  // under `placing` until finish()
  // Modules linked before any module wanted its syntax, under `placing`.
  std::vector<JsModule*> unparsed;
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
  place(item);
}

void JsModuleIndexFeed::State::read_syntax(Item& item) {
  read_js_syntax(item.reading.module.mapped(), root, resolver, &gate);
  item.reading.syntax_read = true;
}

void JsModuleIndexFeed::State::place(Item& item) {
  const std::lock_guard<std::mutex> hold(placing);
  // The files are read about in the order handed over, which is the
  // index's order nearly always: the end is the place, found by one
  // comparison.
  const auto at = modules.insert(modules.end(), std::move(item.reading.module));
  // A path read before keeps its first module, and this one its node.
  if (item.reading.module) return;
  item.reading.placed = true;
  if (!item.reading.syntax_read) unparsed.push_back(&at->second);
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
    placed += item->reading.placed;
  }
  // A file handed over but not among `paths` has no place in the index.
  if (s.modules.size() != placed) keep_taken_paths(s.modules, taken);
  index.modules = std::move(s.modules);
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
