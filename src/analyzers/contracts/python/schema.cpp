#include "analyzers/contracts/python/schema.h"

#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/python/annotation_text.h"
#include "analyzers/fastapi/call_text.h"
#include "core/diagnostic.h"
#include "core/path.h"
#include "core/text.h"

namespace railvane {

namespace {

constexpr std::string_view kBudgetMessage =
    "Stopped expanding a Python schema after reaching the per-route analysis "
    "budget";

bool has_runtime_validator(std::string_view declaration) {
  for (std::string_view marker :
       {"@field_validator", "@model_validator", "@validator"}) {
    if (declaration.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// Unlike the Zod one, a float or None names no kind: typing.Literal admits
// no float, and Literal[None] stands for an optional value, not a null one.
SchemaKind literal_schema_kind(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::String:
      return SchemaKind::String;
    case LiteralKind::Integer:
      return SchemaKind::Integer;
    case LiteralKind::Boolean:
      return SchemaKind::Boolean;
    case LiteralKind::Number:
    case LiteralKind::Null:
      break;
  }
  return SchemaKind::Unknown;
}

class Converter {
 public:
  explicit Converter(PythonSchemaContext& context) : context_(context) {}

  std::optional<std::string> convert(
      const PyModule& module, std::string_view text, const std::string& key,
      std::optional<std::string> name,
      const std::optional<SourceLocation>& location) {
    if (!admit_schema_conversion(context_, kBudgetMessage, location)) {
      return std::nullopt;
    }
    text = strip_forward_quotes(text);
    std::string id = schema_id(key);
    if (context_.done.count(id) || context_.in_progress.count(id)) return id;
    context_.in_progress.insert(id);
    const OptionalAnnotation optional = split_optional_annotation(text);

    Schema schema;
    schema.id = id;
    schema.name = std::move(name);
    schema.nullable = optional.optional;
    schema.confidence = Confidence::Exact;
    schema.evidence = pydantic_schema_evidence(location);
    if (auto element = generic_argument_text(
            optional.type, {"list", "List", "Sequence", "set", "Set"})) {
      schema.kind = SchemaKind::Array;
      schema.items =
          convert(module, *element, key + ":items", std::nullopt, location);
    } else if (auto members = generic_argument_text(optional.type, {"Union"})) {
      schema.kind = SchemaKind::Union;
      std::vector<std::string_view> list = split_call_arguments(*members);
      if (list.size() > kSchemaMaxItems) list.resize(kSchemaMaxItems);
      size_t position = 0;
      for (std::string_view member : list) {
        if (trim_white_space(member) == "None") continue;
        if (auto variant = convert(module, member,
                                   fmt::format("{}:variant:{}", key, position),
                                   std::nullopt, location)) {
          schema.variants.push_back(std::move(*variant));
        }
        ++position;
      }
    } else if (auto literals =
                   generic_argument_text(optional.type, {"Literal"})) {
      std::vector<std::string_view> list = split_call_arguments(*literals);
      if (list.size() > kSchemaMaxItems) list.resize(kSchemaMaxItems);
      for (std::string_view member : list) {
        if (auto literal = parse_python_literal(member)) {
          schema.enum_values.push_back(std::move(*literal));
        }
      }
      schema.kind = schema.enum_values.empty()
                        ? SchemaKind::Unknown
                        : literal_schema_kind(schema.enum_values.front().kind);
    } else if (auto scalar = python_scalar_type(optional.type)) {
      schema.kind = scalar->kind;
      schema.format = std::move(scalar->format);
    } else {
      context_.in_progress.erase(id);
      return model_class(module, annotation_class_name(optional.type));
    }
    context_.schemas.push_back(std::move(schema));
    context_.in_progress.erase(id);
    context_.done.insert(id);
    return id;
  }

 private:
  // The class's own id, or absent when the name is no model class.
  std::optional<std::string> model_class(const PyModule& module,
                                         std::string_view class_name) {
    std::optional<FoundDeclaration> found =
        context_.declarations.find(module, class_name);
    if (!found) return std::nullopt;
    const PyModule& declaring = *found->module;
    const std::string class_key =
        fmt::format("pydantic:{}:{}", declaring.display_path, class_name);
    std::string id = schema_id(class_key);
    if (context_.done.count(id) || context_.in_progress.count(id)) return id;
    context_.in_progress.insert(id);
    const std::optional<SourceLocation> location =
        SourceLocation{declaring.display_path, found->declaration.line, 1};

    Schema schema;
    schema.id = id;
    schema.name = std::string(class_name);
    schema.kind = SchemaKind::Object;
    std::vector<PydanticField> fields =
        pydantic_fields(found->declaration.text);
    if (fields.size() > kSchemaMaxItems) fields.resize(kSchemaMaxItems);
    for (const PydanticField& field : fields) {
      std::optional<std::string> field_id =
          convert(declaring, strip_annotated(field.annotation),
                  fmt::format("{}:{}", class_key, field.name),
                  std::string(field.name), location);
      if (!field_id) continue;
      schema.properties.push_back({std::string(field.name),
                                   std::move(*field_id),
                                   pydantic_field_required(field)});
    }
    schema.confidence = Confidence::Exact;
    if (has_runtime_validator(found->declaration.text)) {
      context_.diagnostics.push_back(make_warning(
          "schema-runtime-validator",
          fmt::format("Pydantic runtime validators for {} are not simulated",
                      class_name),
          location));
      schema.confidence = Confidence::Inferred;
    }
    // Never nullable here: one route's Optional[...] must not make the
    // class nullable for every route that merges it.
    schema.nullable = false;
    schema.evidence = pydantic_schema_evidence(location);
    context_.schemas.push_back(std::move(schema));
    context_.in_progress.erase(id);
    context_.done.insert(id);
    return id;
  }

  PythonSchemaContext& context_;
};

}  // namespace

std::optional<std::string> python_annotation_schema(
    PythonSchemaContext& context, const PyModule& module, std::string_view text,
    const std::string& key, std::optional<std::string> name,
    const std::optional<SourceLocation>& location) {
  return Converter(context).convert(module, text, key, std::move(name),
                                    location);
}

std::vector<Evidence> pydantic_schema_evidence(
    const std::optional<SourceLocation>& location) {
  return {Evidence::make(EvidenceKind::Framework,
                         "Schema resolved from a FastAPI or Pydantic type "
                         "annotation",
                         location)};
}

}  // namespace railvane
