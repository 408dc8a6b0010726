#include "analyzers/parsing/parse_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/parallel.h"

namespace railvane {
namespace {

// Sizes in flight never pass the capacity, but for one larger file alone.
TEST(ParseGate, BoundsBytesInFlight) {
  const size_t sizes[] = {40, 70, 10, 100, 250, 30, 60, 5, 90, 20, 300, 45};
  ParseGate gate(100);
  std::atomic<size_t> in_flight{0};
  std::atomic<size_t> most{0};
  std::atomic<int> alone_violations{0};
  parallel_for(std::size(sizes) * 20, 8, [&](size_t i) {
    const size_t bytes = sizes[i % std::size(sizes)];
    const ParseGate::Hold hold(&gate, bytes);
    const size_t weight = std::min<size_t>(bytes, 100);
    const size_t now = in_flight.fetch_add(weight) + weight;
    if (bytes >= 100 && now != weight) ++alone_violations;
    size_t seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    in_flight.fetch_sub(weight);
  });
  EXPECT_LE(most.load(), 100u);
  EXPECT_EQ(alone_violations.load(), 0);
}

// A parse that throws (out of memory, say) gives its bytes back: the other
// workers finish instead of waiting for them.
TEST(ParseGate, HoldReleasesWhenItsParseThrows) {
  ParseGate gate(100);
  EXPECT_THROW(parallel_for(64, 4,
                            [&](size_t i) {
                              const ParseGate::Hold hold(&gate, 100);
                              if (i == 3) throw std::runtime_error("parse");
                            }),
               std::runtime_error);
  // Nothing is held any more: a full-capacity hold goes straight through.
  const ParseGate::Hold after(&gate, 100);
  SUCCEED();
}

TEST(ParseGate, NullGateHoldsNothing) {
  const ParseGate::Hold hold(nullptr, 1u << 30);
  SUCCEED();
}

}  // namespace
}  // namespace railvane
