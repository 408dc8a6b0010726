/*
 * Checks the conversion of OpenAPI schemas into the program's own schema records. Most tests parse
 * a document and call convert, which reaches the schema under test through a $ref and returns the
 * resulting id, the schemas by id and the diagnostic codes. From these the tests pin how
 * references are followed and ids chosen, how kinds, literals and constraints are read, and what
 * stands in when a limit is passed. The last two tests call the number formatting, the warning
 * methods and the pointer escaping directly.
 */
#include "analyzers/contracts/openapi/schemas.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/path.h"

namespace railvane {
namespace {

JsonValue parse(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.has_value()) << v.error().to_string();
  return v ? std::move(v).value() : JsonValue();
}

// Builds the id expected for a pointer; the label must match the one convert sets in its context.
std::string id_of(std::string_view pointer) {
  return schema_id("openapi:api.yaml:" + std::string(pointer));
}

// What one conversion left behind: the id returned for the starting reference, the schemas keyed
// by their own ids, and the warning codes in the order they were given.
struct Converted {
  std::string id;
  std::map<std::string, Schema> schemas;
  std::vector<std::string> codes;
};

// Converts the schema at `pointer` of `doc` as a media type's schema.
Converted convert(const JsonValue& doc, std::string_view pointer) {
  // A new context for each call keeps the schemas, warnings and limits of one conversion out of
  // the next.
  OpenApiContext context;
  context.root = &doc;
  context.label = "api.yaml";
  context.location = SourceLocation{"api.yaml", 3, 5};
  // Starting from a reference means the reference itself is the first hop, which the chain test
  // counts on.
  JsonValue ref = JsonValue::object();
  ref.as_object().push_back({"$ref", JsonValue::string(std::string(pointer))});
  Converted out;
  out.id = openapi_schema(context, ref, "#/start", 0);
  for (Schema& s : context.schemas) out.schemas[s.id] = s;
  for (const Diagnostic& d : context.diagnostics) {
    out.codes.push_back(d.code);
    // Each warning must point at the place of the operation, whichever schema caused it.
    EXPECT_EQ(d.source, context.location);
  }
  return out;
}

TEST(OpenApiSchemas, ReferencesCyclesAndNames) {
  const JsonValue doc = parse(R"({"components": {"schemas": {
    "Node": {"type": "object", "properties": {"next": {"$ref": "#/components/schemas/Node"}}},
    "A": {"$ref": "#/components/schemas/B"},
    "B": {"$ref": "#/components/schemas/A"},
    "Ext": {"type": "object", "properties": {"x": {"$ref": "other.yaml#/Pet"},
                                             "y": {"$ref": "#/components/schemas/Missing"}}},
    "a/b~c": {"type": "string"}
  }}})");
  Converted node = convert(doc, "#/components/schemas/Node");
  EXPECT_EQ(node.id, id_of("#/components/schemas/Node"));
  // A schema that contains itself is no error: the property points back to the id of the one Node
  // schema, and nothing is warned about.
  ASSERT_EQ(node.schemas.size(), 1u);
  const Schema& n = node.schemas.at(node.id);
  EXPECT_EQ(n.name, "Node");
  ASSERT_EQ(n.properties.size(), 1u);
  EXPECT_EQ(n.properties[0].schema_id, node.id);
  EXPECT_TRUE(node.codes.empty());

  Converted cycle = convert(doc, "#/components/schemas/A");
  // A and B are only aliases of each other, so unlike Node there is no schema to arrive at; a
  // warning and an Unknown schema take its place.
  EXPECT_EQ(cycle.codes, std::vector<std::string>{"openapi-ref-cycle"});
  // The pointer of the last alias reached, the one that closes the cycle.
  EXPECT_EQ(cycle.id, id_of("#/components/schemas/B"));
  EXPECT_EQ(cycle.schemas.at(cycle.id).kind, SchemaKind::Unknown);

  Converted ext = convert(doc, "#/components/schemas/Ext");
  EXPECT_EQ(ext.codes, (std::vector<std::string>{"openapi-external-ref",
                                                 "openapi-unresolved-ref"}));
  const Schema& e = ext.schemas.at(ext.id);
  // A reference that cannot be followed gets the id of the place where it stands, not of its
  // target.
  EXPECT_EQ(e.properties[0].schema_id,
            id_of("#/components/schemas/Ext/properties/x"));
  EXPECT_EQ(e.properties[1].schema_id,
            id_of("#/components/schemas/Ext/properties/y"));

  // In a pointer ~1 stands for a slash and ~0 for a tilde, so the last token reads "a/b~c", and
  // the name is the unescaped form.
  Converted escaped = convert(doc, "#/components/schemas/a~1b~0c");
  EXPECT_EQ(escaped.schemas.at(escaped.id).name, "a/b~c");
}

TEST(OpenApiSchemas, ReferenceChainsStopAtThe32ndHop) {
  // R0 -> R1 -> ... -> Rn, Rn a string; the start reference is hop 1.
  auto chain = [](int links) {
    // chain(2) gives R0 -> R1 -> R2, with R2 the string, so a chain of n links takes n + 1 hops
    // counting the starting reference.
    std::string text = R"({"components": {"schemas": {)";
    for (int i = 0; i < links; ++i) {
      text += "\"R" + std::to_string(i) +
              R"(": {"$ref": "#/components/schemas/R)" + std::to_string(i + 1) +
              "\"},";
    }
    text += "\"R" + std::to_string(links) + R"(": {"type": "string"}}}})";
    return text;
  };
  const JsonValue ok = parse(chain(30));  // 31 hops from the start
  Converted resolved = convert(ok, "#/components/schemas/R0");
  EXPECT_TRUE(resolved.codes.empty());
  EXPECT_EQ(resolved.id, id_of("#/components/schemas/R30"));
  EXPECT_EQ(resolved.schemas.at(resolved.id).kind, SchemaKind::String);

  const JsonValue past = parse(chain(31));  // a 32nd hop
  Converted stopped = convert(past, "#/components/schemas/R0");
  EXPECT_EQ(stopped.codes, std::vector<std::string>{"openapi-ref-depth"});
  // The id names R31, where the 32nd hop would lead, but its kind is Unknown although R31 is
  // declared a string.
  EXPECT_EQ(stopped.id, id_of("#/components/schemas/R31"));
  EXPECT_EQ(stopped.schemas.at(stopped.id).kind, SchemaKind::Unknown);
}

TEST(OpenApiSchemas, KindsNullableEnumsAndConstraints) {
  // Several entries contradict themselves or leave something out. t2 has only "null" as type, so
  // its kind comes from items. t5 lists null and also says nullable false, and the list wins. In
  // t8 oneOf is not an array, and the declared type decides the kind. t11 has no type and is an
  // object because of its properties.
  const JsonValue doc = parse(R"({"s": {
    "t1": {"type": ["string", "null"]},
    "t2": {"type": ["null"], "items": {}},
    "t3": {"type": "null"},
    "t4": {"type": "integer", "nullable": true},
    "t5": {"type": ["null", "number"], "nullable": false},
    "t6": {"allOf": [{"$ref": "#/s/t3"}, {"$ref": "#/s/t4"}]},
    "t7": {"oneOf": [{"type": "string"}], "anyOf": "ignored"},
    "t8": {"oneOf": {"x": 1}, "anyOf": [{}], "type": "boolean"},
    "t9": {"enum": [1, -2, 2.5, "x", null, true, {"o": 1}, [1]], "const": 1.5e-7},
    "t10": {"minLength": 2.0, "maxLength": -1, "minItems": 3, "maxItems": 1e2,
            "minimum": 1.5, "maximum": 10, "pattern": "^a$", "format": "uuid"},
    "t11": {"properties": {"p": {}}, "required": ["p", 3]}
  }})");
  struct Case {
    const char* name;
    SchemaKind kind;
    bool nullable;
  } cases[] = {
      {"t1", SchemaKind::String, true},
      {"t2", SchemaKind::Array, true},
      {"t3", SchemaKind::Null, false},
      {"t4", SchemaKind::Integer, true},
      {"t5", SchemaKind::Number, true},
      {"t6", SchemaKind::Intersection, false},
      {"t7", SchemaKind::Union, false},
      {"t8", SchemaKind::Boolean, false},
      {"t11", SchemaKind::Object, false},
  };
  for (const Case& c : cases) {
    Converted r = convert(doc, std::string("#/s/") + c.name);
    const Schema& s = r.schemas.at(r.id);
    EXPECT_EQ(s.kind, c.kind) << c.name;
    EXPECT_EQ(s.nullable, c.nullable) << c.name;
  }
  Converted all_of = convert(doc, "#/s/t6");
  // Variants given by reference keep the ids of their targets, while the inline one of t7 below is
  // named after its parent with "/variants/0", not "/oneOf/0".
  EXPECT_EQ(all_of.schemas.at(all_of.id).variants,
            (std::vector<std::string>{id_of("#/s/t3"), id_of("#/s/t4")}));
  Converted one_of = convert(doc, "#/s/t7");
  EXPECT_EQ(one_of.schemas.at(one_of.id).variants,
            std::vector<std::string>{id_of("#/s/t7/variants/0")});

  Converted e = convert(doc, "#/s/t9");
  const Schema& en = e.schemas.at(e.id);
  // The object and the array in the enum are dropped; the other six values keep their order and
  // their JSON types.
  EXPECT_EQ(en.enum_values,
            (std::vector<Literal>{{LiteralKind::Integer, "1"},
                                  {LiteralKind::Integer, "-2"},
                                  {LiteralKind::Number, "2.5"},
                                  {LiteralKind::String, "x"},
                                  {LiteralKind::Null, "null"},
                                  {LiteralKind::Boolean, "true"}}));
  EXPECT_EQ(en.const_value, (Literal{LiteralKind::Number, "1.5e-7"}));

  Converted k = convert(doc, "#/s/t10");
  const Constraints& c = k.schemas.at(k.id).constraints;
  // Lengths and counts are taken only from plain non-negative integers: 2.0, -1 and 1e2 are left
  // unset, and only 3 remains. The minimum and maximum are kept as texts, so fractions are fine
  // there.
  EXPECT_EQ(c.min_length, std::nullopt);
  EXPECT_EQ(c.max_length, std::nullopt);
  EXPECT_EQ(c.min_items, 3u);
  EXPECT_EQ(c.max_items, std::nullopt);
  EXPECT_EQ(c.minimum, "1.5");
  EXPECT_EQ(c.maximum, "10");
  EXPECT_EQ(c.pattern, "^a$");
  EXPECT_EQ(k.schemas.at(k.id).format, "uuid");
  Converted req = convert(doc, "#/s/t11");
  // The 3 in the required list is no property name and does not disturb "p".
  EXPECT_TRUE(req.schemas.at(req.id).properties[0].required);
}

TEST(OpenApiSchemas, LiteralAndPatternLengthLimits) {
  const std::string long_text(129, 'a');
  const JsonValue doc =
      parse(R"({"s": {"enum": [")" + long_text + R"(", "ok"], "pattern": ")" +
            std::string(257, 'p') + R"("}, "e": {"enum": [)" +
            [] {
              // Lists the numbers 0 to 69, six more than the 64 enum values kept.
              std::string list;
              for (int i = 0; i < 70; ++i)
                list += (i ? "," : "") + std::to_string(i);
              return list;
            }() +
            "]}}");
  Converted s = convert(doc, "#/s");
  // The 129-character value is left out on its own, and the short one after it survives.
  EXPECT_EQ(s.schemas.at(s.id).enum_values,
            (std::vector<Literal>{{LiteralKind::String, "ok"}}));
  EXPECT_EQ(s.schemas.at(s.id).constraints.pattern, std::nullopt);
  Converted e = convert(doc, "#/e");
  EXPECT_EQ(e.schemas.at(e.id).enum_values.size(), 64u);
}

TEST(OpenApiSchemas, DepthAndCountBudgetsGivePlaceholders) {
  // 70 levels of nested properties below the media type's schema.
  std::string deep = R"({"d": )";
  // Each round opens two objects, the schema and its properties, which is why the closing loop
  // adds two braces each time.
  for (int i = 0; i < 70; ++i) deep += R"({"properties": {"p": )";
  deep += "{}";
  for (int i = 0; i < 70; ++i) deep += "}}";
  deep += "}";
  // The text nests 142 objects: two for each of the 70 levels, the outer one and the innermost
  // empty one. The parser's limit is set well above that so that the schema depth limit is the one
  // reached.
  auto parsed = parse_json(deep, JsonOptions{.max_depth = 400});
  ASSERT_TRUE(parsed.has_value());
  Converted d = convert(*parsed, "#/d");
  EXPECT_EQ(d.codes, std::vector<std::string>{"openapi-schema-depth"});
  // The placeholder's id comes from a fixed pointer for the warning code, not from the property
  // that was cut off.
  const std::string placeholder =
      schema_id("openapi:api.yaml:#/railvane-budget/openapi-schema-depth");
  ASSERT_EQ(d.schemas.count(placeholder), 1u);
  EXPECT_EQ(d.schemas.at(placeholder).confidence, Confidence::Inferred);
  // Levels 0..63 are converted; the property at level 64 is the placeholder.
  std::string pointer = "#/d";
  // Level 0 is "#/d" itself, so 63 steps lead to level 63, the last one converted.
  for (int i = 0; i < 63; ++i) pointer += "/properties/p";
  EXPECT_EQ(d.schemas.at(id_of(pointer)).properties[0].schema_id, placeholder);

  std::string wide = R"({"w": {"properties": {)";
  // 1001 properties and, below, 101 variants each go one past their limits of 1000 and 100.
  for (int i = 0; i < 1001; ++i) {
    wide += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\": {}";
  }
  wide += R"(}, "oneOf": [)";
  for (int i = 0; i < 101; ++i) wide += i ? ",{}" : "{}";
  wide += "]}}";
  Converted w = convert(parse(wide), "#/w");
  EXPECT_EQ(w.codes,
            (std::vector<std::string>{"openapi-schema-property-budget",
                                      "openapi-schema-variant-budget"}));
  EXPECT_EQ(w.schemas.at(w.id).properties.size(), 1000u);
  EXPECT_EQ(w.schemas.at(w.id).variants.size(), 100u);
}

// The text is made from the parsed value, not copied from the source: "-2.5E+3" becomes "-2500.0".
// Whole floating values keep a ".0" up to 1e15, and from 1e16 the exponent form is used; on the
// small side 0.00001 is written out and 1.25e-6 is not. The largest unsigned 64-bit integer stays
// exact, while the longer integer in the last case is rounded to a double.
TEST(OpenApiSchemas, NumberTexts) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {"0", "0"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"0.0", "0.0"},
      {"3.0", "3.0"},
      {"12.34", "12.34"},
      {"0.00001", "0.00001"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e16"},
      {"1e21", "1e21"},
      {"1.5e-7", "1.5e-7"},
      {"-2.5E+3", "-2500.0"},
      {"1.25e-6", "1.25e-6"},
      {"123456789012345678901", "1.2345678901234568e20"},
  };
  for (const Case& c : cases) {
    auto v = parse_json(c.json);
    ASSERT_TRUE(v.has_value()) << c.json;
    EXPECT_EQ(openapi_number_text(v->as_number()), c.text) << c.json;
  }
}

TEST(OpenApiContext, WarnOnceAndPointerEscapes) {
  OpenApiContext context;
  context.warn_once("c", "m");
  context.warn_once("c", "m");
  context.warn("r", "m");
  context.warn("r", "m");
  // The repeated warn_once adds one entry and the two warn calls add two, which makes three.
  EXPECT_EQ(context.diagnostics.size(), 3u);
  EXPECT_EQ(escape_pointer_token("/pets/{id}"), "~1pets~1{id}");
  // The tilde must be escaped as well, or a name holding "~1" would read back as a slash.
  EXPECT_EQ(escape_pointer_token("a~b"), "a~0b");
}

}  // namespace
}  // namespace railvane
