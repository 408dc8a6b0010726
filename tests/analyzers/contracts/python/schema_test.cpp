/*
 * Drives the conversion of a Python annotation into schemas over module sources held in memory,
 * and pins ids, order, evidence and diagnostics. Each test fills a PyModuleIndex and passes an
 * annotation to convert, which runs one conversion with a fresh context and gathers the result in
 * a Converted. Tests then look schemas up by readable key, because ids are made from keys by
 * schema_id. Modules must be in the index before convert runs. The later tests build sources large
 * enough to reach the depth and step budgets.
 */
#include "analyzers/contracts/python/schema.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/path.h"
#include "python_test_support.h"

namespace railvane {
namespace {

using testing::add_py_import;
using testing::add_py_module;

const SourceLocation kRoute{"app/routes.py", 7, 1};

// What one conversion left behind: the id of the annotation's own schema, then the schemas and
// diagnostics in the order they were produced. Results stay separate because each convert call has
// its own context.
struct Converted {
  std::optional<std::string> id;
  std::vector<Schema> schemas;
  std::vector<Diagnostic> diagnostics;

  // Takes the key before schema_id is applied. The reference points into this object's vector, so
  // a temporary Converted may be read only within the same full expression, as in
  // convert_text(...).at(...).kind.
  const Schema& at(const std::string& key) const {
    for (const Schema& s : schemas) {
      if (s.id == schema_id(key)) return s;
    }
    // ADD_FAILURE does not stop the test, and a reference must still be returned, so a missing key
    // is recorded and the caller goes on with the first schema.
    ADD_FAILURE() << "no schema for " << key;
    return schemas.front();
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const Schema& s : schemas) out.push_back(s.id);
    return out;
  }
};

// The key names the schema of an annotation that is not a model class. A model class is keyed by
// its file and class name instead, so "Optional[Item]" converted under "python:k" yields the id of
// "pydantic:app/routes.py:Item".
Converted convert(const PyModuleIndex& index, const std::string& module,
                  const std::string& annotation,
                  const std::string& key = "python:k") {
  PythonClassFinder finder(index);
  PythonSchemaContext context(finder);
  // The result of find is dereferenced unchecked, so the caller must have added the module under
  // this same path.
  const PyModule& m = *index.find(testing::py_module_path(module));
  Converted out;
  // The conversion has to run before the next lines, since it fills the context whose schemas and
  // diagnostics they collect.
  out.id = python_annotation_schema(context, m, annotation, key, "p", kRoute);
  out.schemas =
      testing::produced_schemas(context.schemas, context.shared_schemas);
  out.diagnostics = std::move(context.diagnostics);
  return out;
}

// Converts against a module with empty source, so a name that is not built into the converter has
// no class to resolve to. That is how the annotation "Unknown" comes out as SchemaKind::Unknown.
Converted convert_text(const std::string& annotation) {
  PyModuleIndex index;
  add_py_module(index, "app/routes.py", "");
  return convert(index, "app/routes.py", annotation);
}

TEST(PythonAnnotationSchema, ModelClassFieldsInOrder) {
  PyModuleIndex index;
  add_py_module(index, "app/routes.py",
                "class Item(BaseModel):\n"
                "    name: str\n"
                "    price: float = 0\n"
                "    tags: List[str] = []\n"
                "    owner: Optional[User] = None\n"
                "\n"
                "class User(BaseModel):\n"
                "    id: Annotated[int, Doc('id')]\n");
  const Converted c = convert(index, "app/routes.py", "Optional[Item]");
  const std::string item = "pydantic:app/routes.py:Item";
  const std::string user = "pydantic:app/routes.py:User";
  ASSERT_EQ(c.id, schema_id(item));
  // A schema follows the ones it refers to: the element of tags comes before tags, User's field
  // before User, and Item last. There is no entry for ":owner", because a field typed as a model
  // points straight at the model's schema.
  const std::vector<std::string> order = {schema_id(item + ":name"),
                                          schema_id(item + ":price"),
                                          schema_id(item + ":tags:items"),
                                          schema_id(item + ":tags"),
                                          schema_id(user + ":id"),
                                          schema_id(user),
                                          schema_id(item)};
  EXPECT_EQ(c.ids(), order);
  EXPECT_EQ(c.at(item + ":price").kind, SchemaKind::Number);
  EXPECT_EQ(c.at(item + ":tags").items, schema_id(item + ":tags:items"));
  EXPECT_EQ(c.at(item + ":tags:items").name, std::nullopt);
  EXPECT_EQ(c.at(user + ":id").kind, SchemaKind::Integer);  // Annotated off

  const Schema& object = c.at(item);
  EXPECT_EQ(object.kind, SchemaKind::Object);
  EXPECT_EQ(object.name, "Item");
  // Reached through Optional[...], yet the classes are not nullable: the
  // optionality belongs to the parameter or property that uses them.
  EXPECT_FALSE(object.nullable);
  EXPECT_FALSE(c.at(user).nullable);
  // The last value says whether the property is required, which depends on the default: name has
  // none and is required, while "price: float = 0" is not. The owner property carries User's own
  // id.
  const std::vector<SchemaProperty> properties = {
      {"name", schema_id(item + ":name"), true},
      {"price", schema_id(item + ":price"), false},
      {"tags", schema_id(item + ":tags"), false},
      {"owner", schema_id(user), false},
  };
  EXPECT_EQ(object.properties, properties);
  ASSERT_EQ(object.evidence.size(), 1u);
  EXPECT_EQ(object.evidence[0].source, (SourceLocation{"app/routes.py", 1, 1}));
  EXPECT_EQ(c.at(item + ":name").evidence[0].source, object.evidence[0].source);
}

TEST(PythonAnnotationSchema, Forms) {
  struct Case {
    std::string annotation;
    std::optional<SchemaKind> kind;  // none: no schema
    bool nullable = false;
    std::vector<Literal> literals = {};
    size_t variants = 0;
    std::optional<std::string> format = std::nullopt;
  };
  // In a mixed Literal the kind comes from the first member, and 1.5 adds no enum value: [1, "a",
  // 1.5] gives Integer with two values. None never counts as a variant, but it sets nullable only
  // in the "|" spelling: "int | str | None" is nullable with two variants, "Union[int, None, str]"
  // has two variants and is not.
  const std::vector<Case> cases = {
      {"Optional[int]", SchemaKind::Integer, true},
      {"int | None", SchemaKind::Integer, true},
      {"'UUID'", SchemaKind::String, false, {}, 0, "uuid"},
      {"Set[str]", SchemaKind::Array},
      {"Literal[\"a\", 'b']",
       SchemaKind::String,
       false,
       {{LiteralKind::String, "a"}, {LiteralKind::String, "b"}}},
      {"Literal[1, \"a\", 1.5]",
       SchemaKind::Integer,
       false,
       {{LiteralKind::Integer, "1"}, {LiteralKind::String, "a"}}},
      {"Literal[None]", SchemaKind::Unknown},
      {"Union[int, None, str]", SchemaKind::Union, false, {}, 2},
      {"Union[int, Tuple[int], str]", SchemaKind::Union, false, {}, 3},
      {"Union[Annotated[int, X], str]", SchemaKind::Union, false, {}, 2},
      {"int | str", SchemaKind::Union, false, {}, 2},
      {"int | str | None", SchemaKind::Union, true, {}, 2},
      // Nothing is dropped for its type: mappings are objects, unknown
      // names and Any keep a shapeless schema.
      {"Dict[str, int]", SchemaKind::Object},
      {"dict", SchemaKind::Object},
      {"Mapping[str, Any]", SchemaKind::Object},
      {"Any", SchemaKind::Unknown},
      {"Unknown", SchemaKind::Unknown},
      {"Tuple[int, ...]", SchemaKind::Array},
      {"tuple[int, str]", SchemaKind::Array},
      {"conlist(int, min_items=1)", SchemaKind::Array},
      {"time", SchemaKind::String, false, {}, 0, "time"},
      {"bytes", SchemaKind::String, false, {}, 0, "binary"},
      {"uuid.UUID", SchemaKind::String, false, {}, 0, "uuid"},
      {"constr(max_length=3)", SchemaKind::String},
      {"conint(gt=0)", SchemaKind::Integer},
      {"confloat(ge=0)", SchemaKind::Number},
      {"Optional[Annotated[int, Field(gt=0)]]", SchemaKind::Integer, true},
  };
  for (const Case& c : cases) {
    const Converted got = convert_text(c.annotation);
    // The assertion stops the whole table at the first row whose presence is wrong, because the
    // checks below need a schema. The other checks let the remaining rows run.
    ASSERT_EQ(got.id.has_value(), c.kind.has_value()) << c.annotation;
    if (!got.id) continue;
    const Schema& s = got.at("python:k");
    EXPECT_EQ(s.kind, *c.kind) << c.annotation;
    EXPECT_EQ(s.name, "p") << c.annotation;
    EXPECT_EQ(s.nullable, c.nullable) << c.annotation;
    EXPECT_EQ(s.enum_values, c.literals) << c.annotation;
    EXPECT_EQ(s.variants.size(), c.variants) << c.annotation;
    EXPECT_EQ(s.format, c.format) << c.annotation;
    // Exact holds for the Unknown rows too: a shapeless schema does not lower the confidence.
    EXPECT_EQ(s.confidence, Confidence::Exact) << c.annotation;
  }
  // Members other than None keep their positions in the keys.
  const Converted u = convert_text("Union[None, int, Dict[str, int], str]");
  EXPECT_EQ(u.at("python:k").variants,
            (std::vector<std::string>{schema_id("python:k:variant:0"),
                                      schema_id("python:k:variant:1"),
                                      schema_id("python:k:variant:2")}));
  // Tuple[X, ...] keeps its element; a fixed tuple keeps none.
  EXPECT_EQ(convert_text("Tuple[int, ...]").at("python:k:items").kind,
            SchemaKind::Integer);
  EXPECT_FALSE(convert_text("Tuple[int, str]").at("python:k").items);
  EXPECT_EQ(convert_text("conlist(str)").at("python:k:items").kind,
            SchemaKind::String);
}

TEST(PythonAnnotationSchema, SelfReferenceAndImportedClass) {
  PyModuleIndex index;
  // This reference is used again after a second module is added, so the index must keep its
  // modules in place as it grows.
  PyModule& routes = add_py_module(index, "app/routes.py", "");
  add_py_module(index, "app/models.py",
                "class Node(BaseModel):\n"
                "    children: List[\"Node\"] = []\n"
                "    parent: Optional['Node'] = None\n");
  add_py_import(routes, {"Node"}, "app/models.py");
  // The annotation is dotted while the import lists only "Node", so the class has to be found by
  // the last part of the name.
  const Converted c = convert(index, "app/routes.py", "models.Node");
  const std::string node = "pydantic:app/models.py:Node";
  ASSERT_EQ(c.id, schema_id(node));
  // Two schemas are enough for a class that refers to itself. The children array comes first and
  // names Node's id before Node's schema is produced, and parent reuses that id, so the recursion
  // ends.
  EXPECT_EQ(c.ids(), (std::vector<std::string>{schema_id(node + ":children"),
                                               schema_id(node)}));
  EXPECT_EQ(c.at(node + ":children").items, schema_id(node));
  const Schema& object = c.at(node);
  ASSERT_EQ(object.properties.size(), 2u);
  EXPECT_EQ(object.properties[1].schema_id, schema_id(node));
  EXPECT_FALSE(object.properties[1].required);
}

TEST(PythonAnnotationSchema, RuntimeValidatorWarning) {
  PyModuleIndex index;
  add_py_module(index, "app/routes.py",
                "import x\n"
                "class Signup(BaseModel):\n"
                "    email: str\n"
                "\n"
                "    @field_validator('email')\n"
                "    def lower(cls, v):\n"
                "        return v.lower()\n");
  const Converted c = convert(index, "app/routes.py", "Signup");
  const Schema& object = c.at("pydantic:app/routes.py:Signup");
  // A validator can change or reject values in ways the schema does not show, so the class drops
  // from Exact to Inferred but keeps its fields.
  EXPECT_EQ(object.confidence, Confidence::Inferred);
  ASSERT_EQ(c.diagnostics.size(), 1u);
  EXPECT_EQ(c.diagnostics[0].code, "schema-runtime-validator");
  EXPECT_EQ(c.diagnostics[0].message,
            "Pydantic runtime validators for Signup are not simulated");
  EXPECT_EQ(c.diagnostics[0].source, (SourceLocation{"app/routes.py", 2, 1}));
}

// A chain of model classes, each with a field of the next one.
std::string model_chain(size_t classes) {
  std::string source;
  for (size_t i = 1; i <= classes; ++i) {
    source += "class M" + std::to_string(i) + "(BaseModel):\n";
    // The last class gets a plain integer, which ends the chain without naming a class that does
    // not exist.
    if (i < classes) {
      source += "    next: M" + std::to_string(i + 1) + "\n";
    } else {
      source += "    value: int\n";
    }
  }
  return source;
}

TEST(PythonAnnotationSchema, DepthBudgetAtSixtyFourModels) {
  {
    PyModuleIndex index;
    add_py_module(index, "app/routes.py", model_chain(63));
    const Converted c = convert(index, "app/routes.py", "M1");
    EXPECT_TRUE(c.diagnostics.empty());
    // 63 classes and the last one's integer field.
    EXPECT_EQ(c.schemas.size(), 64u);
  }
  PyModuleIndex index;
  add_py_module(index, "app/routes.py", model_chain(65));
  const Converted c = convert(index, "app/routes.py", "M1");
  ASSERT_EQ(c.id, schema_id("pydantic:app/routes.py:M1"));
  // These are M1 to M64. M64 is kept without properties, so the reference from M63 still has a
  // target, and M65 gets no schema.
  EXPECT_EQ(c.schemas.size(), 64u);
  EXPECT_TRUE(c.at("pydantic:app/routes.py:M64").properties.empty());
  EXPECT_EQ(c.at("pydantic:app/routes.py:M63").properties.size(), 1u);
  ASSERT_EQ(c.diagnostics.size(), 1u);
  EXPECT_EQ(c.diagnostics[0].code, "schema-analysis-budget");
  EXPECT_EQ(c.diagnostics[0].message,
            "Stopped expanding a Python schema after reaching the per-route "
            "analysis budget");
  EXPECT_EQ(c.diagnostics[0].source,
            (SourceLocation{"app/routes.py", 127, 1}));  // M64's line
}

// Eleven fields of a thousand members each take the route past its step
// budget inside the tenth field: the model keeps the ten fields read, the
// tenth only the members read before the budget ran out.
TEST(PythonAnnotationSchema, StepBudgetInsideOneModel) {
  // One name plus 999 repeats gives 1000 members. Repeated members are not merged, which is why f9
  // below has 1000 variants.
  std::string members = "A";
  for (int i = 1; i < 1000; ++i) members += ", A";
  // A has no fields and its schema is shared by all the unions, so it adds one schema to the total
  // however often it is named.
  std::string source = "class A(BaseModel):\n    pass\nclass M(BaseModel):\n";
  for (int field = 1; field <= 11; ++field) {
    source += "    f" + std::to_string(field) + ": Union[" + members + "]\n";
  }
  PyModuleIndex index;
  add_py_module(index, "app/routes.py", source);
  const Converted c = convert(index, "app/routes.py", "M");
  ASSERT_EQ(c.id, schema_id("pydantic:app/routes.py:M"));
  // A, the ten unions and M.
  EXPECT_EQ(c.schemas.size(), 12u);
  const Schema& model = c.at("pydantic:app/routes.py:M");
  ASSERT_EQ(model.properties.size(), 10u);
  EXPECT_EQ(model.properties.back().name, "f10");
  EXPECT_EQ(c.at("pydantic:app/routes.py:M:f9").variants.size(), 1000u);
  // Steps: the annotation, then per field itself and its members.
  EXPECT_EQ(c.at("pydantic:app/routes.py:M:f10").variants.size(),
            10000u - 1 - 9 * 1001 - 1);
  // The budget is reported once, although both the rest of f10 and the whole of f11 are left out.
  ASSERT_EQ(c.diagnostics.size(), 1u);
  EXPECT_EQ(c.diagnostics[0].code, "schema-analysis-budget");
}

}  // namespace
}  // namespace railvane
