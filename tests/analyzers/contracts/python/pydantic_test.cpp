#include "analyzers/contracts/python/pydantic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/contracts/python/annotation_text.h"
#include "python_test_support.h"

namespace railvane {
namespace {

using testing::add_py_import;
using testing::add_py_module;

TEST(PydanticFields, LinesCommentsAndDefaults) {
  const std::string declaration =
      "class Item(BaseModel):\n"
      "    name: str\n"
      "    price: float = 0\n"
      "    tags: List[str] = []  # shown on the card\n"
      "    note: str  # a comment is not part of the annotation\n"
      "    score: Annotated[int, Field(gt=0, le=10)] = 5\n"
      "    color: str = \"#fff\"  # quoted hashes stay\n"
      "    flag: bool = x == 1\n"
      "    size: int = 3\n"
      "    _cache: dict = {}\n"
      "    model_config = ConfigDict(frozen=True)\n"
      "    model_config: ClassVar[dict] = {}\n"
      "    owner: Optional[User] = Field(None, description=\"x\")\n"
      "\n"
      "    def total(self):\n"
      "        if self:\n"  // a block opener is not a field
      "            pass\n"
      "        count: int = 1\n"
      "        return count\n";
  const std::vector<PydanticField> fields = pydantic_fields(declaration);
  const std::vector<PydanticField> expected = {
      {"name", "str", std::nullopt},
      {"price", "float", "0"},
      {"tags", "List[str]", "[]"},
      {"note", "str", std::nullopt},
      {"score", "Annotated[int, Field(gt=0, le=10)]", "5"},
      {"color", "str", "\"#fff\""},
      {"flag", "bool", "x == 1"},
      {"size", "int", "3"},
      {"owner", "Optional[User]", "Field(None, description=\"x\")"},
      {"count", "int", "1"},  // a method's annotated assignment reads alike
  };
  EXPECT_EQ(fields, expected);
}

// Formatters split long Field(...) calls and Annotated[...] over lines:
// the field goes on to its closing bracket, and "..." on the next line
// still makes it required. A bracket that never closes ends the field at
// its first line.
TEST(PydanticFields, SplitOverLines) {
  const std::string declaration =
      "class Item(BaseModel):\n"
      "    name: str = Field(\n"
      "        ...,\n"
      "        max_length=10,\n"
      "    )\n"
      "    score: Annotated[\n"
      "        int,\n"
      "        Field(gt=0),  # positive (never 0\n"
      "    ] = 5\n"
      "    label: str = Field(  # shown as it's written\n"
      "        ..., description=\"x\"\n"
      "    )\n"
      "    note: str = Field(\n"
      "        None,\n"
      "    )\n"
      "    size: int = (3\n"
      "    flag: bool\n";
  const std::vector<PydanticField> fields = pydantic_fields(declaration);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"name", "str"},
      {"score",
       "Annotated[\n        int,\n        Field(gt=0),  # positive (never 0\n  "
       "  ]"},
      {"label", "str"},
      {"note", "str"},
      {"size", "int"},
      {"flag", "bool"}};
  ASSERT_EQ(fields.size(), expected.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, expected[i].first);
    EXPECT_EQ(fields[i].annotation, expected[i].second);
  }
  EXPECT_EQ(fields[1].default_value, "5");
  EXPECT_EQ(fields[4].default_value, "(3");
  EXPECT_EQ(strip_annotated(fields[1].annotation), "int");
  const bool required[] = {true, false, true, false, false, true};
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(pydantic_field_required(fields[i]), required[i])
        << fields[i].name;
  }
}

// Brackets that never close: each field reads only its own lines, so
// thousands of them stay linear and each falls back to its first line.
TEST(PydanticFields, UnclosedBracketsReadOnlyTheirOwnLines) {
  std::string declaration = "class Item(BaseModel):\n";
  for (int i = 0; i < 20000; ++i) declaration += "    x: List[\n        int,\n";
  const auto start = std::chrono::steady_clock::now();
  const std::vector<PydanticField> fields = pydantic_fields(declaration);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(fields.size(), 20000u);
  EXPECT_EQ(fields.back().annotation, "List[");
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(PydanticFieldRequired, DefaultsAndOptionality) {
  struct Case {
    PydanticField field;
    bool required;
  };
  const Case cases[] = {
      {{"name", "str", std::nullopt}, true},
      {{"name", "str", "Field(..., max_length=10)"}, true},
      {{"name", "str", "..."}, true},
      {{"tags", "List[str]", "[]"}, false},
      {{"nickname", "Optional[str]", std::nullopt}, false},
      {{"nickname", "str | None", std::nullopt}, false},
      {{"nickname", "Optional[str]", "..."}, false},
      {{"count", "int", "Field(default=1)"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pydantic_field_required(c.field), c.required)
        << c.field.annotation << " = "
        << c.field.default_value.value_or("(none)");
  }
}

TEST(FindPythonDeclaration, TopLevelModelClasses) {
  const std::string source =
      "from pydantic import BaseModel\n"              // 1
      "class User(BaseModel):\n"                      // 2
      "    name: str\n"                               // 3
      "    class Config:\n"                           // 4 nested: not an end
      "        frozen = True\n"                       // 5
      "\n"                                            // 6
      "class Admin(User):\n"                          // 7
      "    level: int\n"                              // 8
      "async def helper():\n"                         // 9
      "    pass\n"                                    // 10
      "class Order(models.BaseModel, Generic[T]):\n"  // 11
      "    id: int\n";                                // 12
  auto user = find_python_declaration(source, "User");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->line, 2u);
  EXPECT_EQ(user->text,
            "class User(BaseModel):\n    name: str\n    class Config:\n"
            "        frozen = True\n\n");
  EXPECT_FALSE(find_python_declaration(source, "Admin"));  // base is a model
  EXPECT_FALSE(find_python_declaration(source, "Config"));
  auto order = find_python_declaration(source, "Order");
  ASSERT_TRUE(order);
  EXPECT_EQ(order->line, 11u);
  EXPECT_EQ(order->text,
            "class Order(models.BaseModel, Generic[T]):\n"
            "    id: int\n");
  EXPECT_FALSE(find_python_declaration(source, "Ord"));
  EXPECT_FALSE(find_python_declaration(source, "Dict[str, int]"));
}

TEST(FindPythonDeclaration, ThroughOneImport) {
  PyModuleIndex index;
  PyModule& routes = add_py_module(index, "app/routes.py",
                                   "class Local(BaseModel):\n    a: int\n");
  add_py_module(index, "app/models.py",
                "class Item(BaseModel):\n    a: int\n"
                "class Alias(BaseModel):\n    a: int\n");
  add_py_module(index, "app/other.py", "class Item(BaseModel):\n    b: int\n");
  add_py_module(index, "app/relay.py", "from app.models import Deep\n");
  add_py_import(routes, {"Missing"}, "");
  add_py_import(routes, {"Item", "Renamed"}, "app/models.py");
  add_py_import(routes, {"Item"}, "app/other.py");  // the first import wins
  add_py_import(routes, {"Deep"}, "app/relay.py");  // one level only
  add_py_import(routes, {"Gone"}, "app/gone.py");   // not in the index

  struct Case {
    std::string name;
    std::optional<std::string> module;
  };
  const Case cases[] = {
      {"Local", "app/routes.py"}, {"Item", "app/models.py"},
      {"Renamed", std::nullopt},  // searched under the local name only
      {"Missing", std::nullopt},  {"Deep", std::nullopt},
      {"Gone", std::nullopt},     {"Alias", std::nullopt},
  };
  PydanticDeclarationFinder finder(index);
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {  // remembered lookups agree
      auto found = finder.find(routes, c.name);
      ASSERT_EQ(found.has_value(), c.module.has_value()) << c.name;
      if (found) {
        EXPECT_EQ(found->module->display_path, *c.module) << c.name;
      }
    }
    auto once = find_python_declaration_via_imports(routes, c.name, index);
    EXPECT_EQ(once.has_value(), c.module.has_value()) << c.name;
  }
}

}  // namespace
}  // namespace railvane
