#include "analyzers/route_scans.h"

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "analyzers/express/express.h"
#include "analyzers/fastapi/fastapi.h"
#include "analyzers/next/next.h"
#include "analyzers/parsing/parallel.h"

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

  // Lists every module; never fails.
  void run() {
    size_t listed = 0;
    for (const auto& entry : index_.modules) {
      list_[listed] = &entry.second;
      listed_.store(++listed, std::memory_order_release);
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
  ScanRun(const std::set<Framework>& frameworks,
          const std::filesystem::path& root, const JsModuleIndex& js_index,
          const PyModuleIndex& py_index, unsigned threads,
          std::function<void()> alongside)
      : root_(root),
        py_index_(py_index),
        threads_(threads),
        alongside_(std::move(alongside)),
        next_(frameworks.count(Framework::Next) != 0),
        express_(frameworks.count(Framework::Express) != 0),
        fastapi_(frameworks.count(Framework::FastApi) != 0) {
    if (next_ || express_) listing_.emplace(js_index);
    const std::span<const JsModule* const> modules =
        listing_ ? listing_->list() : std::span<const JsModule* const>();
    n_ = modules.size();
    if (next_) next_scan_.emplace(js_index, modules);
    if (express_) express_scan_.emplace(js_index, modules);
    // The items, in the order the pool hands them out: the listing of the
    // modules; the caller's work; the FastAPI scan; each module for Next.js
    // and its Express bindings, once listed; the end of the Next.js scan,
    // while each module's Express scan (which reads the bindings of other
    // modules, so comes after all of them) runs; the end of the Express
    // scan.
    alongside_item_ = listing_ ? 1 : 0;
    fastapi_item_ = alongside_item_ + (alongside_ ? 1 : 0);
    first_module_ = fastapi_item_ + (fastapi_ ? 1 : 0);
    next_end_ = first_module_ + n_;
    first_express_ = next_end_ + (next_ ? 1 : 0);
    express_end_ = first_express_ + (express_ ? n_ : 0);
    count_ = express_end_ + (express_ ? 1 : 0);
    modules_read_.emplace(n_);
    express_read_.emplace(express_ ? n_ : 0);
    results_left_ = (alongside_ ? 1 : 0) + (next_ ? 1 : 0) +
                    (express_ ? 1 : 0) + (fastapi_ ? 1 : 0);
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
  void run_item(size_t item) {
    if (listing_ && item == 0) {
      listing_->run();
    } else if (alongside_ && item == alongside_item_) {
      alongside_();
      made_one();
    } else if (fastapi_ && item == fastapi_item_) {
      scans_[2] = scan_fastapi_routes(root_, py_index_, threads_);
      made_one();
    } else if (item < next_end_) {
      const StepCount::Item done(*modules_read_);
      const size_t i = item - first_module_;
      listing_->wait(i + 1);
      if (next_scan_) next_scan_->scan_module(i);
      if (express_scan_) express_scan_->bind_module(i);
    } else if (next_ && item == next_end_) {
      // A failed item fails the run: its scan is not made.
      if (!modules_read_->wait()) return;
      scans_[0] = next_scan_->finish();
      made_one();
    } else if (item < express_end_) {
      const StepCount::Item done(*express_read_);
      listing_->wait(n_);
      express_scan_->scan_module(item - first_express_);
    } else {
      if (!modules_read_->wait() || !express_read_->wait()) return;
      scans_[1] = express_scan_->finish();
      made_one();
    }
  }

  // The last scan made hands them all over.
  void made_one() {
    if (results_left_.fetch_sub(1) != 1) return;
    std::vector<RouteScan> out;
    if (next_) out.push_back(std::move(scans_[0]));
    if (express_) out.push_back(std::move(scans_[1]));
    if (fastapi_) out.push_back(std::move(scans_[2]));
    made_.set_value(std::move(out));
  }

  const std::filesystem::path& root_;
  const PyModuleIndex& py_index_;
  const unsigned threads_;
  const std::function<void()> alongside_;
  const bool next_;
  const bool express_;
  const bool fastapi_;
  std::optional<ModuleListing> listing_;
  size_t n_ = 0;
  std::optional<NextRouteScan> next_scan_;
  std::optional<ExpressRouteScan> express_scan_;
  size_t alongside_item_ = 0;
  size_t fastapi_item_ = 0;
  size_t first_module_ = 0;
  size_t next_end_ = 0;
  size_t first_express_ = 0;
  size_t express_end_ = 0;
  size_t count_ = 0;
  std::optional<StepCount> modules_read_;
  std::optional<StepCount> express_read_;
  RouteScan scans_[3];
  std::atomic<size_t> results_left_{0};
  std::promise<std::vector<RouteScan>> made_;
};

}  // namespace

std::vector<RouteScan> scan_framework_routes(
    const std::set<Framework>& frameworks, const std::filesystem::path& root,
    const JsModuleIndex& js_index, const PyModuleIndex& py_index,
    unsigned threads, const std::function<void()>& alongside,
    std::jthread* ending) {
  auto run = std::make_shared<ScanRun>(frameworks, root, js_index, py_index,
                                       threads, alongside);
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

}  // namespace railvane
