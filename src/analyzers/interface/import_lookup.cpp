/*
 * Finds which import binds a local name by scanning records, then their bindings, in order, and
 * returns pointers into the caller's data.
 */
#include "analyzers/interface/import_lookup.h"

namespace railvane {

const ImportBinding* find_import_binding(const ImportRecord& record,
                                         std::string_view local) {
  for (const ImportBinding& binding : record.bindings) {
    if (binding.local == local) return &binding;
  }
  return nullptr;
}

std::optional<BoundImport> first_import_binding(
    const std::vector<ImportRecord>& imports, std::string_view local) {
  // Iterating by reference matters: with a copied record, both returned pointers would dangle.
  for (const ImportRecord& record : imports) {
    if (const ImportBinding* binding = find_import_binding(record, local))
      return BoundImport{&record, binding};
  }
  return std::nullopt;
}

}  // namespace railvane
