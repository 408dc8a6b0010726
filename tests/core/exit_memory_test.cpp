#include "core/exit_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace railvane {
namespace {

// Records the thread its last owner ends on.
struct Tracked {
  explicit Tracked(std::atomic<std::thread::id>* ended_on) : ended(ended_on) {}
  Tracked(Tracked&& other) noexcept : ended(other.ended) {
    other.ended = nullptr;
  }
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() {
    if (ended != nullptr) ended->store(std::this_thread::get_id());
  }
  std::atomic<std::thread::id>* ended;
};

// A value handed to free_apart is freed on the thread it returns, and is
// gone once that thread is joined.
TEST(FreeApart, FreesOnItsOwnThreadBeforeTheJoin) {
  std::atomic<std::thread::id> ended{};
  std::thread::id freeing;
  {
    std::jthread thread = free_apart(Tracked(&ended));
    ASSERT_TRUE(thread.joinable());
    freeing = thread.get_id();
  }
  EXPECT_EQ(ended.load(), freeing);
  EXPECT_NE(ended.load(), std::this_thread::get_id());
}

}  // namespace
}  // namespace railvane
