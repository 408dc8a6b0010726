#pragma once
// The conversion state and per-route budget that the source-text schema
// converters (Zod, Pydantic) share: one route's schemas, its diagnostics,
// the ids done or in progress, and the step count.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/model.h"
#include "core/shared_schema.h"

namespace railvane {

inline constexpr uint64_t kSchemaMaxSteps = 10000;
inline constexpr size_t kSchemaMaxSchemas = 1000;
inline constexpr size_t kSchemaMaxDepth = 64;
// Union members, literal members, object properties and fields read.
inline constexpr size_t kSchemaMaxItems = 1000;

struct SchemaConversionState {
  std::vector<Schema> schemas;  // in production order
  // Schemas shared with other routes, each placed among `schemas`.
  std::vector<SharedSchemaAt> shared_schemas;
  std::vector<Diagnostic> diagnostics;
  // Only asked whether they hold an id: hashed, since a route asks them at
  // every field of its models, and ids that share their first bytes made
  // the comparisons of ordered sets cost 2-4 % of a run on Python trees.
  std::unordered_set<std::string> done;  // ids standing complete in `schemas`
  // The ids of the running conversions, each held by the conversion until
  // it ends: viewed, not copied (a route's conversions number thousands).
  std::unordered_set<std::string_view> in_progress;
  uint64_t steps = 0;  // conversion calls, stopped ones too
  bool budget_reported = false;
};

// Counts one conversion call. False once the route's budget is spent; the
// first refusal appends the "schema-analysis-budget" warning with `message`
// at `location`.
bool admit_schema_conversion(SchemaConversionState& state,
                             std::string_view message,
                             const std::optional<SourceLocation>& location);

}  // namespace railvane
