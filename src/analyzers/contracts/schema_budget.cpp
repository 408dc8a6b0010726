#include "analyzers/contracts/schema_budget.h"

#include "core/diagnostic.h"

namespace railvane {

bool admit_schema_conversion(SchemaConversionState& state,
                             std::string_view message,
                             const std::optional<SourceLocation>& location) {
  if (state.steps < UINT64_MAX) ++state.steps;
  if (state.steps <= kSchemaMaxSteps &&
      state.schemas.size() + state.shared_schemas.size() <=
          kSchemaMaxSchemas - 1 &&
      state.in_progress.size() <= kSchemaMaxDepth - 1) {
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
