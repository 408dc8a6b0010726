#pragma once
// Files handed over while the walk goes on, each read by a worker of a pool
// as soon as one is free: an index is then mostly built when the walk ends,
// not begun. What reading a file gives is the index builder's.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analyzers/parsing/parse.h"
#include "core/parallel.h"

namespace railvane {

// The root an index reads its files under: canonical, or as given when it
// cannot be resolved.
inline std::filesystem::path index_root(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(root, ec);
  return ec ? root : canonical;
}

// The modules of an index, a map by path, each linked in by the worker that
// made it as soon as it is made: the calling thread, which waits for the
// last parse, then has none left to link (a microsecond each, most of it
// cache misses on modules another core made: milliseconds on thousands of
// files).
template <class Map>
class LinkedModules {
 public:
  using Module = typename Map::mapped_type;

  // Links in the module of `node`; null, and the node kept, when its path
  // is held already (a path read twice keeps its first module).
  Module* link(typename Map::node_type& node) {
    const std::lock_guard<std::mutex> hold(lock_);
    // The files are read about in the order handed over, which is the
    // index's order nearly always: the end is the place, found by one
    // comparison.
    const auto at = modules_.insert(modules_.end(), std::move(node));
    return node ? nullptr : &at->second;
  }

  // Once every file is read: the modules of the `taken` items that gave no
  // warning, `linked` of which the items linked themselves. A file handed
  // over but not among the final paths was read and linked all the same.
  template <class Item>
  Map take(const std::vector<Item*>& taken, size_t linked) {
    if (modules_.size() != linked) {
      std::unordered_set<std::string_view> wanted;
      for (const Item* item : taken) {
        if (!item->reading.warning) wanted.insert(item->path);
      }
      std::erase_if(modules_, [&](const auto& entry) {
        return !wanted.count(entry.first.native());
      });
    }
    return std::move(modules_);
  }

 private:
  std::mutex lock_;
  Map modules_;  // under `lock_` until take()
};

template <class Reading>
class FileFeed {
 public:
  // A file handed over, and what reading it gave, written by the one worker
  // that took it (or by the caller, after close()).
  struct Item {
    std::string path;
    uint64_t size = 0;  // as the walk counted it; 0 when not told
    bool read = false;  // set by the reader
    Reading reading;
  };
  using Reader = std::function<void(Item&)>;

  // `threads` 0: one per available core. The pool starts with the first
  // file handed over. With one thread there is no pool, and the caller
  // reads every file after close(): nothing would run beside the walk, and
  // switching between the walk and the parses costs their caches (3 % more
  // processor time on a FastAPI tree of 1,800 files).
  FileFeed(unsigned threads, Reader reader)
      : threads_(
            std::max<size_t>(1, threads == 0 ? available_cores() : threads)),
        reader_(std::move(reader)),
        no_pool_(threads_ < 2) {}
  // Files not yet begun are dropped, and the pool joins.
  ~FileFeed() { stop(true); }
  FileFeed(const FileFeed&) = delete;
  FileFeed& operator=(const FileFeed&) = delete;

  // From one thread at a time, before close(). `sizes` is empty or holds
  // one size per path. The workers take the files in the order handed over:
  // files of one directory, mostly of one grammar, follow each other, and a
  // parse finds the grammar's tables still in the cache.
  void add(std::span<const std::filesystem::path> paths,
           std::span<const uint64_t> sizes = {}) {
    if (paths.empty() || no_pool_) return;
    if (!pool_.joinable()) {
      start_pool();
      if (no_pool_) return;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (size_t i = 0; i < paths.size(); ++i) {
        Item& item = items_.emplace_back();
        item.path = paths[i].native();
        if (i < sizes.size()) item.size = sizes[i];
      }
    }
    added_.notify_all();
  }

  // Closes the feed and joins the pool once every file is read. With
  // `largest_first`, the files no worker has taken yet go by size, largest
  // first: one of thousands of lines, left for last, would keep a single
  // worker busy while the others wait. Rethrows a worker's failure (out of
  // memory, say), which stopped the others.
  void close(bool largest_first) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Only untaken items move: no worker holds one.
      if (largest_first) {
        std::stable_sort(
            items_.begin() + static_cast<ptrdiff_t>(untaken_), items_.end(),
            [](const Item& a, const Item& b) { return a.size > b.size; });
      }
    }
    stop(false);
    if (failure_) std::rethrow_exception(failure_);
  }

  // Each path's item, in the order of `paths`, and those of them no worker
  // read, for the caller to read.
  struct Taken {
    std::vector<Item*> items;
    std::vector<Item*> unread;
  };

  // After close(): a path never handed over gets a new, unread item, and so
  // does one repeated. The items come in walk order, which is the sorted
  // order nearly always: they are matched in step, and through a table only
  // past the first difference.
  Taken take_items(const std::vector<std::filesystem::path>& paths) {
    Taken taken;
    std::vector<Item*>& found = taken.items;
    found.assign(paths.size(), nullptr);
    size_t k = 0;
    bool in_step = true;
    std::unordered_map<std::string_view, size_t> rest;
    const size_t handed = items_.size();
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string& wanted = paths[i].native();
      if (in_step && k < handed && items_[k].path == wanted) {
        found[i] = &items_[k++];
        continue;
      }
      if (in_step) {
        in_step = false;
        for (size_t j = k; j < handed; ++j) rest.emplace(items_[j].path, j);
      }
      auto it = rest.find(wanted);
      if (it != rest.end()) {
        found[i] = &items_[it->second];
        rest.erase(it);
        continue;
      }
      // At the end, where the deque keeps every earlier item in place.
      found[i] = &items_.emplace_back();
      found[i]->path = wanted;
    }
    for (Item* item : found) {
      if (!item->read) taken.unread.push_back(item);
    }
    return taken;
  }

  // Frees every item, after take_items().
  void clear() { items_.clear(); }

 private:
  void start_pool() {
    try {
      pool_ = std::jthread([this] {
        try {
          parallel_for(threads_, threads_, [this](size_t worker) {
            // Each worker keeps to a core of its own (see CorePin): woken
            // where the system put them, they ran on 6.9 of 8 cores on
            // average while the others waited for a core, and the runs
            // took 1-2.5 % longer (real trees, 8 cores, 21 alternating
            // runs, four times).
            const CorePin pin(worker);
            work();
          });
        } catch (...) {
          std::lock_guard<std::mutex> hold(lock_);
          if (!failure_) failure_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      no_pool_ = true;
    }
  }

  // Reads items until the feed closes and none is left.
  void work() {
    try {
      for (;;) {
        Item* item = nullptr;
        {
          std::unique_lock<std::mutex> hold(lock_);
          added_.wait(hold, [&] {
            return dropping_ || closed_ || untaken_ < items_.size();
          });
          if (dropping_ || untaken_ == items_.size()) break;
          item = &items_[untaken_++];
        }
        reader_(*item);
      }
      // Nothing is left to parse here: the pages this worker's parses keep
      // warm go back now, not when the last worker ends. A tree of a large
      // bundle parsed last, while the others kept theirs, set juice-shop's
      // peak 14 MB higher.
      release_parser_memory();
    } catch (...) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (!failure_) failure_ = std::current_exception();
        dropping_ = true;
      }
      added_.notify_all();
    }
  }

  void stop(bool drop_rest) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closed_ = true;
      dropping_ = dropping_ || drop_rest;
    }
    added_.notify_all();
    if (pool_.joinable()) pool_.join();
  }

  const size_t threads_;
  const Reader reader_;
  // One thread, or no thread to be had: the caller reads them all.
  bool no_pool_;

  std::mutex lock_;                // guards the members below
  std::condition_variable added_;  // an item was added, or the feed closed
  std::deque<Item> items_;         // an item's address stays while it grows
  size_t untaken_ = 0;             // the first item no worker has taken
  bool closed_ = false;            // no more items
  bool dropping_ = false;          // items not taken are left unread
  std::exception_ptr failure_;

  std::jthread pool_;  // last: joins before the state above goes
};

}  // namespace railvane
