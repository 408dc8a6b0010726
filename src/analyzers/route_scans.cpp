#include "analyzers/route_scans.h"

#include <atomic>
#include <optional>
#include <span>

#include "analyzers/express/express.h"
#include "analyzers/fastapi/fastapi.h"
#include "analyzers/next/next.h"
#include "analyzers/parsing/parallel.h"

namespace railvane {
namespace {

// The items of one step of the pool still running. The pool hands items
// out in order, so a later item that waits here waits only for items
// already begun, which never wait for it.
class StepCount {
 public:
  explicit StepCount(size_t items) : left_(items) {}

  // Counts an item as finished when it goes, however it ends.
  class Item {
   public:
    explicit Item(StepCount& step) : step_(step) {}
    ~Item() {
      if (step_.left_.fetch_sub(1) == 1) step_.left_.notify_all();
    }
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

   private:
    StepCount& step_;
  };

  void wait() const {
    for (size_t left = left_.load(); left != 0; left = left_.load()) {
      left_.wait(left);
    }
  }

 private:
  std::atomic<size_t> left_;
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

}  // namespace

std::vector<RouteScan> scan_framework_routes(
    const std::set<Framework>& frameworks, const std::filesystem::path& root,
    const JsModuleIndex& js_index, const PyModuleIndex& py_index,
    unsigned threads, const std::function<void()>& alongside) {
  const bool next = frameworks.count(Framework::Next) != 0;
  const bool express = frameworks.count(Framework::Express) != 0;
  const bool fastapi = frameworks.count(Framework::FastApi) != 0;

  std::optional<ModuleListing> listing;
  if (next || express) listing.emplace(js_index);
  const std::span<const JsModule* const> modules =
      listing ? listing->list() : std::span<const JsModule* const>();
  const size_t n = modules.size();
  std::optional<NextRouteScan> next_scan;
  if (next) next_scan.emplace(js_index, modules);
  std::optional<ExpressRouteScan> express_scan;
  if (express) express_scan.emplace(js_index, modules);

  // The items, in the order the pool hands them out: the listing of the
  // modules; the caller's work; the FastAPI scan; each module for Next.js
  // and its Express bindings, once listed; the end of the Next.js scan,
  // while each module's Express scan (which reads the bindings of other
  // modules, so comes after all of them) runs; the end of the Express scan.
  const size_t listing_item = 0;
  const size_t alongside_item = listing ? 1 : 0;
  const size_t fastapi_item = alongside_item + (alongside ? 1 : 0);
  const size_t first_module = fastapi_item + (fastapi ? 1 : 0);
  const size_t next_end = first_module + n;
  const size_t first_express = next_end + (next ? 1 : 0);
  const size_t express_end = first_express + (express ? n : 0);
  const size_t count = express_end + (express ? 1 : 0);
  StepCount modules_read(n);
  StepCount express_read(express ? n : 0);
  RouteScan scans[3];
  parallel_for(count, threads, [&](size_t item) {
    if (listing && item == listing_item) {
      listing->run();
    } else if (alongside && item == alongside_item) {
      alongside();
    } else if (fastapi && item == fastapi_item) {
      scans[2] = scan_fastapi_routes(root, py_index, threads);
    } else if (item < next_end) {
      const StepCount::Item done(modules_read);
      const size_t i = item - first_module;
      listing->wait(i + 1);
      if (next_scan) next_scan->scan_module(i);
      if (express_scan) express_scan->bind_module(i);
    } else if (next && item == next_end) {
      modules_read.wait();
      listing->wait(n);
      scans[0] = next_scan->finish();
    } else if (item < express_end) {
      const StepCount::Item done(express_read);
      listing->wait(n);
      express_scan->scan_module(item - first_express);
    } else {
      express_read.wait();
      listing->wait(n);
      scans[1] = express_scan->finish();
    }
  });

  std::vector<RouteScan> out;
  if (next) out.push_back(std::move(scans[0]));
  if (express) out.push_back(std::move(scans[1]));
  if (fastapi) out.push_back(std::move(scans[2]));
  return out;
}

}  // namespace railvane
