/*
 * Tracks which schema ids a route has reached and decides whether another conversion call may run.
 * Every id operation probes one table linearly from the low bits of the hash, and one state byte
 * per id holds both its running and done bits. Entries are never removed, so a probe can stop at
 * the first free slot. The running count that start and finish keep is the nesting depth admission
 * tests, so each start needs its finish.
 */
#include "analyzers/contracts/schema_budget.h"

#include <algorithm>
#include <utility>

#include "core/diagnostic.h"
#include "core/path.h"

namespace railvane {

const ConversionIds::Entry* ConversionIds::find(std::string_view id) const {
  if (entries_.empty()) return nullptr;
  const size_t hash = StableIdHash()(id);
  const size_t mask = entries_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Entry& e = entries_[i];
    if (e.id.data() == nullptr) return nullptr;
    if (e.hash == hash && e.id == id) return &e;
  }
}

ConversionIds::Entry* ConversionIds::find(std::string_view id) {
  return const_cast<Entry*>(std::as_const(*this).find(id));
}

ConversionIds::Entry& ConversionIds::entry(std::string_view id, bool viewed) {
  if (Entry* found = find(id)) return *found;
  // At most half full: the probes stay short.
  if (2 * (used_ + 1) > entries_.size()) {
    // With 64 slots, the 33rd id gives 2 * 33 > 64 and doubles the table. Growth moves entries, so
    // earlier Entry pointers and references dangle.
    std::vector<Entry> old(std::max<size_t>(64, 2 * entries_.size()));
    old.swap(entries_);
    const size_t mask = entries_.size() - 1;
    for (const Entry& e : old) {
      if (e.id.data() == nullptr) continue;
      size_t i = e.hash & mask;
      while (entries_[i].id.data() != nullptr) i = (i + 1) & mask;
      entries_[i] = e;
    }
  }
  const size_t hash = StableIdHash()(id);
  const size_t mask = entries_.size() - 1;
  size_t i = hash & mask;
  while (entries_[i].id.data() != nullptr) i = (i + 1) & mask;
  // A held copy, and an empty id's own text, are never null.
  const std::string_view key =
      viewed && id.data() != nullptr ? id : held_.emplace_back(id);
  // The deque never moves its strings as it grows, so views into it stay valid.
  entries_[i] = Entry{hash, key, 0};
  ++used_;
  return entries_[i];
}

bool ConversionIds::reached(std::string_view id) const {
  const Entry* e = find(id);
  return e != nullptr && e->state != 0;
}

bool ConversionIds::done(std::string_view id) const {
  const Entry* e = find(id);
  return e != nullptr && (e->state & kDone) != 0;
}

void ConversionIds::start(std::string_view id, bool viewed) {
  Entry& e = entry(id, viewed);
  if ((e.state & kRunning) == 0) ++running_;
  e.state |= kRunning;
}

void ConversionIds::finish(std::string_view id, bool done) {
  Entry* e = find(id);
  if (e == nullptr || (e->state & kRunning) == 0) return;
  // An abandoned id keeps its slot with state 0, which reads as not reached.
  e->state &= static_cast<uint8_t>(~kRunning);
  --running_;
  if (done) e->state |= kDone;
}

bool ConversionIds::add_done(std::string_view id) {
  Entry& e = entry(id, false);
  if ((e.state & kDone) != 0) return false;
  e.state |= kDone;
  return true;
}

bool admit_schema_conversion(SchemaConversionState& state,
                             std::string_view message,
                             const std::optional<SourceLocation>& location) {
  if (state.steps < UINT64_MAX) ++state.steps;
  // Step 10000 passes and 10001 is refused; 999 schemas or 63 running ids pass, 1000 or 64 do not.
  // A refusal for depth alone lifts once conversions finish.
  if (state.steps <= kSchemaMaxSteps &&
      state.schemas.size() + state.shared_schemas.size() <=
          kSchemaMaxSchemas - 1 &&
      state.ids.running() <= kSchemaMaxDepth - 1) {
    return true;
  }
  if (!state.budget_reported) {
    state.budget_reported = true;
    state.diagnostics.push_back(
        make_warning("schema-analysis-budget", std::string(message), location));
  }
  return false;
}

}  // namespace railvane
