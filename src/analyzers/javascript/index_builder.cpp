// The module index builder: files read and parsed on a pool of threads,
// everything else on the calling thread in input order.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/reader.h"
#include "analyzers/javascript/resolver.h"
#include "analyzers/parsing/parse.h"
#include "core/map_node.h"
#include "core/parallel.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

using ModuleMap = decltype(JsModuleIndex::modules);

fs::path canonical_or_given(const fs::path& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  return ec ? root : canonical;
}

}  // namespace

struct JsModuleIndexFeed::State {
  State(const fs::path& given_root,
        std::shared_ptr<const CompiledDependencyRules> dependency_rules,
        const JsIndexOptions& index_options)
      : root(canonical_or_given(given_root)),
        rules(std::move(dependency_rules)),
        options(index_options),
        resolver(root, options.listings),
        gate(options.max_parse_bytes),
        reading_syntax(options.syntax_wanted == nullptr) {}

  // A file handed over, and what reading it gave once a worker is done:
  // the module as a map node made on the worker, so that the index takes it
  // without copying or allocating on the calling thread, or a warning.
  struct Item {
    std::string path;
    bool read = false;
    bool syntax_read = false;
    ModuleMap::node_type module;
    std::optional<Diagnostic> warning;
  };

  void read(Item& item);
  void read_syntax(Item& item);
  void start_pool();
  void work();
  void stop(bool drop_rest);
  std::vector<Item*> take_items(const std::vector<fs::path>& paths);

  const fs::path root;
  const std::shared_ptr<const CompiledDependencyRules> rules;
  const JsIndexOptions options;
  // Its memos are many small blocks made on the workers, freed with the
  // feed: a caller that goes on without waiting for that frees it aside.
  const ModuleResolver resolver;
  ParseGate gate;
  bool no_pool = false;  // no thread to be had: finish() reads everything
  // Whether the modules read from now on are parsed: from the start unless
  // the options ask for a module that wants it first.
  std::atomic<bool> reading_syntax;

  std::mutex lock;                // guards the members below
  std::condition_variable added;  // an item was added, or the feed closed
  std::condition_variable taken;  // a worker took the last item, or failed
  std::deque<Item> items;         // an item's address stays while it grows
  // The first item no worker has taken. The workers take them in the order
  // handed over, which is the walk's: files of one directory, and mostly of
  // one grammar, follow each other, and a parse finds the grammar's tables
  // still in the cache. Taken largest first, from all over the tree, the
  // parses of a Next.js application cost 8 % more on one core.
  size_t untaken = 0;
  bool closed = false;    // no more items
  bool dropping = false;  // items not taken are left unread
  std::exception_ptr failure;

  std::jthread pool;  // last: joins before the state above goes
};

void JsModuleIndexFeed::State::start_pool() {
  const size_t threads = std::max<size_t>(
      1, options.threads == 0 ? available_cores() : options.threads);
  try {
    pool = std::jthread([this, threads] {
      try {
        parallel_for(threads, threads, [this](size_t) { work(); });
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        if (!failure) failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    no_pool = true;
  }
}

void JsModuleIndexFeed::State::read(Item& item) {
  const fs::path path(item.path);
  auto result = read_js_text(root, path);
  item.read = true;
  if (!result) {
    item.warning.emplace(std::move(result).error());
    return;
  }
  item.module = make_node<ModuleMap>(path, std::move(result).value());
  if (!reading_syntax.load(std::memory_order_relaxed) &&
      options.syntax_wanted(item.module.mapped())) {
    reading_syntax.store(true, std::memory_order_relaxed);
  }
  if (reading_syntax.load(std::memory_order_relaxed)) read_syntax(item);
}

void JsModuleIndexFeed::State::read_syntax(Item& item) {
  read_js_syntax(item.module.mapped(), root, resolver, &gate);
  item.syntax_read = true;
}

// Reads items, in the order handed over, until the feed closes and none is
// left. Each item is written by the one worker that took it.
void JsModuleIndexFeed::State::work() {
  try {
    for (;;) {
      Item* item = nullptr;
      bool last = false;
      {
        std::unique_lock<std::mutex> hold(lock);
        added.wait(
            hold, [&] { return dropping || closed || untaken < items.size(); });
        if (dropping || untaken == items.size()) break;
        item = &items[untaken++];
        last = untaken == items.size();
      }
      if (last) taken.notify_all();
      read(*item);
    }
    // Nothing is left to parse here: the pages this worker's parses keep
    // warm go back now, not when the last worker ends. A tree of a large
    // bundle parsed last, while the others kept theirs, set juice-shop's
    // peak 14 MB higher.
    release_parser_memory();
  } catch (...) {
    // The first failure (out of memory, say) stops the others and is
    // thrown again by finish().
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!failure) failure = std::current_exception();
      dropping = true;
    }
    added.notify_all();
    taken.notify_all();
  }
}

void JsModuleIndexFeed::State::stop(bool drop_rest) {
  {
    std::lock_guard<std::mutex> hold(lock);
    closed = true;
    dropping = dropping || drop_rest;
  }
  added.notify_all();
  if (pool.joinable()) pool.join();
}

// Each path's item, or null. The items come in walk order, which is the
// sorted order nearly always: they are matched in step, and through a table
// only past the first difference.
std::vector<JsModuleIndexFeed::State::Item*>
JsModuleIndexFeed::State::take_items(const std::vector<fs::path>& paths) {
  std::vector<Item*> found(paths.size(), nullptr);
  size_t k = 0;
  bool in_step = true;
  std::unordered_map<std::string_view, size_t> rest;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& wanted = paths[i].native();
    if (in_step && k < items.size() && items[k].path == wanted) {
      found[i] = &items[k++];
      continue;
    }
    if (in_step) {
      in_step = false;
      for (size_t j = k; j < items.size(); ++j) rest.emplace(items[j].path, j);
    }
    auto it = rest.find(wanted);
    if (it == rest.end()) continue;
    found[i] = &items[it->second];
    rest.erase(it);
  }
  return found;
}

JsModuleIndexFeed::JsModuleIndexFeed(
    const fs::path& root, std::shared_ptr<const CompiledDependencyRules> rules,
    const JsIndexOptions& options)
    : state_(std::make_unique<State>(root, std::move(rules), options)) {}

JsModuleIndexFeed::JsModuleIndexFeed(JsModuleIndexFeed&&) noexcept = default;
JsModuleIndexFeed& JsModuleIndexFeed::operator=(JsModuleIndexFeed&&) noexcept =
    default;

JsModuleIndexFeed::~JsModuleIndexFeed() {
  if (state_) state_->stop(true);
}

void JsModuleIndexFeed::add(std::span<const fs::path> paths) {
  State& s = *state_;
  if (paths.empty() || s.no_pool) return;
  if (!s.pool.joinable()) {
    s.start_pool();
    if (s.no_pool) return;
  }
  {
    std::lock_guard<std::mutex> hold(s.lock);
    for (const fs::path& path : paths)
      s.items.emplace_back().path = path.native();
  }
  s.added.notify_all();
}

void JsModuleIndexFeed::wait_until_taken() {
  State& s = *state_;
  std::unique_lock<std::mutex> hold(s.lock);
  s.taken.wait(hold, [&] { return s.dropping || s.untaken == s.items.size(); });
}

ParseGate& JsModuleIndexFeed::parse_gate() {
  return state_->gate;
}

JsModuleIndex JsModuleIndexFeed::finish(const std::vector<fs::path>& paths) {
  State& s = *state_;
  s.stop(false);
  if (s.failure) std::rethrow_exception(s.failure);

  // Paths never handed over are read now; their items go at the end, where
  // the deque keeps every earlier item in place.
  using Item = State::Item;
  std::vector<Item*> taken = s.take_items(paths);
  std::vector<Item*> missing;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (taken[i] != nullptr && taken[i]->read) continue;
    if (taken[i] == nullptr) {
      s.items.emplace_back().path = paths[i].native();
      taken[i] = &s.items.back();
    }
    missing.push_back(taken[i]);
  }
  parallel_for(missing.size(), s.options.threads,
               [&](size_t k) { s.read(*missing[k]); });
  // Modules read before one wanted their syntax get it now.
  if (s.reading_syntax.load()) {
    std::vector<Item*> unparsed;
    for (Item* item : taken) {
      if (!item->warning && !item->syntax_read) unparsed.push_back(item);
    }
    parallel_for(unparsed.size(), s.options.threads,
                 [&](size_t k) { s.read_syntax(*unparsed[k]); });
  }

  JsModuleIndex index;
  index.dependency_rules = s.rules;
  for (Item* item : taken) {
    if (item->warning) {
      index.diagnostics.push_back(std::move(*item->warning));
      continue;
    }
    // The walk hands the paths over sorted: the end is nearly always the
    // place, and the hint spares a search of path comparisons per module.
    index.modules.insert(index.modules.end(), std::move(item->module));
  }
  s.items.clear();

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
