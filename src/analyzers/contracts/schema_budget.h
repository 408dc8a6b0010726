#pragma once
// The conversion state and per-route budget that the source-text schema
// converters (Zod, Pydantic) share: one route's schemas, its diagnostics,
// the ids done or in progress, and the step count.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/shared_schema.h"

namespace railvane {

inline constexpr uint64_t kSchemaMaxSteps = 10000;
inline constexpr size_t kSchemaMaxSchemas = 1000;
inline constexpr size_t kSchemaMaxDepth = 64;
// Union members, literal members, object properties and fields read.
inline constexpr size_t kSchemaMaxItems = 1000;

// The ids one route's conversions reached: done (standing complete among
// its schemas) or running (being converted: a cycle stops there, and their
// number is the depth). One table for both, since a route asks at every
// field of every model it reaches: two sets of copied ids, each hashed
// whole, took a tenth of the route resolution on a FastAPI tree. Open
// addressing, each entry's hash beside its id: a look-up reads one entry,
// and an id's text only when the hashes match.
class ConversionIds {
 public:
  // Done or running.
  bool reached(std::string_view id) const;
  bool done(std::string_view id) const;
  size_t running() const { return running_; }
  // Marks `id`, not reached, running. `viewed`: the id outlives this table
  // (a shared node's), and is not copied.
  void start(std::string_view id, bool viewed = false);
  // Ends the running conversion of `id`: done, or else as if never begun.
  void finish(std::string_view id, bool done = true);
  // Marks `id` done; false when it was done already.
  bool add_done(std::string_view id);

 private:
  enum : uint8_t { kRunning = 1, kDone = 2 };
  struct Entry {
    size_t hash = 0;
    std::string_view id;  // none: a free entry
    uint8_t state = 0;
  };
  // The entry of `id`, or null.
  const Entry* find(std::string_view id) const;
  Entry* find(std::string_view id);
  // The entry of `id`, added (its id viewed or held) when there is none.
  Entry& entry(std::string_view id, bool viewed);

  std::vector<Entry> entries_;  // a power of two of them, or none
  size_t used_ = 0;
  std::deque<std::string> held_;  // the ids not viewed
  size_t running_ = 0;
};

struct SchemaConversionState {
  std::vector<Schema> schemas;  // in production order
  // Schemas shared with other routes, each placed among `schemas`.
  std::vector<SharedSchemaAt> shared_schemas;
  std::vector<Diagnostic> diagnostics;
  ConversionIds ids;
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
