#include "core/lead_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace railvane {
namespace {

// An item within the lead goes at once; one past it waits until the
// consumer has taken a whole multiple of the room that lets it in; a stop
// lets every waiting worker go, refused.
TEST(LeadGate, HoldsWorkersWithinTheLead) {
  LeadGate gate(8, 4);
  EXPECT_TRUE(gate.wait_for_room(0));
  EXPECT_TRUE(gate.wait_for_room(7));

  std::atomic<bool> passed{false};
  std::thread worker([&] {
    // Item 9 needs items [0, 2) taken; the room rounds that up to 4.
    EXPECT_TRUE(gate.wait_for_room(9));
    passed.store(true);
  });
  gate.taken(1);
  gate.taken(2);
  gate.taken(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(passed.load());
  gate.taken(4);
  worker.join();
  EXPECT_TRUE(passed.load());

  std::thread held([&] { EXPECT_FALSE(gate.wait_for_room(100)); });
  gate.stop();
  held.join();
  EXPECT_FALSE(gate.wait_for_room(0));
}

}  // namespace
}  // namespace railvane
