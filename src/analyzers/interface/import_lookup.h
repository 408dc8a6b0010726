#pragma once
// What a module's imports bind a local name to. A record binds each local
// name at most once; among a module's imports, the first that binds a name
// is the one in force.

#include <optional>
#include <string_view>
#include <vector>

#include "analyzers/interface/module_records.h"

namespace railvane {

// The binding of `local` in `record`, or null.
const ImportBinding* find_import_binding(const ImportRecord& record,
                                         std::string_view local);

// An import that binds a name, with that binding; both borrowed.
struct BoundImport {
  const ImportRecord* record = nullptr;
  const ImportBinding* binding = nullptr;
};

// The first of `imports` that binds `local`, or none.
std::optional<BoundImport> first_import_binding(
    const std::vector<ImportRecord>& imports, std::string_view local);

}  // namespace railvane
