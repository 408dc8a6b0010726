#pragma once
// A schema that many routes produce alike (a model class reached from many
// handlers), made ready for the builder once instead of once per route.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/model.h"

namespace railvane {

struct SharedSchema {
  Schema schema;                     // as produced
  Schema prepared;                   // as ModelBuilder::prepare leaves it
  bool truncated = false;            // a list was cut to the budget
  std::optional<std::string> fault;  // why the builder drops it
};

// A shared schema in a route's production order: it comes just before the
// route's own schema at index `before`. Viewed, not owned: whoever hands
// the list on holds what made it (see ContractResolution). Each route lists
// every model class it reaches, and a count of owners per entry had the
// workers of 650 routes take turns on the same few counters some 28,000
// times a run.
struct SharedSchemaAt {
  size_t before = 0;
  const SharedSchema* schema = nullptr;
};

}  // namespace railvane
