/*
 * Checks which import a local name stands for when several imports are in play. Lookup goes by the
 * local name of a binding, within one record or across a list in order, and hands back pointers
 * into the caller's records.
 */
#include "analyzers/interface/import_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace railvane {
namespace {

ImportRecord import_of(std::string specifier,
                       std::vector<ImportBinding> bindings) {
  ImportRecord record;
  record.specifier = std::move(specifier);
  // Keeps local_names in step with the bindings; it has to run before they are moved away.
  for (const ImportBinding& b : bindings) record.local_names.push_back(b.local);
  record.bindings = std::move(bindings);
  return record;
}

// A later import of a name does not override the first; a name only some
// import's specifier or imported name spells is not bound.
TEST(ImportLookup, TheFirstImportBindingANameIsInForce) {
  // "repo" is bound by both of the first two records, and record 0 wins. "find" is only an
  // imported name, with "lookup" as its local one, so it is not bound.
  const std::vector<ImportRecord> imports = {
      import_of("./a", {{"default", "repo"}, {"find", "lookup"}}),
      import_of("./b", {{"*", "repo"}, {"save", "save"}}),
      import_of("lookup", {}),
  };
  struct Case {
    const char* local;
    int record;  // -1: none
    const char* imported;
  };
  for (const Case& c : std::vector<Case>{{"repo", 0, "default"},
                                         {"lookup", 0, "find"},
                                         {"save", 1, "save"},
                                         {"find", -1, ""},
                                         {"b", -1, ""}}) {
    const auto bound = first_import_binding(imports, c.local);
    if (c.record < 0) {
      EXPECT_FALSE(bound) << c.local;
      continue;
    }
    ASSERT_TRUE(bound) << c.local;
    // Compares addresses: the result points into the list, which must outlive it.
    EXPECT_EQ(bound->record, &imports[c.record]) << c.local;
    EXPECT_EQ(bound->binding->imported, c.imported) << c.local;
    EXPECT_EQ(find_import_binding(imports[c.record], c.local), bound->binding);
  }
  EXPECT_EQ(find_import_binding(imports[2], "lookup"), nullptr);
}

}  // namespace
}  // namespace railvane
