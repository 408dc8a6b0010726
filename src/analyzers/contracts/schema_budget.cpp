#include "analyzers/contracts/schema_budget.h"

#include "core/diagnostic.h"

namespace railvane {

bool ConversionIds::reached(std::string_view id) const {
  auto it = states_.find(id);
  return it != states_.end() && it->second != 0;
}

bool ConversionIds::done(std::string_view id) const {
  auto it = states_.find(id);
  return it != states_.end() && (it->second & kDone) != 0;
}

uint8_t& ConversionIds::state(std::string_view id, bool viewed) {
  auto it = states_.find(id);
  if (it != states_.end()) return it->second;
  const std::string_view key = viewed ? id : held_.emplace_back(id);
  return states_.emplace(key, 0).first->second;
}

void ConversionIds::start(std::string_view id, bool viewed) {
  uint8_t& s = state(id, viewed);
  if ((s & kRunning) == 0) ++running_;
  s |= kRunning;
}

void ConversionIds::finish(std::string_view id, bool done) {
  auto it = states_.find(id);
  if (it == states_.end() || (it->second & kRunning) == 0) return;
  it->second &= static_cast<uint8_t>(~kRunning);
  --running_;
  if (done) it->second |= kDone;
}

bool ConversionIds::add_done(std::string_view id) {
  uint8_t& s = state(id, false);
  if ((s & kDone) != 0) return false;
  s |= kDone;
  return true;
}

bool admit_schema_conversion(SchemaConversionState& state,
                             std::string_view message,
                             const std::optional<SourceLocation>& location) {
  if (state.steps < UINT64_MAX) ++state.steps;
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
