#pragma once
// Holds back workers that run ahead of one consumer taking their items in
// order: item i may begin once the consumer has taken all but `lead` of the
// items before it, which bounds what waits to be taken. The consumer wakes
// the workers it holds back at whole multiples of `room` taken only: a
// wake-up per item costs it more than the items. No lock: the consumer
// never waits here.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace railvane {

class LeadGate {
 public:
  LeadGate(size_t lead, size_t room) : lead_(lead), room_(room) {}

  // Waits until `item` is within the lead; false once the gate is stopped.
  // The epoch is read before the consumer's progress: a wake-up after that
  // read changes it, so none is missed.
  bool wait_for_room(size_t item) {
    if (item >= lead_) {
      const size_t needed = item + 1 - lead_;
      const size_t room_at = (needed + room_ - 1) / room_ * room_;
      for (;;) {
        const uint32_t epoch = epoch_.load();
        if (stopping_.load() || taken_.load() >= room_at) break;
        epoch_.wait(epoch);
      }
    }
    return !stopping_.load();
  }

  // The consumer has taken items [0, count).
  void taken(size_t count) {
    taken_.store(count);
    if (count % room_ == 0) wake();
  }

  // Lets every waiting and later worker go, with false.
  void stop() {
    stopping_.store(true);
    wake();
  }

 private:
  void wake() {
    epoch_.fetch_add(1);
    epoch_.notify_all();
  }

  const size_t lead_;
  const size_t room_;
  std::atomic<size_t> taken_{0};
  std::atomic<uint32_t> epoch_{0};
  std::atomic<bool> stopping_{false};
};

}  // namespace railvane
