#pragma once
// Conversion of Python type annotations into map schemas, one route at a
// time, under the shared per-route budget. Class names are followed to
// Pydantic model classes in the module or through one import.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/contracts/python/pydantic.h"
#include "analyzers/contracts/schema_budget.h"
#include "analyzers/python/index.h"
#include "core/model.h"

namespace railvane {

// The conversion state of one route.
struct PythonSchemaContext : SchemaConversionState {
  explicit PythonSchemaContext(PydanticDeclarationFinder& finder)
      : declarations(finder) {}

  PydanticDeclarationFinder& declarations;  // class lookups, remembered
};

// Converts the annotation `text` (standing in `module`) under `key` and
// returns its schema id; absent when the budget stopped it or the form is
// not understood (dictionaries, tuples, unknown names). Nested schemas are
// appended before their parent. A model class is produced under its own
// "pydantic:" key and is never nullable: optionality belongs to its user.
std::optional<std::string> python_annotation_schema(
    PythonSchemaContext& context, const PyModule& module, std::string_view text,
    const std::string& key, std::optional<std::string> name,
    const std::optional<SourceLocation>& location);

// The one framework evidence every produced schema carries.
std::vector<Evidence> pydantic_schema_evidence(
    const std::optional<SourceLocation>& location);

}  // namespace railvane
