/*
 * Turns the schema nodes of an OpenAPI document into a flat list of Schema records that refer to
 * each other by identifier. openapi_schema() follows references, forms the identifier from the
 * place they led to, recurses into properties, items and variants one level deeper, and appends
 * the record after its children. The done and in_progress sets of the context end the recursion on
 * shared and recursive schemas, while the depth and count budgets put placeholder schemas in place
 * of what lies beyond. Warning bits and the cut flag are saved and merged around each conversion,
 * so each record covers its own subtree.
 */
#include "analyzers/contracts/openapi/schemas.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/path.h"

namespace railvane {

namespace {

constexpr std::string_view kComponentPrefix = "#/components/schemas/";

// A static object, so that resolve_openapi_ref() can return a pointer to it that outlives the
// call.
const JsonValue& shared_null() {
  static const JsonValue null;
  return null;
}

const JsonValue* member(const JsonValue& value, std::string_view key) {
  return value.is_object() ? value.find(key) : nullptr;
}

// The identifier depends on the document label and the pointer, not on the operation, which lets
// operations share converted schemas.
std::string openapi_schema_id(const OpenApiContext& context,
                              std::string_view pointer) {
  return schema_id(fmt::format("openapi:{}:{}", context.label, pointer));
}

// Where the schema at `pointer` is declared: its component, or its
// operation, whichever operation reaches it; inside a path item's shared
// members, the operation converting it. Without a document, the operation.
SourceLocation declared_at(const OpenApiContext& context,
                           std::string_view pointer) {
  if (context.document == nullptr) return context.location;
  // "#/components/{section}/{name}" or "#/paths/{path}/{method}".
  size_t end = 0;
  // Stops at the fourth slash, so "#/components/schemas/Pet/properties/id" is looked up as
  // "#/components/schemas/Pet". With fewer slashes, end becomes npos and the whole pointer is
  // used.
  for (int slashes = 0; slashes < 4 && end != std::string_view::npos;
       ++slashes) {
    end = pointer.find('/', end + 1);
  }
  const auto& declarations = context.document->declarations;
  if (auto it = declarations.find(pointer.substr(0, end));
      it != declarations.end()) {
    return it->second;
  }
  // Under "#/paths/" with no declaration found, the operation's location stands in; for other
  // pointers the start of the document does.
  if (pointer.substr(0, 8) == "#/paths/") return context.location;
  return SourceLocation{std::string(context.label), 1, 1};
}

// The pointer part is fixed for each code, so cuts of one kind share one identifier per document,
// and merge_openapi_schema() can recognise a placeholder by computing it again.
std::string budget_schema_id(std::string_view label, std::string_view code) {
  return schema_id(fmt::format("openapi:{}:#/railvane-budget/{}", label, code));
}

std::string openapi_budget_schema(OpenApiContext& context,
                                  std::string_view code,
                                  std::string_view message) {
  context.warn_once(code, message);
  // Marks the conversion that is running as incomplete; openapi_schema() passes the flag on to the
  // enclosing ones.
  context.cut = true;
  std::string id = budget_schema_id(context.label, code);
  // The done set belongs to the operation, so each operation that is cut gets its own single copy
  // of the placeholder record.
  if (context.done.insert(id).second) {
    Schema placeholder;
    placeholder.id = id;
    placeholder.kind = SchemaKind::Unknown;
    placeholder.confidence = Confidence::Inferred;
    placeholder.evidence.push_back(
        Evidence::make(EvidenceKind::OpenApi, message, context.location));
    context.schemas.push_back(std::move(placeholder));
  }
  return id;
}

std::optional<SchemaKind> kind_of_type_text(std::string_view t) {
  if (t == "object") return SchemaKind::Object;
  if (t == "array") return SchemaKind::Array;
  if (t == "string") return SchemaKind::String;
  if (t == "integer") return SchemaKind::Integer;
  if (t == "number") return SchemaKind::Number;
  if (t == "boolean") return SchemaKind::Boolean;
  if (t == "null") return SchemaKind::Null;
  return std::nullopt;
}

SchemaKind openapi_schema_kind(const JsonValue& schema, bool has_properties,
                               bool has_items) {
  // Used when "type" is missing or unknown: the shape of the schema then decides, with properties
  // taking precedence over items.
  const SchemaKind fallback = has_properties ? SchemaKind::Object
                              : has_items    ? SchemaKind::Array
                                             : SchemaKind::Unknown;
  const JsonValue* t = member(schema, "type");
  if (t == nullptr) return fallback;
  if (t->is_string()) {
    return kind_of_type_text(t->as_string()).value_or(fallback);
  }
  if (t->is_array()) {
    // The first string other than "null" decides, so ["null", "string"] gives String. A list
    // holding nothing but "null" ends in the fallback.
    for (const JsonValue& entry : t->as_array()) {
      if (!entry.is_string() || entry.as_string() == "null") continue;
      return kind_of_type_text(entry.as_string()).value_or(fallback);
    }
  }
  return fallback;
}

bool type_array_has_null(const std::vector<JsonValue>& entries) {
  for (const JsonValue& e : entries) {
    if (e.is_string() && e.as_string() == "null") return true;
  }
  return false;
}

std::vector<std::string> openapi_schema_variants(
    OpenApiContext& context, const std::vector<JsonValue>& members,
    const std::string& base, uint32_t depth) {
  // Unlike the depth and count budgets, this truncation leaves the cut flag alone: it falls at the
  // same member at every depth, so converting again from higher up would gain nothing.
  if (members.size() > kMaxSchemaVariants) {
    context.warn_once("openapi-schema-variant-budget",
                      "OpenAPI schema variants were truncated at 100 entries");
  }
  std::vector<std::string> ids;
  const size_t n = std::min(members.size(), kMaxSchemaVariants);
  for (size_t i = 0; i < n; ++i) {
    ids.push_back(openapi_schema(context, members[i],
                                 fmt::format("{}/{}", base, i), depth));
  }
  return ids;
}

std::optional<uint64_t> unsigned_member(const JsonValue& schema,
                                        std::string_view key) {
  const JsonValue* v = member(schema, key);
  // A number held as signed or floating gives no value, so the constraint is left out and not
  // rounded or converted.
  if (v == nullptr || !v->is_number() ||
      v->as_number().kind != JsonNumberKind::Unsigned) {
    return std::nullopt;
  }
  return v->as_number().u;
}

std::optional<std::string> number_member(const JsonValue& schema,
                                         std::string_view key) {
  const JsonValue* v = member(schema, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return openapi_number_text(v->as_number());
}

}  // namespace

// Fills the gaps of one conversion from another conversion of the same schema. An identifier in
// `held` changes when it is a budget placeholder and its counterpart in `other` is not; real
// identifiers are kept. Properties are paired by name and variants by index, and nothing is added
// or removed.
void merge_openapi_schema(Schema& held, Schema other, std::string_view label) {
  const std::string depth = budget_schema_id(label, "openapi-schema-depth");
  const std::string count =
      budget_schema_id(label, "openapi-schema-count-budget");
  const auto take = [&](std::string& mine, std::string& theirs) {
    if ((mine == depth || mine == count) && theirs != depth &&
        theirs != count) {
      mine = std::move(theirs);
    }
  };
  std::map<std::string_view, std::string*> others;
  for (SchemaProperty& p : other.properties) {
    // The map holds views and pointers into other.properties, so that vector must not be resized
    // while the map is in use. For a repeated name the first property counts.
    others.emplace(p.name, &p.schema_id);
  }
  for (SchemaProperty& property : held.properties) {
    if (auto it = others.find(property.name); it != others.end()) {
      take(property.schema_id, *it->second);
    }
  }
  if (held.items && other.items) take(*held.items, *other.items);
  const size_t n = std::min(held.variants.size(), other.variants.size());
  for (size_t i = 0; i < n; ++i) take(held.variants[i], other.variants[i]);
}

// The two passes must run in this order. "~01" passes the first unchanged and the second makes it
// "~1"; decoding "~0" first would produce a new "~1" and wrongly end in "/".
std::string unescape_pointer_token(std::string_view text) {
  std::string slash;
  slash.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~' && i + 1 < text.size() && text[i + 1] == '1') {
      slash += '/';
      ++i;
    } else {
      slash += text[i];
    }
  }
  std::string out;
  out.reserve(slash.size());
  for (size_t i = 0; i < slash.size(); ++i) {
    if (slash[i] == '~' && i + 1 < slash.size() && slash[i + 1] == '0') {
      out += '~';
      ++i;
    } else {
      out += slash[i];
    }
  }
  return out;
}

// Expects the pointer without its leading "#". An empty pointer gives the root, and a step that
// cannot be taken gives null.
const JsonValue* lookup_json_pointer(const JsonValue& root,
                                     std::string_view pointer) {
  const JsonValue* current = &root;
  while (!pointer.empty()) {
    if (pointer[0] != '/') return nullptr;
    pointer.remove_prefix(1);
    const size_t slash = pointer.find('/');
    const std::string token = unescape_pointer_token(pointer.substr(0, slash));
    // The rest keeps its leading slash, which the check at the top of the loop requires. A
    // trailing slash thus leads to one more step with an empty token.
    pointer = slash == std::string_view::npos ? std::string_view()
                                              : pointer.substr(slash);
    if (current->is_object()) {
      current = current->find(token);
    } else if (current->is_array()) {
      // Array indexes have a single spelling: "0" and "10" are accepted, "" and "01" are not.
      if (token.empty() || (token.size() > 1 && token[0] == '0')) {
        return nullptr;
      }
      size_t index = 0;
      auto r =
          std::from_chars(token.data(), token.data() + token.size(), index);
      // Rejects overflow, leftover characters as in "1x", and an index past the end.
      if (r.ec != std::errc() || r.ptr != token.data() + token.size() ||
          index >= current->as_array().size()) {
        return nullptr;
      }
      current = &current->as_array()[index];
    } else {
      return nullptr;
    }
    if (current == nullptr) return nullptr;
  }
  return current;
}

// Integers are written exactly. Finite floating values get the shortest digits that read back as
// the same double, in plain notation from 0.00001 up to but not including 1e16 and with an
// exponent outside that range, so 1e16 gives "1e16".
std::string openapi_number_text(const JsonNumber& number) {
  if (number.kind == JsonNumberKind::Unsigned) {
    return std::to_string(number.u);
  }
  if (number.kind == JsonNumberKind::Signed) return std::to_string(number.i);
  const double f = number.f;
  // Shortest round-trip digits and their decimal exponent.
  char buffer[64];
  // A finite double needs at most 24 characters in this form, so the buffer has room to spare.
  auto r = std::to_chars(buffer, buffer + sizeof buffer, f,
                         std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<size_t>(r.ptr - buffer));
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The exponent text carries a sign and padding, as in "+03", which atoi() reads as 3.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const double magnitude = std::fabs(f);
  if (magnitude == 0 || (magnitude >= 0.00001 && magnitude < 1e16)) {
    std::string out = sign;
    if (magnitude == 0) return out + "0.0";
    // For 0.05 the digits are "5" and the exponent is -2, so one zero goes between "0." and the
    // digits.
    if (exponent < 0) {
      out +=
          "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
      // For 1500.0 the digits are "15" and the exponent is 3: two zeros fill up the four integer
      // places, and ".0" keeps the value recognisable as floating.
      out +=
          digits +
          std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0') +
          ".0";
    } else {
      // For 12.5 the digits are "125" and the exponent is 1, which puts the point after two
      // digits.
      const size_t point = static_cast<size_t>(exponent) + 1;
      out += digits.substr(0, point) + "." + digits.substr(point);
    }
    return out;
  }
  std::string out = sign + digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  return out + "e" + std::to_string(exponent);
}

// Arrays, objects and overlong strings have no literal form. Callers leave such a value out; a
// long string is not shortened, since that would state a different value.
std::optional<Literal> openapi_literal(const JsonValue& value) {
  switch (value.type()) {
    case JsonType::Null:
      return Literal{LiteralKind::Null, "null"};
    case JsonType::Boolean:
      return Literal{LiteralKind::Boolean, value.as_bool() ? "true" : "false"};
    case JsonType::Number:
      return Literal{value.as_number().kind == JsonNumberKind::Float
                         ? LiteralKind::Number
                         : LiteralKind::Integer,
                     openapi_number_text(value.as_number())};
    case JsonType::String:
      if (value.as_string().size() > kMaxLiteralBytes) return std::nullopt;
      return Literal{LiteralKind::String, value.as_string()};
    default:
      return std::nullopt;
  }
}

// Follows a chain of references and returns the final node with the pointer where it stands. On
// failure it warns and returns JSON null with the last pointer reached, so the node is never a
// null pointer.
std::pair<const JsonValue*, std::string> resolve_openapi_ref(
    OpenApiContext& context, const JsonValue& value, std::string pointer) {
  const JsonValue* current = &value;
  uint32_t hops = 0;
  std::set<std::string, std::less<>> seen;
  while (true) {
    const JsonValue* ref = member(*current, "$ref");
    if (ref == nullptr || !ref->is_string()) return {current, pointer};
    ++hops;
    const std::string& text = ref->as_string();
    if (text.size() < 2 || text.compare(0, 2, "#/") != 0) {
      context.warn("openapi-external-ref",
                   "External OpenAPI $ref was not resolved");
      return {&shared_null(), pointer};
    }
    // Catches aliases that refer only to each other: with A pointing to B and B to A, the third
    // hop meets A again. Recursion through properties or items is stopped by in_progress in
    // openapi_schema().
    if (!seen.insert(text).second) {
      context.warn("openapi-ref-cycle",
                   "OpenAPI $ref alias cycle was not expanded");
      return {&shared_null(), pointer};
    }
    const JsonValue* found =
        context.root == nullptr
            ? nullptr
            : lookup_json_pointer(*context.root,
                                  std::string_view(text).substr(1));
    if (found == nullptr) {
      context.warn("openapi-unresolved-ref",
                   "Local OpenAPI $ref could not be resolved");
      return {&shared_null(), pointer};
    }
    current = found;
    pointer = text;
    // Checked after the step, so the hop that reaches the limit fails even if its target is not
    // another reference.
    if (hops == kMaxRefHops) {
      context.warn("openapi-ref-depth",
                   "OpenAPI $ref chain exceeded the depth budget");
      return {&shared_null(), pointer};
    }
  }
}

std::string openapi_schema(OpenApiContext& context, const JsonValue& value,
                           const std::string& pointer, uint32_t depth) {
  if (depth >= kMaxSchemaDepth) {
    return openapi_budget_schema(
        context, "openapi-schema-depth",
        "OpenAPI schema expansion stopped at depth 64");
  }
  // Counts finished records. Schemas still in progress are appended after the limit is hit, as is
  // the placeholder, so the list can grow somewhat beyond it.
  if (context.schemas.size() >= kMaxOperationSchemas) {
    context.count_cut = true;
    return openapi_budget_schema(
        context, "openapi-schema-count-budget",
        "OpenAPI operation schema expansion stopped at 5000 schemas");
  }
  auto [resolved, p] = resolve_openapi_ref(context, value, pointer);
  const JsonValue& schema = *resolved;
  std::string id = openapi_schema_id(context, p);
  // For a recursive schema the identifier is returned before its record exists; the record follows
  // when the outer call finishes.
  if (context.done.count(id) != 0 || context.in_progress.count(id) != 0) {
    return id;
  }
  if (context.document != nullptr) {
    // Converted for an earlier operation: again only when this one reaches
    // it higher up and the depth budget cut something below it then.
    auto it = context.document->converted.find(id);
    // An incomplete entry made at depth 10 is reused at depth 12 but converted again at depth 3.
    // On reuse no record is appended here, just the identifier is returned.
    if (it != context.document->converted.end() &&
        (it->second.complete || it->second.depth <= depth)) {
      replay_warnings(context, it->second.warnings);
      context.done.insert(id);
      return id;
    }
  }
  context.in_progress.insert(id);
  // Starting from zero makes the stored record cover this schema and what it converts below.
  // Warnings from resolving the reference were raised earlier and count for the parent, which is
  // right because the reference is resolved again on each visit, even when the schema is reused.
  const uint8_t outer_warnings = std::exchange(context.warnings, 0);
  const bool outer_cut = std::exchange(context.cut, false);

  Schema out;
  out.id = id;
  // Names listed here without a matching property have no effect.
  std::set<std::string, std::less<>> required;
  if (const JsonValue* r = member(schema, "required"); r && r->is_array()) {
    for (const JsonValue& name : r->as_array()) {
      if (name.is_string()) required.insert(name.as_string());
    }
  }
  if (const JsonValue* props = member(schema, "properties");
      props && props->is_object()) {
    const auto& members = props->as_object();
    if (members.size() > kMaxSchemaProperties) {
      context.warn_once(
          "openapi-schema-property-budget",
          "OpenAPI schema properties were truncated at 1000 entries");
    }
    const size_t n = std::min(members.size(), kMaxSchemaProperties);
    for (size_t i = 0; i < n; ++i) {
      const JsonMember& m = members[i];
      std::string child = openapi_schema(
          context, m.value,
          fmt::format("{}/properties/{}", p, escape_pointer_token(m.key)),
          depth + 1);
      out.properties.push_back(
          SchemaProperty{m.key, std::move(child), required.count(m.key) != 0});
    }
  }
  const JsonValue* items = member(schema, "items");
  if (items != nullptr) {
    out.items =
        openapi_schema(context, *items, fmt::format("{}/items", p), depth + 1);
  }
  const JsonValue* all_of = member(schema, "allOf");
  const JsonValue* one_of = member(schema, "oneOf");
  // When "oneOf" is present, "anyOf" is not read; "allOf" in turn takes precedence over both.
  const JsonValue* any_of =
      one_of != nullptr ? one_of : member(schema, "anyOf");
  if (all_of != nullptr && all_of->is_array()) {
    out.variants = openapi_schema_variants(
        context, all_of->as_array(), fmt::format("{}/allOf", p), depth + 1);
    out.kind = SchemaKind::Intersection;
  } else if (any_of != nullptr && any_of->is_array()) {
    out.variants = openapi_schema_variants(
        context, any_of->as_array(), fmt::format("{}/variants", p), depth + 1);
    out.kind = SchemaKind::Union;
  } else {
    out.kind =
        openapi_schema_kind(schema, !out.properties.empty(), items != nullptr);
  }
  const JsonValue* nullable = member(schema, "nullable");
  const JsonValue* type = member(schema, "type");
  // A "nullable" of false does not settle the matter: a type list containing "null" still makes
  // the schema nullable.
  if (nullable != nullptr && nullable->is_bool() && nullable->as_bool()) {
    out.nullable = true;
  } else if (type != nullptr && type->is_array()) {
    out.nullable = type_array_has_null(type->as_array());
  }
  if (const JsonValue* e = member(schema, "enum"); e && e->is_array()) {
    const auto& entries = e->as_array();
    const size_t n = std::min(entries.size(), kMaxEnumValues);
    for (size_t i = 0; i < n; ++i) {
      if (auto literal = openapi_literal(entries[i])) {
        out.enum_values.push_back(std::move(*literal));
      }
    }
  }
  // Names direct components only: "#/components/schemas/Pet" gives "Pet", while
  // "#/components/schemas/Pet/properties/id" stays unnamed. A slash within a component name is
  // escaped as "~1" and so does not look like a deeper path.
  if (p.size() >= kComponentPrefix.size() &&
      p.compare(0, kComponentPrefix.size(), kComponentPrefix) == 0 &&
      p.find('/', kComponentPrefix.size()) == std::string::npos) {
    out.name = unescape_pointer_token(
        std::string_view(p).substr(kComponentPrefix.size()));
  }
  if (const JsonValue* f = member(schema, "format"); f && f->is_string()) {
    out.format = f->as_string();
  }
  if (const JsonValue* c = member(schema, "const")) {
    out.const_value = openapi_literal(*c);
  }
  out.constraints.min_length = unsigned_member(schema, "minLength");
  out.constraints.max_length = unsigned_member(schema, "maxLength");
  out.constraints.min_items = unsigned_member(schema, "minItems");
  out.constraints.max_items = unsigned_member(schema, "maxItems");
  out.constraints.minimum = number_member(schema, "minimum");
  out.constraints.maximum = number_member(schema, "maximum");
  // An overlong pattern is left out entirely, since a shortened regular expression would match
  // something else.
  if (const JsonValue* pattern = member(schema, "pattern");
      pattern && pattern->is_string() &&
      pattern->as_string().size() <= kMaxPatternBytes) {
    out.constraints.pattern = pattern->as_string();
  }
  out.confidence = Confidence::Exact;
  out.evidence.push_back(Evidence::make(EvidenceKind::OpenApi,
                                        "Schema declared by OpenAPI",
                                        declared_at(context, p)));
  context.schemas.push_back(std::move(out));
  context.in_progress.erase(id);
  context.done.insert(id);
  if (context.document != nullptr) {
    // Kept in the operation until it ends, because a count budget hit later on prevents the whole
    // set from being entered in the document.
    ConvertedSchema& converted = context.converted[id];
    converted = ConvertedSchema{depth, !context.cut, context.warnings};
  }
  // Hands the subtree's warnings and cut flag to the enclosing conversion, so a cut deep below
  // also makes its ancestors incomplete.
  context.warnings |= outer_warnings;
  context.cut |= outer_cut;
  return id;
}

}  // namespace railvane
