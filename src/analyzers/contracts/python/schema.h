#pragma once
// Conversion of Python type annotations into map schemas, one route at a
// time, under the shared per-route budget. Class names are followed to
// Pydantic model and Enum classes through the project's imports.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzers/contracts/python/class_lookup.h"
#include "analyzers/contracts/schema_budget.h"
#include "analyzers/python/index.h"
#include "core/model.h"

namespace railvane {

// Model and Enum classes read once and shared by every route that reaches
// them, on any thread: what a class converts to depends only on the index.
// Each route still walks the classes it reaches under its own budget.
class PythonSchemaMemo;
std::shared_ptr<PythonSchemaMemo> make_python_schema_memo();

// The conversion state of one route.
struct PythonSchemaContext : SchemaConversionState {
  explicit PythonSchemaContext(PythonClassFinder& finder)
      : PythonSchemaContext(finder, make_python_schema_memo()) {}
  PythonSchemaContext(PythonClassFinder& finder,
                      std::shared_ptr<PythonSchemaMemo> memo)
      : declarations(finder), classes(std::move(memo)) {}

  PythonClassFinder& declarations;  // class lookups, remembered
  std::shared_ptr<PythonSchemaMemo> classes;
};

// Converts the annotation `text` (standing in `module`) under `key` and
// returns its schema id; absent only when the budget stopped it: a form
// not understood (Any, unknown names) gives kind unknown. Nested schemas
// are appended before their parent. A model class is produced under its own
// "pydantic:" key and is never nullable: optionality belongs to its user.
std::optional<std::string> python_annotation_schema(
    PythonSchemaContext& context, const PyModule& module, std::string_view text,
    const std::string& key, std::optional<std::string> name,
    const std::optional<SourceLocation>& location);

// Whether the annotation (without Optional) is a name that names nothing
// known: no scalar, mapping, Any, model or Enum class of the project.
bool is_unknown_python_name(PythonClassFinder& finder, const PyModule& module,
                            std::string_view text);

// The one framework evidence every produced schema carries.
std::vector<Evidence> pydantic_schema_evidence(
    const std::optional<SourceLocation>& location);

}  // namespace railvane
