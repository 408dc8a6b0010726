#pragma once
// Cuts a finished map until its compact document fits the output budget,
// so that a run always has artifacts to write. What goes first tells the
// least: relation evidence beyond the first, then whole records from the
// end of each list (relations, diagnostics, schemas, dependencies,
// endpoints). Each cut is named by a "model-budget-truncated" warning.

#include <cstdint>

#include "core/model.h"

namespace railvane {

// True when anything was cut. `limit` leaves room for a few warnings that
// may be added afterwards.
bool fit_output_budget(ApiMap& map, uint64_t limit);

}  // namespace railvane
