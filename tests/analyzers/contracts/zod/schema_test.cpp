// Conversion of Zod expressions into map schemas, with the per-route
// budget.

#include "analyzers/contracts/zod/schema.h"

#include <gtest/gtest.h>

#include <string>

#include "core/path.h"
#include "zod_test_support.h"

namespace railvane {
namespace {

using namespace railvane::testing;

// The location handed to each conversion. It comes back in the evidence of a schema and as the
// source of a budget diagnostic, where the tests compare against it.
const std::optional<SourceLocation> kAt = SourceLocation{"src/route.ts", 3, 1};

// Holds what convert() moves out of its local context, so the results can be inspected after the
// index and the readings are gone.
struct Converted {
  std::optional<std::string> id;
  std::vector<Schema> schemas;
  std::vector<Diagnostic> diagnostics;

  // Looks a schema up by the id derived from its key. A miss records a test failure and returns a
  // shared default schema, so the caller's later checks still have an object to read. The
  // reference otherwise points into this Converted, which must outlive it.
  const Schema& at(const std::string& key) const {
    for (const Schema& s : schemas) {
      if (s.id == schema_id(key)) return s;
    }
    ADD_FAILURE() << "no schema for " << key;
    static const Schema kNone;
    return kNone;
  }
};

// Converts `expression` as the declaration `name` of src/schemas.ts, whose
// whole source is `source`.
Converted convert(const std::string& expression, const std::string& source = "",
                  const std::string& name = "User") {
  // The context is built on the readings and the readings on the index, so they are declared in
  // that order. Each call starts with a fresh context: budget and finished schemas do not carry
  // over. Tests that need several conversions to share them build the context themselves.
  JsModuleIndex index;
  const JsModule& module = add_module(index, "src/schemas.ts", source);
  ZodReadings readings(index);
  ZodSchemaContext context(readings);
  Converted out;
  // The key has the same form as the one a reference to a declaration in this module gets. That
  // lets a use of `name` inside `source` meet the schema being converted here.
  out.id = zod_expression_schema(context, module, expression,
                                 "zod:src/schemas.ts:" + name, name, kAt);
  out.schemas = std::move(context.schemas);
  out.diagnostics = std::move(context.diagnostics);
  return out;
}

// Lists names in the order the schemas were produced, with "-" for a schema that has no name.
std::vector<std::string> names_in_order(const Converted& c) {
  std::vector<std::string> names;
  for (const Schema& s : c.schemas) names.push_back(s.name.value_or("-"));
  return names;
}

TEST(ZodSchema, ObjectWithScalarProperties) {
  const Converted c = convert(
      "z.object({ id: z.string().uuid(), nick: z.string().min(2).optional(), "
      "age: z.number().int().nullable(), 'first-name': z.string() })");
  const std::string key = "zod:src/schemas.ts:User";
  ASSERT_EQ(c.id, schema_id(key));
  // A schema is appended once it is finished, so the four properties come before the object that
  // holds them. Other tests rely on this order when they read schemas[0] as the innermost schema.
  EXPECT_EQ(names_in_order(c), (std::vector<std::string>{
                                   "id", "nick", "age", "first-name", "User"}));
  const Schema& user = c.at(key);
  EXPECT_EQ(user.kind, SchemaKind::Object);
  // Nullability of a property is its own, not its parent's.
  EXPECT_FALSE(user.nullable);
  EXPECT_EQ(user.confidence, Confidence::Exact);
  // optional() clears `required` on the property entry, as for nick. nullable() does not: age
  // stays required, and its own schema carries the nullable flag. A quoted key loses its quotes
  // before it enters the id.
  EXPECT_EQ(user.properties,
            (std::vector<SchemaProperty>{
                {"id", schema_id(key + ":property:id"), true},
                {"nick", schema_id(key + ":property:nick"), false},
                {"age", schema_id(key + ":property:age"), true},
                {"first-name", schema_id(key + ":property:first-name"), true},
            }));
  EXPECT_EQ(
      user.evidence,
      (std::vector<Evidence>{Evidence::make(
          EvidenceKind::Call,
          "Schema resolved from a Zod declaration used by the handler", kAt)}));

  const Schema& id = c.at(key + ":property:id");
  EXPECT_EQ(id.kind, SchemaKind::String);
  EXPECT_EQ(id.format, "uuid");
  const Schema& nick = c.at(key + ":property:nick");
  EXPECT_EQ(nick.constraints.min_length, 2u);
  const Schema& age = c.at(key + ":property:age");
  EXPECT_EQ(age.kind, SchemaKind::Integer);
  EXPECT_TRUE(age.nullable);
}

// Each expression gives exactly one schema, also when its constructor or name is not understood:
// the kind is then Unknown rather than the result missing. A literal takes its kind from the
// parsed value, so 1.5, which the literal parser refuses, has neither kind nor constant.
TEST(ZodSchema, KindsOfEveryConstructor) {
  struct Case {
    std::string expression;
    SchemaKind kind;
    std::optional<Literal> constant;
  } cases[] = {
      {"z.string()", SchemaKind::String, std::nullopt},
      {"z.number()", SchemaKind::Number, std::nullopt},
      {"z.number().int().positive()", SchemaKind::Integer, std::nullopt},
      {"z.boolean()", SchemaKind::Boolean, std::nullopt},
      {"z.literal(42)", SchemaKind::Integer,
       Literal{LiteralKind::Integer, "42"}},
      {"z.literal('on')", SchemaKind::String,
       Literal{LiteralKind::String, "on"}},
      {"z.literal(true)", SchemaKind::Boolean,
       Literal{LiteralKind::Boolean, "true"}},
      {"z.literal(null)", SchemaKind::Null, Literal{LiteralKind::Null, "null"}},
      {"z.literal(1.5)", SchemaKind::Unknown, std::nullopt},
      {"z.any()", SchemaKind::Unknown, std::nullopt},
      {"z.date()", SchemaKind::Unknown, std::nullopt},
      {"z.lazy(() => z.string())", SchemaKind::Unknown, std::nullopt},
      {"NotDeclared", SchemaKind::Unknown, std::nullopt},
      {"z.optional(z.boolean())", SchemaKind::Boolean, std::nullopt},
  };
  for (const Case& c : cases) {
    const Converted got = convert(c.expression);
    ASSERT_EQ(got.schemas.size(), 1u) << c.expression;
    EXPECT_EQ(got.schemas[0].kind, c.kind) << c.expression;
    EXPECT_EQ(got.schemas[0].const_value, c.constant) << c.expression;
    EXPECT_FALSE(got.schemas[0].format) << c.expression;
  }
}

// The values lose their quotes and become String literals. The argument of default() repeats "a"
// but adds no third value.
TEST(ZodSchema, EnumIsAStringWithValues) {
  const Converted c = convert(R"(z.enum(["a", "b"]).default("a"))");
  ASSERT_EQ(c.schemas.size(), 1u);
  EXPECT_EQ(c.schemas[0].kind, SchemaKind::String);
  EXPECT_EQ(c.schemas[0].enum_values,
            (std::vector<Literal>{{LiteralKind::String, "a"},
                                  {LiteralKind::String, "b"}}));
  EXPECT_FALSE(c.schemas[0].format);
}

TEST(ZodSchema, ArrayAndUnionMembers) {
  const std::string key = "zod:src/schemas.ts:User";
  const Converted array = convert("z.array(z.string()).max(3)");
  ASSERT_EQ(array.schemas.size(), 2u);
  EXPECT_EQ(array.schemas[0].id, schema_id(key + ":items"));
  EXPECT_EQ(array.schemas[0].kind, SchemaKind::String);
  // Items have no name of their own, unlike object properties, which are named after their key.
  EXPECT_FALSE(array.schemas[0].name);
  EXPECT_EQ(array.schemas[1].items, schema_id(key + ":items"));
  EXPECT_EQ(array.schemas[1].constraints.max_items, 3u);

  // An array without an argument still gets an items schema, of kind Unknown, so there are two
  // schemas here as well.
  const Converted empty = convert("z.array()");
  ASSERT_EQ(empty.schemas.size(), 2u);
  EXPECT_EQ(empty.schemas[0].kind, SchemaKind::Unknown);

  // Variant ids are numbered by position. The unresolved name in the middle keeps its place as an
  // Unknown variant, so z.number() is variant 2 and not 1.
  const Converted u =
      convert("z.union([z.string(), SomeUnknownName, z.number()])");
  const Schema& union_schema = u.at(key);
  EXPECT_EQ(union_schema.kind, SchemaKind::Union);
  EXPECT_EQ(union_schema.variants,
            (std::vector<std::string>{schema_id(key + ":variant:0"),
                                      schema_id(key + ":variant:1"),
                                      schema_id(key + ":variant:2")}));
  EXPECT_EQ(u.at(key + ":variant:1").kind, SchemaKind::Unknown);
}

// A shape that cannot be listed from the text fails the whole conversion, and a nested failure
// fails the object around it. No diagnostic is expected because no budget was reached.
TEST(ZodSchema, MalformedShapesGiveNothing) {
  for (const char* expression :
       {"z.object(shape)", "z.object({ [key]: z.string() })",
        "z.union(members)", "z.object({ a: z.object(shape) })"}) {
    const Converted c = convert(expression);
    EXPECT_FALSE(c.id) << expression;
    EXPECT_TRUE(c.diagnostics.empty()) << expression;
  }
  // Spreads, shorthands and methods are skipped, not fatal.
  const Converted spread = convert(
      "z.object({ ...Base.shape, short, m() { return 1 }, a: z.string() })");
  ASSERT_TRUE(spread.id);
  // Of the four entries only `a` becomes a property.
  EXPECT_EQ(spread.at("zod:src/schemas.ts:User").properties.size(), 1u);
}

// The kind stays that of the input, String, although the transform yields something else at run
// time. The lower confidence is what marks the difference.
TEST(ZodSchema, TransformLowersConfidence) {
  const Converted c = convert("z.string().transform(Number)");
  ASSERT_EQ(c.schemas.size(), 1u);
  EXPECT_EQ(c.schemas[0].kind, SchemaKind::String);
  EXPECT_EQ(c.schemas[0].confidence, Confidence::Inferred);
}

// The kind comes from the call that starts the chain.
TEST(ZodSchema, KindByTheOutermostCall) {
  const std::string key = "zod:src/schemas.ts:User";
  const Converted array = convert("z.array(z.object({ k: z.string() }))");
  const Schema& outer = array.at(key);
  EXPECT_EQ(outer.kind, SchemaKind::Array);
  EXPECT_TRUE(outer.properties.empty());
  EXPECT_EQ(outer.items, schema_id(key + ":items"));
  const Schema& items = array.at(key + ":items");
  EXPECT_EQ(items.kind, SchemaKind::Object);
  EXPECT_EQ(items.properties,
            (std::vector<SchemaProperty>{
                {"k", schema_id(key + ":items:property:k"), true}}));

  // The z.string() inside the argument neither gives the expression its kind nor gets a schema of
  // its own, hence one Unknown schema.
  const Converted extended = convert("Base.extend({ name: z.string() })");
  ASSERT_EQ(extended.schemas.size(), 1u);
  EXPECT_EQ(extended.schemas[0].kind, SchemaKind::Unknown);

  // A wrapper adds no level to the key: the object itself is found under the key of the whole
  // expression.
  const Converted wrapped = convert("z.optional(z.object({ a: z.number() }))");
  EXPECT_EQ(wrapped.at(key).kind, SchemaKind::Object);
  EXPECT_EQ(wrapped.at(key).properties.size(), 1u);
}

// Modifiers count only in the expression's own chain.
TEST(ZodSchema, ModifiersOfTheOwnChain) {
  const std::string key = "zod:src/schemas.ts:User";
  const Converted array = convert("z.array(z.string().min(2)).max(5)");
  // Comparing the whole Constraints value also proves that the inner min(2) did not reach the
  // array, which a check of max_items alone would miss.
  Constraints outer;
  outer.max_items = 5;
  EXPECT_EQ(array.at(key).constraints, outer);
  EXPECT_EQ(array.at(key + ":items").constraints.min_length, 2u);

  const Converted address = convert(
      "z.object({ address: z.object({ zip: z.string().optional() }), "
      "tags: z.array(z.string().nullable()), "
      "when: z.array(z.string().datetime()).refine(f) })");
  const Schema& user = address.at(key);
  ASSERT_EQ(user.properties.size(), 3u);
  // The optional() on zip belongs two levels down, so address stays required and only zip is not.
  EXPECT_TRUE(user.properties[0].required);
  const Schema& zip_parent = address.at(key + ":property:address");
  ASSERT_EQ(zip_parent.properties.size(), 1u);
  EXPECT_FALSE(zip_parent.properties[0].required);
  EXPECT_FALSE(address.at(key + ":property:tags").nullable);
  EXPECT_TRUE(address.at(key + ":property:tags:items").nullable);
  // The refine() on `when` lowers the confidence of that property alone; the object around it
  // stays Exact.
  EXPECT_EQ(user.confidence, Confidence::Exact);
  EXPECT_EQ(address.at(key + ":property:when").confidence,
            Confidence::Inferred);
  EXPECT_FALSE(address.at(key + ":property:when").format);
}

// A formatter's layout of a declaration reads the same as one line.
TEST(ZodSchema, ChainBrokenOverLines) {
  const std::string source =
      "export const User = z\n"
      "  .object({ id: z.string().uuid() })\n"
      "  .strict();\n"
      "export const Holder = z.object({ user: User });\n";
  const Converted c = convert("z.object({ user: User })", source, "Holder");
  const Schema& user = c.at("zod:src/schemas.ts:User");
  EXPECT_EQ(user.kind, SchemaKind::Object);
  EXPECT_EQ(user.name, "User");
  ASSERT_EQ(user.properties.size(), 1u);
  EXPECT_EQ(c.at("zod:src/schemas.ts:User:property:id").format, "uuid");
  // The property refers to the declaration's id; its own key has no schema.
  const Schema& holder = c.at("zod:src/schemas.ts:Holder");
  EXPECT_EQ(holder.properties[0].schema_id,
            schema_id("zod:src/schemas.ts:User"));
  // The three are the id property, User and Holder.
  EXPECT_EQ(c.schemas.size(), 3u);
}

// Node refers to itself while it is still being converted. The inner reference is answered with
// the id of the outer conversion, which works because convert() uses the declaration's own key.
// That leaves name, children and Node as the three schemas, and no budget is spent on endless
// expansion.
TEST(ZodSchema, RecursiveDeclarationStopsAtItself) {
  const std::string source =
      "const Node = z.object({ name: z.string(), children: z.array(Node) });\n";
  const Converted c =
      convert("z.object({ name: z.string(), children: z.array(Node) })", source,
              "Node");
  const std::string key = "zod:src/schemas.ts:Node";
  ASSERT_EQ(c.id, schema_id(key));
  EXPECT_EQ(c.at(key + ":property:children").items, schema_id(key));
  EXPECT_EQ(c.schemas.size(), 3u);
  EXPECT_TRUE(c.diagnostics.empty());
}

TEST(ZodSchema, SchemaReachedTwiceIsProducedOnce) {
  JsModuleIndex index;
  const JsModule& module = add_module(
      index, "s.ts",
      "const A = z.string();\nconst B = z.object({ x: A, y: A });\n");
  ZodReadings readings(index);
  ZodSchemaContext context(readings);
  // B is a plain reference, so it is followed to its declaration and takes that declaration's key;
  // "k1" produces no schema.
  auto first = zod_expression_schema(context, module, "B", "k1", "k", kAt);
  auto second = zod_expression_schema(
      context, module, "z.object({ x: A, y: A })", "zod:s.ts:B", "B", kAt);
  EXPECT_EQ(first, schema_id("zod:s.ts:B"));
  EXPECT_EQ(second, first);
  // A, then B.
  ASSERT_EQ(context.schemas.size(), 2u);
  EXPECT_EQ(context.schemas[0].id, schema_id("zod:s.ts:A"));
  // Each conversion call is one step. The first request takes six: B, its declaration, x, the
  // declaration of A, y, and A again, now already done. The second request finds B finished and
  // adds the seventh.
  EXPECT_EQ(context.steps, 7u);
}

// Generated inputs at each per-route limit and one past it.
std::string object_of(size_t properties) {
  std::string text = "z.object({";
  for (size_t i = 0; i < properties; ++i) {
    text += " p" + std::to_string(i) + ": z.string(),";
  }
  // The comma after the last property stays in the text and must not count as a further property,
  // or the exact counts below would be off by one.
  return text + " })";
}

// A depth of 2 gives z.array(z.array(z.string())), which is depth + 1 nested conversions.
std::string nested_arrays(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "z.array(";
  text += "z.string()";
  return text + std::string(depth, ')');
}

// One property past the limit is dropped without a diagnostic, so both sizes give the same counts:
// kZodMaxItems properties plus the object itself. The other limits do report when they stop.
TEST(ZodSchema, ItemsReadUpToTheLimit) {
  const std::string key = "zod:src/schemas.ts:User";
  for (size_t n : {kZodMaxItems, kZodMaxItems + 1}) {
    const Converted c = convert(object_of(n));
    EXPECT_EQ(c.at(key).properties.size(), kZodMaxItems) << n;
    EXPECT_EQ(c.schemas.size(), kZodMaxItems + 1) << n;
    EXPECT_TRUE(c.diagnostics.empty()) << n;
  }
  std::string members;
  // The <= is deliberate: it makes one member more than the limit allows.
  for (size_t i = 0; i <= kZodMaxItems; ++i) members += "z.boolean(), ";
  const Converted u = convert("z.union([" + members + "])");
  EXPECT_EQ(u.at(key).variants.size(), kZodMaxItems);
}

TEST(ZodSchema, DepthLimit) {
  // Each z.array( is one nested conversion, the innermost string another.
  const Converted at_limit = convert(nested_arrays(kZodMaxDepth - 1));
  EXPECT_TRUE(at_limit.diagnostics.empty());
  EXPECT_EQ(at_limit.schemas.size(), kZodMaxDepth);
  EXPECT_EQ(at_limit.schemas[0].kind, SchemaKind::String);

  // With one array more, the string would be one level too deep and is refused. An array survives
  // the loss of its items, so the count is again kZodMaxDepth, now made up of arrays alone.
  const Converted past = convert(nested_arrays(kZodMaxDepth));
  ASSERT_EQ(past.diagnostics.size(), 1u);
  EXPECT_EQ(past.diagnostics[0].code, "schema-analysis-budget");
  EXPECT_EQ(past.diagnostics[0].message,
            "Stopped expanding a Zod schema after reaching the per-route "
            "analysis budget");
  EXPECT_EQ(past.diagnostics[0].source, kAt);
  // The innermost array keeps no items; every array is still produced.
  EXPECT_EQ(past.schemas.size(), kZodMaxDepth);
  EXPECT_EQ(past.schemas[0].kind, SchemaKind::Array);
  EXPECT_FALSE(past.schemas[0].items);
}

TEST(ZodSchema, SchemaCountLimit) {
  JsModuleIndex index;
  const JsModule& module = add_module(index, "s.ts", "");
  // With kZodMaxSchemas - 2 properties the object brings the total to one below the limit, and the
  // string fills it. With one property more the limit is already reached and the string is
  // refused. The item limit must be high enough not to cut these objects short.
  for (size_t first : {kZodMaxSchemas - 2, kZodMaxSchemas - 1}) {
    ZodReadings readings(index);
    ZodSchemaContext context(readings);
    // `first` properties and the object: first + 1 schemas.
    ASSERT_TRUE(zod_expression_schema(context, module, object_of(first), "a",
                                      "A", kAt));
    auto next =
        zod_expression_schema(context, module, "z.string()", "b", "B", kAt);
    if (first + 1 <= kZodMaxSchemas - 1) {
      EXPECT_TRUE(next);
      EXPECT_TRUE(context.diagnostics.empty());
      EXPECT_EQ(context.schemas.size(), kZodMaxSchemas);
    } else {
      EXPECT_FALSE(next);
      ASSERT_EQ(context.diagnostics.size(), 1u);
      EXPECT_EQ(context.diagnostics[0].code, "schema-analysis-budget");
    }
  }
}

// Two objects of 600 properties: the second stops at its 400th property and
// fails as a whole; its produced properties stay without a parent.
TEST(ZodSchema, BudgetStopFailsTheEnclosingObject) {
  JsModuleIndex index;
  const JsModule& module = add_module(index, "s.ts", "");
  ZodReadings readings(index);
  ZodSchemaContext context(readings);
  EXPECT_TRUE(
      zod_expression_schema(context, module, object_of(600), "a", "A", kAt));
  EXPECT_FALSE(
      zod_expression_schema(context, module, object_of(600), "b", "B", kAt));
  // The first object takes 601 places and 399 properties of the second fill the rest, 1000 in all.
  // Both numbers have to change if the schema limit does.
  EXPECT_EQ(context.schemas.size(), 601u + 399u);
  EXPECT_EQ(context.diagnostics.size(), 1u);
  // Once stopped, even a finished schema is refused.
  EXPECT_FALSE(
      zod_expression_schema(context, module, object_of(600), "a", "A", kAt));
  // The stop is reported once per context; later refusals add no further diagnostic.
  EXPECT_EQ(context.diagnostics.size(), 1u);
}

TEST(ZodSchema, StepLimit) {
  JsModuleIndex index;
  const JsModule& module = add_module(index, "s.ts", "");
  for (uint64_t calls : {kZodMaxSteps, kZodMaxSteps + 1}) {
    ZodReadings readings(index);
    ZodSchemaContext context(readings);
    std::optional<std::string> last;
    // The first call produces the schema; the others find it done.
    for (uint64_t i = 0; i < calls; ++i) {
      // The same key is used each time, so no new schemas appear and the step limit is what stops
      // the loop, not the schema limit.
      last =
          zod_expression_schema(context, module, "z.string()", "k", "K", kAt);
    }
    // A refused call is counted too, so steps ends one above the limit in the second round.
    EXPECT_EQ(context.steps, calls);
    EXPECT_EQ(last.has_value(), calls <= kZodMaxSteps) << calls;
    EXPECT_EQ(context.diagnostics.size(), calls <= kZodMaxSteps ? 0u : 1u);
  }
}

// A large declaration that fails, referenced by every member of a union, is
// read once: each later reference costs its conversion calls, not a new scan
// of the text.
TEST(ZodSchema, FailedDeclarationIsNotScannedAgain) {
  // Each round adds seven characters, so the declaration grows to about 140000. The computed key
  // in front of it is what makes the object fail.
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += "a(b)c, ";
  std::string members;
  for (size_t i = 0; i < kZodMaxItems; ++i) members += "Big, ";
  JsModuleIndex index;
  const JsModule& module = add_module(
      index, "s.ts",
      "const Big = z.object({ [computed]: z.string(), " + junk + "});\n");
  ZodReadings readings(index);
  ZodSchemaContext context(readings);
  auto id = zod_expression_schema(context, module, "z.union([" + members + "])",
                                  "u", "U", kAt);
  ASSERT_TRUE(id);
  // The union is appended last, so back() is the union. It drops members that fail and still
  // succeeds, unlike an object with a failing property.
  EXPECT_TRUE(context.schemas.back().variants.empty());
  // One entry for all references shows that the reading of the text is kept even when it led to no
  // schema.
  EXPECT_EQ(readings.text.objects.size(), 1u);
}

}  // namespace
}  // namespace railvane
