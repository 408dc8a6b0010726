#include "analyzers/contracts/python/schema.h"

#include <algorithm>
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

const std::vector<std::string_view> kArrayHeads = {
    "list", "List",      "Sequence",  "set",
    "Set",  "FrozenSet", "frozenset", "Iterable"};

bool is_mapping(std::string_view type) {
  static const std::vector<std::string_view> kHeads = {
      "dict",           "Dict",        "Mapping",
      "MutableMapping", "DefaultDict", "OrderedDict"};
  if (generic_argument_text(type, kHeads)) return true;
  const std::string_view name = annotation_class_name(type);
  return std::find(kHeads.begin(), kHeads.end(), name) != kHeads.end() &&
         type.find('[') == std::string_view::npos;
}

// conlist(X, min_items=1): the element X.
std::optional<std::string_view> constrained_list_element(
    std::string_view type) {
  type = trim_white_space(type);
  for (std::string_view head : {"conlist(", "pydantic.conlist("}) {
    if (!type.starts_with(head) || !type.ends_with(")")) continue;
    const std::vector<std::string_view> arguments = split_call_arguments(
        type.substr(head.size(), type.size() - head.size() - 1));
    if (arguments.empty() || find_top_level(arguments[0], '=')) break;
    return arguments[0];
  }
  return std::nullopt;
}

// Union[A, B] or A | B (a trailing "| None" was taken off before).
std::optional<std::vector<std::string_view>> union_members(
    std::string_view type) {
  if (auto members = generic_argument_text(type, {"Union"})) {
    return split_call_arguments(*members);
  }
  if (!find_top_level(type, '|')) return std::nullopt;
  std::vector<std::string_view> out;
  while (auto bar = find_top_level(type, '|')) {
    out.push_back(trim_white_space(type.substr(0, *bar)));
    type = type.substr(*bar + 1);
  }
  out.push_back(trim_white_space(type));
  return out;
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
    text = strip_annotated(strip_forward_quotes(text));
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
    const std::string_view type = strip_annotated(optional.type);
    if (auto element = generic_argument_text(type, kArrayHeads)) {
      schema.kind = SchemaKind::Array;
      schema.items =
          convert(module, *element, key + ":items", std::nullopt, location);
    } else if (auto tuple = generic_argument_text(type, {"Tuple", "tuple"})) {
      // Tuple[X, ...] is a list of X; a fixed tuple keeps no element.
      schema.kind = SchemaKind::Array;
      const std::vector<std::string_view> list = split_call_arguments(*tuple);
      if (list.size() == 2 && list[1] == "...") {
        schema.items =
            convert(module, list[0], key + ":items", std::nullopt, location);
      }
    } else if (auto conlist = constrained_list_element(type)) {
      schema.kind = SchemaKind::Array;
      schema.items =
          convert(module, *conlist, key + ":items", std::nullopt, location);
    } else if (auto members = union_members(type)) {
      schema.kind = SchemaKind::Union;
      if (members->size() > kSchemaMaxItems) members->resize(kSchemaMaxItems);
      size_t position = 0;
      for (std::string_view member : *members) {
        if (trim_white_space(member) == "None") continue;
        if (auto variant = convert(module, member,
                                   fmt::format("{}:variant:{}", key, position),
                                   std::nullopt, location)) {
          schema.variants.push_back(std::move(*variant));
        }
        ++position;
      }
    } else if (auto literals = generic_argument_text(type, {"Literal"})) {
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
    } else if (is_mapping(type)) {
      schema.kind = SchemaKind::Object;
    } else if (auto scalar = python_scalar_type(type)) {
      schema.kind = scalar->kind;
      schema.format = std::move(scalar->format);
    } else if (const PythonClass* cls = context_.declarations.find_class(
                   module, strip_forward_quotes(type));
               cls != nullptr &&
               context_.declarations.kind(*cls) != PythonClassKind::Other) {
      context_.in_progress.erase(id);
      return context_.declarations.kind(*cls) == PythonClassKind::Model
                 ? model_class(*cls)
                 : enum_class(*cls);
    } else {
      // Any, and every name not read here: the field stays, shapeless.
      schema.kind = SchemaKind::Unknown;
    }
    context_.schemas.push_back(std::move(schema));
    context_.in_progress.erase(id);
    context_.done.insert(id);
    return id;
  }

 private:
  // The class's own schema: produced once per route under its own key.
  // Returns the id, or absent when the budget stopped it.
  template <class Fill>
  std::optional<std::string> class_schema(const PythonClass& cls, Fill fill) {
    const PyModule& declaring = *cls.module;
    const std::string class_key =
        fmt::format("pydantic:{}:{}", declaring.display_path, cls.name);
    std::string id = schema_id(class_key);
    if (context_.done.count(id) || context_.in_progress.count(id)) return id;
    context_.in_progress.insert(id);
    const std::optional<SourceLocation> location =
        SourceLocation{declaring.display_path, cls.line, 1};
    Schema schema;
    schema.id = id;
    schema.name = cls.name;
    schema.confidence = Confidence::Exact;
    // Never nullable here: one route's Optional[...] must not make the
    // class nullable for every route that merges it.
    schema.nullable = false;
    schema.evidence = pydantic_schema_evidence(location);
    fill(schema, location);
    context_.schemas.push_back(std::move(schema));
    context_.in_progress.erase(id);
    context_.done.insert(id);
    return id;
  }

  std::optional<std::string> model_class(const PythonClass& cls) {
    return class_schema(
        cls,
        [&](Schema& schema, const std::optional<SourceLocation>& location) {
          schema.kind = SchemaKind::Object;
          bool validated = false;
          for (const ModelField& model_field :
               context_.declarations.fields(cls)) {
            const PydanticField& field = model_field.field;
            const PythonClass& owner = *model_field.owner;
            validated = validated || has_runtime_validator(owner.text);
            std::optional<std::string> field_id = convert(
                *owner.module, strip_annotated(field.annotation),
                fmt::format("pydantic:{}:{}:{}", owner.module->display_path,
                            owner.name, field.name),
                std::string(field.name), location);
            if (!field_id) continue;
            schema.properties.push_back({std::string(field.name),
                                         std::move(*field_id),
                                         pydantic_field_required(field)});
          }
          if (validated || has_runtime_validator(cls.text)) {
            context_.diagnostics.push_back(make_warning(
                "schema-runtime-validator",
                fmt::format(
                    "Pydantic runtime validators for {} are not simulated",
                    cls.name),
                location));
            schema.confidence = Confidence::Inferred;
          }
        });
  }

  std::optional<std::string> enum_class(const PythonClass& cls) {
    return class_schema(cls, [&](Schema& schema,
                                 const std::optional<SourceLocation>&) {
      schema.enum_values = enum_members(cls.text.substr(cls.body));
      // class Role(str, Enum) says its kind; otherwise its values do.
      schema.kind = SchemaKind::Unknown;
      for (std::string_view base : cls.bases) {
        base = trim_white_space(base);
        if (base == "str" || base == "StrEnum") {
          schema.kind = SchemaKind::String;
        } else if (base == "int" || base == "IntEnum" || base == "IntFlag") {
          schema.kind = SchemaKind::Integer;
        }
      }
      if (schema.kind == SchemaKind::Unknown && !schema.enum_values.empty()) {
        schema.kind = literal_schema_kind(schema.enum_values.front().kind);
      }
    });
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

bool is_unknown_python_name(PythonClassFinder& finder, const PyModule& module,
                            std::string_view text) {
  const std::string_view type =
      split_optional_annotation(strip_forward_quotes(text)).type;
  if (type.empty() || type == "Any" || type == "object" || is_mapping(type) ||
      python_scalar_type(type)) {
    return false;
  }
  for (char c : type) {
    if (!(c == '.' || c == '_' || (c >= '0' && c <= '9') ||
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      return false;  // a generic or call form
    }
  }
  const PythonClass* cls = finder.find_class(module, type);
  return cls == nullptr || finder.kind(*cls) == PythonClassKind::Other;
}

std::vector<Evidence> pydantic_schema_evidence(
    const std::optional<SourceLocation>& location) {
  return {Evidence::make(EvidenceKind::Framework,
                         "Schema resolved from a FastAPI or Pydantic type "
                         "annotation",
                         location)};
}

}  // namespace railvane
