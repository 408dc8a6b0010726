#include "analyzers/contracts/python/schema.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/python/annotation_text.h"
#include "analyzers/fastapi/call_text.h"
#include "core/builder.h"
#include "core/diagnostic.h"
#include "core/path.h"
#include "core/shared_memo.h"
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

// What one annotation is, read without converting what it holds.
struct Form {
  Schema schema;  // kind, format, nullable and enum values
  // The annotations it holds, in order, each with the suffix of its key: the
  // items of an array, or the members of a union.
  std::vector<std::pair<std::string_view, std::string>> parts;
  bool variants = false;             // the parts are union members
  const PythonClass* cls = nullptr;  // a model or Enum class it names
  // Where the parts are written, when not where the annotation is: the
  // module of an alias it names.
  const PyModule* module = nullptr;
};

// Aliases followed from one annotation at most, so that aliases naming
// each other end.
constexpr int kAliasDepth = 8;

Form read_form(PythonClassFinder& finder, const PyModule& module,
               std::string_view text, int aliases = 0) {
  Form form;
  text = strip_annotated(strip_forward_quotes(text));
  const OptionalAnnotation optional = split_optional_annotation(text);
  Schema& schema = form.schema;
  schema.nullable = optional.optional;
  const std::string_view type = strip_annotated(optional.type);
  if (auto element = generic_argument_text(type, kArrayHeads)) {
    schema.kind = SchemaKind::Array;
    form.parts.emplace_back(*element, ":items");
  } else if (auto tuple = generic_argument_text(type, {"Tuple", "tuple"})) {
    // Tuple[X, ...] is a list of X; a fixed tuple keeps no element.
    schema.kind = SchemaKind::Array;
    const std::vector<std::string_view> list = split_call_arguments(*tuple);
    if (list.size() == 2 && list[1] == "...") {
      form.parts.emplace_back(list[0], ":items");
    }
  } else if (auto conlist = constrained_list_element(type)) {
    schema.kind = SchemaKind::Array;
    form.parts.emplace_back(*conlist, ":items");
  } else if (auto members = union_members(type)) {
    schema.kind = SchemaKind::Union;
    form.variants = true;
    if (members->size() > kSchemaMaxItems) members->resize(kSchemaMaxItems);
    size_t position = 0;
    for (std::string_view member : *members) {
      if (trim_white_space(member) == "None") continue;
      form.parts.emplace_back(member, fmt::format(":variant:{}", position));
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
  } else if (const PythonClass* cls =
                 finder.find_class(module, strip_forward_quotes(type));
             cls != nullptr && finder.kind(*cls) != PythonClassKind::Other) {
    form.cls = cls;
  } else if (std::optional<AnnotatedAlias> alias =
                 aliases < kAliasDepth
                     ? finder.find_alias(module, strip_forward_quotes(type))
                     : std::nullopt) {
    // `id: PrimaryKey` after `PrimaryKey = Annotated[int, ...]`: the form
    // of the alias, read where it is written.
    const bool nullable = schema.nullable;
    form = read_form(finder, *alias->module, alias->annotation, aliases + 1);
    form.schema.nullable = form.schema.nullable || nullable;
    if (form.module == nullptr) form.module = alias->module;
  } else {
    // Any, and every name not read here: the field stays, shapeless.
    schema.kind = SchemaKind::Unknown;
  }
  return form;
}

std::string class_id(const PyModule& declaring, std::string_view name) {
  return schema_id(fmt::format("pydantic:{}:{}", declaring.display_path, name));
}

// Puts what a part gave into its parent's schema: the items of an array,
// one more member of a union.
void attach(Schema& schema, bool variants, std::optional<std::string> part) {
  if (!variants) {
    schema.items = std::move(part);
  } else if (part) {
    schema.variants.push_back(std::move(*part));
  }
}

struct ClassNode;

// A class's target, found on first use by whichever thread gets there;
// every thread finds the same one.
struct ClassLink {
  ClassLink() = default;
  ClassLink(ClassLink&& other) noexcept : node(other.node.load()) {}
  mutable std::atomic<const ClassNode*> node{nullptr};
};

// One conversion below a class, read ahead: the schema it produces when
// every part converts, or the class it names. A part too deep or past the
// read-ahead budget is converted as it comes instead.
struct Visit {
  std::string id;      // of its key
  std::string result;  // the id it gives: its own, or its class's
  // Its schema when every part converts, prepared once for every route.
  std::shared_ptr<const SharedSchema> schema;
  std::vector<Visit> parts;
  bool variants = false;
  // The class it names.
  const PyModule* class_module = nullptr;
  std::string class_name;
  ClassLink link;
  // Converted as it comes: the arguments of the conversion.
  struct Deferred {
    const PyModule* module = nullptr;
    std::string_view text;
    std::string key;
    std::optional<std::string> name;
  };
  std::optional<Deferred> deferred;
};

// A model or Enum class read ahead: its schema when every field converts,
// one field conversion per property, and its runtime-validator warning.
struct ClassNode {
  std::string id;
  std::optional<SourceLocation> location;
  std::shared_ptr<const SharedSchema> schema;
  std::vector<Visit> fields;
  std::optional<Diagnostic> warning;
};

// How many conversions one class reads ahead, and how deep; the rest is
// converted as it comes, under the route's budget like all of it.
constexpr size_t kReadAheadVisits = kSchemaMaxSteps;
constexpr size_t kReadAheadDepth = kSchemaMaxDepth;

class NodeReader {
 public:
  explicit NodeReader(PythonClassFinder& finder) : finder_(finder) {}

  ClassNode read_class(const PythonClass& cls) {
    const PyModule& declaring = *cls.module;
    ClassNode node;
    node.id = class_id(declaring, cls.name);
    node.location = SourceLocation{declaring.display_path, cls.line, 1};
    Schema schema;
    schema.id = node.id;
    schema.name = cls.name;
    schema.confidence = Confidence::Exact;
    // Never nullable here: one route's Optional[...] must not make the
    // class nullable for every route that merges it.
    schema.nullable = false;
    schema.evidence = pydantic_schema_evidence(node.location);
    if (finder_.kind(cls) == PythonClassKind::Model) {
      schema.kind = SchemaKind::Object;
      bool validated = false;
      for (const ModelField& model_field : finder_.fields(cls)) {
        const PydanticField& field = model_field.field;
        const PythonClass& owner = *model_field.owner;
        validated = validated || has_runtime_validator(owner.text);
        Visit visit =
            read(*owner.module, strip_annotated(field.annotation),
                 fmt::format("pydantic:{}:{}:{}", owner.module->display_path,
                             owner.name, field.name),
                 std::string(field.name), node.location, 0);
        schema.properties.push_back({std::string(field.name), visit.result,
                                     pydantic_field_required(field)});
        node.fields.push_back(std::move(visit));
      }
      if (validated || has_runtime_validator(cls.text)) {
        node.warning = make_warning(
            "schema-runtime-validator",
            fmt::format("Pydantic runtime validators for {} are not simulated",
                        cls.name),
            node.location);
        schema.confidence = Confidence::Inferred;
      }
    } else {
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
    }
    node.schema = ModelBuilder::share(std::move(schema));
    return node;
  }

 private:
  Visit read(const PyModule& module, std::string_view text, std::string key,
             std::optional<std::string> name,
             const std::optional<SourceLocation>& location, size_t depth) {
    Visit visit;
    if (depth >= kReadAheadDepth || visits_ >= kReadAheadVisits) {
      visit.deferred =
          Visit::Deferred{&module, text, std::move(key), std::move(name)};
      return visit;
    }
    ++visits_;
    visit.id = schema_id(key);
    Form form = read_form(finder_, module, text);
    if (form.cls != nullptr) {
      visit.class_module = form.cls->module;
      visit.class_name = form.cls->name;
      visit.result = class_id(*form.cls->module, form.cls->name);
      return visit;
    }
    visit.result = visit.id;
    Schema schema = std::move(form.schema);
    schema.id = visit.id;
    schema.name = std::move(name);
    schema.confidence = Confidence::Exact;
    schema.evidence = pydantic_schema_evidence(location);
    visit.variants = form.variants;
    const PyModule& parts_module = form.module ? *form.module : module;
    for (auto& [part_text, suffix] : form.parts) {
      Visit part = read(parts_module, part_text, key + suffix, std::nullopt,
                        location, depth + 1);
      // A deferred part gives its id only when converted.
      attach(schema, visit.variants, part.result);
      visit.parts.push_back(std::move(part));
    }
    visit.schema = ModelBuilder::share(std::move(schema));
    return visit;
  }

  PythonClassFinder& finder_;
  size_t visits_ = 0;
};

}  // namespace

class PythonSchemaMemo {
 public:
  // The class read ahead, read by this thread's finder when no thread has.
  const ClassNode& node(PythonClassFinder& finder, const PythonClass& cls) {
    // Keyed by the module's address and the class's name. Under one lock
    // for every class, the routes' workers slept on it at each class first
    // read (some 30 times a run on 600 routes): spread over the memo's
    // shards, a class read seldom meets a look-up of the same shard.
    std::string key;
    address_key(key, cls.module, cls.name);
    if (const auto* known = nodes_.find(key)) return **known;
    auto node = std::make_unique<ClassNode>(NodeReader(finder).read_class(cls));
    // Another thread may have read it meanwhile: the same node.
    return *nodes_.add(std::move(key), std::move(node));
  }

 private:
  SharedMemo<std::unique_ptr<const ClassNode>> nodes_;
};

std::shared_ptr<PythonSchemaMemo> make_python_schema_memo() {
  return std::make_shared<PythonSchemaMemo>();
}

namespace {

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
    std::string id = schema_id(key);
    if (context_.ids.reached(id)) return id;
    Form form = read_form(context_.declarations, module, text);
    if (form.cls != nullptr) {
      return class_schema(
          context_.classes->node(context_.declarations, *form.cls));
    }
    context_.ids.start(id);
    Schema schema = std::move(form.schema);
    schema.id = id;
    schema.name = std::move(name);
    schema.confidence = Confidence::Exact;
    schema.evidence = pydantic_schema_evidence(location);
    const PyModule& parts_module = form.module ? *form.module : module;
    for (auto& [part_text, suffix] : form.parts) {
      attach(schema, form.variants,
             convert(parts_module, part_text, key + suffix, std::nullopt,
                     location));
    }
    context_.schemas.push_back(std::move(schema));
    context_.ids.finish(id);
    return id;
  }

 private:
  // The class's own schema: produced once per route under its own key,
  // after its fields.
  const std::string& class_schema(const ClassNode& node) {
    // The nodes outlive the route: their ids are viewed.
    if (context_.ids.reached(node.id)) return node.id;
    context_.ids.start(node.id, true);
    std::vector<const std::string*> given;
    given.reserve(node.fields.size());
    bool whole = true;
    for (size_t i = 0; i < node.fields.size(); ++i) {
      given.push_back(visit(node.fields[i], node.location));
      whole = whole && given.back() != nullptr &&
              *given.back() == node.schema->schema.properties[i].schema_id;
    }
    if (node.warning) context_.diagnostics.push_back(*node.warning);
    if (whole) {
      context_.shared_schemas.push_back(
          {context_.schemas.size(), node.schema.get()});
    } else {
      Schema schema = node.schema->schema;
      schema.properties.clear();
      for (size_t i = 0; i < node.fields.size(); ++i) {
        if (given[i] == nullptr) continue;
        const SchemaProperty& property = node.schema->schema.properties[i];
        schema.properties.push_back(
            {property.name, *given[i], property.required});
      }
      context_.schemas.push_back(std::move(schema));
    }
    context_.ids.finish(node.id);
    return node.id;
  }

  // Converts as `convert` would what `visit` read ahead; the id it gives,
  // or null when the budget stopped it.
  const std::string* visit(const Visit& visit,
                           const std::optional<SourceLocation>& location) {
    if (visit.deferred) {
      const Visit::Deferred& d = *visit.deferred;
      std::optional<std::string> id =
          convert(*d.module, d.text, d.key, d.name, location);
      if (!id) return nullptr;
      return &given_.emplace_back(std::move(*id));
    }
    if (!admit_schema_conversion(context_, kBudgetMessage, location)) {
      return nullptr;
    }
    if (context_.ids.reached(visit.id)) return &visit.id;
    if (visit.class_module != nullptr) return &class_schema(target(visit));
    context_.ids.start(visit.id, true);
    std::vector<const std::string*> given;
    given.reserve(visit.parts.size());
    bool whole = true;
    for (const Visit& part : visit.parts) {
      given.push_back(this->visit(part, location));
      whole = whole && given.back() != nullptr && *given.back() == part.result;
    }
    if (whole) {
      context_.shared_schemas.push_back(
          {context_.schemas.size(), visit.schema.get()});
    } else {
      Schema schema = visit.schema->schema;
      schema.items.reset();
      schema.variants.clear();
      for (const std::string* id : given) {
        attach(schema, visit.variants,
               id ? std::optional<std::string>(*id) : std::nullopt);
      }
      context_.schemas.push_back(std::move(schema));
    }
    context_.ids.finish(visit.id);
    return &visit.id;
  }

  const ClassNode& target(const Visit& visit) {
    if (const ClassNode* node = visit.link.node.load()) return *node;
    const PythonClass* cls =
        context_.declarations.find_class(*visit.class_module, visit.class_name);
    const ClassNode& node = context_.classes->node(context_.declarations, *cls);
    visit.link.node.store(&node);
    return node;
  }

  PythonSchemaContext& context_;
  // The ids that conversions made as they came gave.
  std::deque<std::string> given_;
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
