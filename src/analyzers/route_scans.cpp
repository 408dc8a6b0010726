#include "analyzers/route_scans.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "analyzers/registry.h"
#include "core/parallel.h"

namespace railvane {
namespace {

// The items of one step of the pool still running, and whether any failed.
// The pool hands items out in order, so a later item that waits here waits
// only for items already begun, which never wait for it.
class StepCount {
 public:
  explicit StepCount(size_t items) : left_(items) {}

  // Counts an item as finished when it goes, however it ends.
  class Item {
   public:
    explicit Item(StepCount& step) : step_(step) {}
    ~Item() {
      if (std::uncaught_exceptions() > exceptions_) step_.failed_.store(true);
      if (step_.left_.fetch_sub(1) == 1) step_.left_.notify_all();
    }
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

   private:
    StepCount& step_;
    const int exceptions_ = std::uncaught_exceptions();
  };

  // Waits for every item; false when one of them failed.
  bool wait() const {
    for (size_t left = left_.load(); left != 0; left = left_.load()) {
      left_.wait(left);
    }
    return !failed_.load();
  }

 private:
  std::atomic<size_t> left_;
  std::atomic<bool> failed_{false};
};

std::atomic<ModulesListedHook> modules_listed_hook{nullptr};

// The index's modules in path order, listed by the pool's first item while
// the items after it read the modules listed so far: the walk of the
// index's map is a cache miss or two per module, a millisecond or more
// before the first module could be read if it came first.
class ModuleListing {
 public:
  explicit ModuleListing(const JsModuleIndex& index)
      : index_(index), list_(index.modules.size()) {}

  // The list, in full once wait(size()) has returned.
  std::span<const JsModule* const> list() const { return list_; }

  // Lists every module; never fails. The index is not read once the last
  // module is listed: the scans may then end, and the run move the index
  // on, while this item still ends (a step of the map's iterator past its
  // last node then read the moved map's header).
  void run() {
    const size_t count = list_.size();
    auto entry = index_.modules.begin();
    for (size_t listed = 0; listed < count;) {
      list_[listed] = &entry->second;
      if (++listed < count) ++entry;
      listed_.store(listed, std::memory_order_release);
      if (listed == count) {
        if (const ModulesListedHook hook = modules_listed_hook.load()) hook();
      }
      if (listed % kWakeEvery == 0) listed_.notify_all();
    }
    listed_.notify_all();
  }

  // Waits until the first `count` modules are listed.
  void wait(size_t count) const {
    for (size_t listed = listed_.load(std::memory_order_acquire);
         listed < count; listed = listed_.load(std::memory_order_acquire)) {
      listed_.wait(listed, std::memory_order_acquire);
    }
  }

 private:
  // Waiting items are woken at every so many modules, not at each.
  static constexpr size_t kWakeEvery = 64;

  const JsModuleIndex& index_;
  std::vector<const JsModule*> list_;
  std::atomic<size_t> listed_{0};
};

// One run of the scans on one pool. The scans are handed over as soon as
// the last of them is made, while the pool's threads still end.
class ScanRun {
 public:
  ScanRun(const std::set<Framework>& frameworks, const JsModuleIndex& js_index,
          const PyModuleIndex& py_index, unsigned threads,
          std::function<void()> alongside)
      : indexes_{js_index, py_index},
        threads_(threads),
        alongside_(std::move(alongside)) {
    for (const FrameworkAnalyzer& analyzer : framework_analyzers()) {
      if (!frameworks.count(analyzer.framework)) continue;
      Scan& scan = scans_.emplace_back();
      scan.analyzer = &analyzer;
      scan.language = framework_names(analyzer.framework).language;
      if (analyzer.module_scan != nullptr && !listing_)
        listing_.emplace(js_index);
    }
    const std::span<const JsModule* const> modules =
        listing_ ? listing_->list() : std::span<const JsModule* const>();
    n_ = modules.size();
    // The items, in the order the pool hands them out: the listing of the
    // modules; the caller's work; each index scan; per module scan, in
    // table order, its second pass of each module, largest first; each
    // module for the first pass of every module scan, once listed; then
    // the end of each module scan. A second pass reads what first passes
    // find through memos that make it on demand: begun first, the longest
    // of them (a server file of hundreds of routes) runs beside the first
    // passes instead of after them all.
    size_t item = listing_ ? 1 : 0;
    alongside_item_ = item;
    if (alongside_) ++item;
    for (Scan& scan : scans_) {
      if (scan.analyzer->index_scan != nullptr) {
        scan.item = item++;
      } else {
        scan.module_scan = scan.analyzer->module_scan(js_index, modules);
        module_scans_.push_back(&scan);
      }
    }
    for (Scan* scan : module_scans_) {
      if (scan->module_scan->has_second_pass()) {
        scan->second_pass = item;
        item += n_;
        scan->second_read.emplace(n_);
      } else {
        scan->second_read.emplace(0);
      }
    }
    first_module_ = item;
    item += module_scans_.empty() ? 0 : n_;
    first_pass_end_ = item;
    for (Scan* scan : module_scans_) scan->item = item++;
    count_ = item;
    modules_read_.emplace(module_scans_.empty() ? 0 : n_);
    results_left_ = (alongside_ ? 1 : 0) + scans_.size();
    if (results_left_ == 0) made_.set_value({});
  }

  std::future<std::vector<RouteScan>> scans() { return made_.get_future(); }

  // Runs every item; a failure goes to the scans' future.
  void run() {
    try {
      parallel_for(count_, threads_, [this](size_t item) { run_item(item); });
    } catch (...) {
      try {
        made_.set_exception(std::current_exception());
      } catch (const std::future_error&) {
      }
    }
  }

 private:
  struct Scan {
    const FrameworkAnalyzer* analyzer = nullptr;
    Language language{};
    std::unique_ptr<ModuleRouteScan> module_scan;  // null: an index scan
    size_t item = 0;         // the scan's end, or the index scan itself
    size_t second_pass = 0;  // the first item of its second pass, if any
    std::optional<StepCount> second_read;
    RouteScan made;
  };

  void run_item(size_t item) {
    if (listing_ && item == 0) {
      listing_->run();
      return;
    }
    if (alongside_ && item == alongside_item_) {
      alongside_();
      made_one();
      return;
    }
    if (item >= first_module_ && item < first_pass_end_) {
      const StepCount::Item done(*modules_read_);
      const size_t i = item - first_module_;
      listing_->wait(i + 1);
      for (Scan* scan : module_scans_) scan->module_scan->first_pass(i);
      return;
    }
    for (Scan& scan : scans_) {
      if (scan.module_scan && scan.module_scan->has_second_pass() &&
          item >= scan.second_pass && item < scan.second_pass + n_) {
        const StepCount::Item done(*scan.second_read);
        listing_->wait(n_);
        scan.module_scan->second_pass(largest_first(item - scan.second_pass));
        return;
      }
      if (item != scan.item) continue;
      if (scan.module_scan) {
        // A failed item fails the run: its scan is not made.
        if (!modules_read_->wait() || !scan.second_read->wait()) return;
        scan.made = scan.module_scan->finish();
      } else {
        scan.made = scan.analyzer->index_scan(indexes_, threads_);
      }
      for (DiscoveredRoute& route : scan.made.routes)
        route.language = scan.language;
      made_one();
      return;
    }
  }

  // The module of the k-th second pass: the largest texts first, so that
  // the longest passes begin first and none is left running alone at the
  // end. The list is whole by then.
  size_t largest_first(size_t k) {
    std::call_once(order_once_, [this] {
      const std::span<const JsModule* const> modules = listing_->list();
      order_.resize(modules.size());
      std::iota(order_.begin(), order_.end(), size_t{0});
      std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
        return modules[a]->source.size() > modules[b]->source.size();
      });
    });
    return order_[k];
  }

  // The last scan made hands them all over.
  void made_one() {
    if (results_left_.fetch_sub(1) != 1) return;
    std::vector<RouteScan> out;
    out.reserve(scans_.size());
    for (Scan& scan : scans_) out.push_back(std::move(scan.made));
    made_.set_value(std::move(out));
  }

  const ModuleIndexes indexes_;
  const unsigned threads_;
  const std::function<void()> alongside_;
  std::deque<Scan> scans_;           // in table order; never moved
  std::vector<Scan*> module_scans_;  // in table order
  std::optional<ModuleListing> listing_;
  size_t n_ = 0;
  size_t alongside_item_ = 0;
  size_t first_module_ = 0;
  size_t first_pass_end_ = 0;
  size_t count_ = 0;
  std::optional<StepCount> modules_read_;
  std::once_flag order_once_;
  std::vector<size_t> order_;  // see largest_first()
  std::atomic<size_t> results_left_{0};
  std::promise<std::vector<RouteScan>> made_;
};

}  // namespace

std::vector<RouteScan> scan_framework_routes(
    const std::set<Framework>& frameworks, const JsModuleIndex& js_index,
    const PyModuleIndex& py_index, unsigned threads,
    const std::function<void()>& alongside, std::jthread* ending) {
  auto run = std::make_shared<ScanRun>(frameworks, js_index, py_index, threads,
                                       alongside);
  std::future<std::vector<RouteScan>> scans = run->scans();
  std::jthread pool;
  try {
    // The pool's thread frees the run once its workers are gone.
    pool = std::jthread([run] { run->run(); });
    run.reset();
  } catch (const std::system_error&) {
    run->run();
  }
  std::vector<RouteScan> out = scans.get();
  if (ending != nullptr) *ending = std::move(pool);
  return out;
}

void set_modules_listed_hook(ModulesListedHook hook) {
  modules_listed_hook.store(hook);
}

}  // namespace railvane
