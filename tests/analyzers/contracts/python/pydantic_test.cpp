/*
 * Checks how Pydantic and Enum classes are read from their source text, without running Python.
 * pydantic_fields cuts a class body into fields of name, annotation and optional default, each
 * kept as written. pydantic_field_required then decides from those three texts whether a value
 * must be sent, and strip_annotated reduces an annotation to its plain type. enum_members does the
 * like for Enum classes but returns typed literals. The inputs lean on text that misleads a
 * line-based reader: hashes in quotes, brackets in comments, nested indents and brackets left
 * open.
 */
#include "analyzers/contracts/python/pydantic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/contracts/python/annotation_text.h"
#include "support/cpu_clock.h"

namespace railvane {
namespace {

TEST(PydanticFields, LinesCommentsAndDefaults) {
  // Several lines look like fields but must not come back: _cache has a leading underscore,
  // model_config appears once without an annotation and once as a ClassVar, and count sits deeper,
  // inside a method. In "flag: bool = x == 1" the default starts after the first "=", so the
  // comparison survives whole.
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
  // Defaults are source text, not values: the color keeps its quotes and the price is "0". A
  // nullopt means no default was written, which differs from a default whose text is None.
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
  };
  EXPECT_EQ(fields, expected);
}

// Formatters split long Field(...) calls and Annotated[...] over lines:
// the field goes on to its closing bracket, and "..." on the next line
// still makes it required. A bracket that never closes ends the field at
// its first line.
TEST(PydanticFields, SplitOverLines) {
  // The comments carry traps: the "(" in "(never 0" must not count as an open bracket, and the
  // apostrophe in "it's" must not open a string. Either mistake would hide the real closing
  // bracket. The "(3" of size does stay open, and flag after it must still be a field of its own.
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
  // A split annotation is the raw slice of the text, line breaks, indents and comment included, so
  // score's holds all of it up to the closing "]".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"name", "str"},
      {"score",
       "Annotated[\n        int,\n        Field(gt=0),  # positive (never 0\n  "
       "  ]"},
      {"label", "str"},
      {"note", "str"},
      {"size", "int"},
      {"flag", "bool"}};
  // The indexed checks below read up to fields[5], so a wrong count has to stop the test here.
  ASSERT_EQ(fields.size(), expected.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, expected[i].first);
    EXPECT_EQ(fields[i].annotation, expected[i].second);
  }
  EXPECT_EQ(fields[1].default_value, "5");
  EXPECT_EQ(fields[4].default_value, "(3");
  // Dropping the Annotated wrapper also has to pass over the comment with its open bracket to find
  // that the first argument is int.
  EXPECT_EQ(strip_annotated(fields[1].annotation), "int");
  // In order: name and label have "..." on the line after "Field(", and flag has no default, so
  // these three are required. The defaults 5, None and "(3" make the others optional.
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
  // Each turn adds two lines and a bracket that stays open. Reading to the end of the text for
  // each field would visit about 400 million lines (20000 fields times 20000 lines on average)
  // instead of 40000.
  for (int i = 0; i < 20000; ++i) declaration += "    x: List[\n        int,\n";
  // The clock starts after the text is built, so just the parsing is measured.
  const auto start = testing::CpuClock::now();
  const std::vector<PydanticField> fields = pydantic_fields(declaration);
  const auto took = testing::CpuClock::now() - start;
  ASSERT_EQ(fields.size(), 20000u);
  // The fallback keeps the first line alone, so the "int," below it is not part of the annotation.
  EXPECT_EQ(fields.back().annotation, "List[");
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(PydanticFieldRequired, DefaultsAndOptionality) {
  struct Case {
    PydanticField field;
    bool required;
  };
  // Field() and Field(default=...) hold no usable default and leave the field required, while
  // default_factory counts as a default, also through a qualified sqlmodel.Field. On the last row
  // the Field call outweighs the nullable type: "str | None" alone would be optional.
  const Case cases[] = {
      {{"name", "str", std::nullopt}, true},
      {{"name", "str", "Field(..., max_length=10)"}, true},
      {{"name", "str", "..."}, true},
      {{"tags", "List[str]", "[]"}, false},
      {{"nickname", "Optional[str]", std::nullopt}, false},
      {{"nickname", "str | None", std::nullopt}, false},
      {{"nickname", "Optional[str]", "..."}, false},
      {{"count", "int", "Field(default=1)"}, false},
      // A Field(...) call decides by its own default, as Pydantic does.
      {{"title", "str", "Field(min_length=1)"}, true},
      {{"title", "str", "Field()"}, true},
      {{"title", "str", "Field(default=...)"}, true},
      {{"title", "str", "Field(default=None, max_length=3)"}, false},
      {{"title", "str", "Field(None)"}, false},
      {{"tags", "List[str]", "Field(default_factory=list)"}, false},
      {{"id", "uuid.UUID", "sqlmodel.Field(default_factory=uuid4)"}, false},
      {{"note", "str | None", "Field(max_length=3)"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pydantic_field_required(c.field), c.required)
        << c.field.annotation << " = "
        << c.field.default_value.value_or("(none)");
  }
}

// Only the lines at the class body's indent are fields: not a method's
// annotated assignments, not text inside a docstring, not class
// attributes or SQLModel relationships.
TEST(PydanticFields, BodyIndentOnly) {
  // "Note: not a field" has the shape of a field at the body's own indent, so the docstring must
  // be tracked as such. The name field after the method shows that reading resumes once the indent
  // returns to the body's.
  const std::string declaration =
      "class User(UserBase, table=True):\n"
      "    \"\"\"A user.\n"
      "    Note: not a field\n"
      "    \"\"\"\n"
      "    id: int = Field(default=None, primary_key=True)\n"
      "    kind: ClassVar[str] = \"user\"\n"
      "    items: list[Item] = Relationship(back_populates=\"owner\")\n"
      "    @validator(\"id\")\n"
      "    def check(cls, v):\n"
      "        tmp: int = v\n"
      "        return tmp\n"
      "    name: str\n";
  const std::vector<PydanticField> expected = {
      {"id", "int", "Field(default=None, primary_key=True)"},
      {"name", "str", std::nullopt},
  };
  EXPECT_EQ(pydantic_fields(declaration), expected);
  // A body on the header line has no indented lines, so there are no fields.
  EXPECT_TRUE(pydantic_fields("class Empty(BaseModel): pass\n").empty());
}

TEST(EnumMembers, LiteralValuesAtTheBodyIndent) {
  // AUTO has a call and _ignore_ a list, neither a literal, and other belongs to the method, so
  // two members remain. Their values lose the quotes, unlike field defaults, which makes both
  // quote styles compare alike.
  const std::vector<Literal> members = enum_members(
      "class Role(str, Enum):\n"
      "    \"\"\"Roles.\"\"\"\n"
      "    ADMIN = \"admin\"\n"
      "    USER = 'user'  # the default\n"
      "    AUTO = auto()\n"
      "    _ignore_ = ['x']\n"
      "    def label(self):\n"
      "        other = \"no\"\n"
      "        return other\n");
  const std::vector<Literal> expected = {{LiteralKind::String, "admin"},
                                         {LiteralKind::String, "user"}};
  EXPECT_EQ(members, expected);
  const std::vector<Literal> numbers =
      enum_members("class Level(IntEnum):\n    LOW = 1\n    HIGH = 2\n");
  ASSERT_EQ(numbers.size(), 2u);
  // A number is held as its text beside the Integer kind.
  EXPECT_EQ(numbers[1], (Literal{LiteralKind::Integer, "2"}));
}

}  // namespace
}  // namespace railvane
