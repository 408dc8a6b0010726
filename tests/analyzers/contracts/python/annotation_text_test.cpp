/*
 * Pins down the text helpers that read Python annotations, decorators and literals without a
 * Python parser. Most tests are tables of input and expected output, run in a loop that prints the
 * input on failure. An empty optional means that the text does not have the wanted form, which is
 * kept apart from a form that is present but empty. The last test covers comment blanking and the
 * search for a closing parenthesis, where offsets into the original text must stay valid.
 */
#include "analyzers/contracts/python/annotation_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace railvane {
namespace {

using Heads = std::vector<std::string_view>;
using Opt = std::optional<std::string>;

// Makes an owning copy so that a result can be compared with an Opt; an absent value stays
// distinct from an empty string.
Opt copy(std::optional<std::string_view> text) {
  return text ? Opt(std::string(*text)) : std::nullopt;
}

TEST(GenericArgumentText, HeadsAndBrackets) {
  const Heads containers{"list", "List", "Sequence", "set", "Set"};
  struct Case {
    std::string annotation;
    Heads heads;
    Opt inner;
  };
  // Only the outermost head counts: Dict[str, List[int]] is no match although a List sits inside
  // it. A module prefix and outer white space are ignored, and "Annotated[]" yields an empty text
  // rather than no result.
  const Case cases[] = {
      {"List[int]", containers, "int"},
      {" typing.List[ Item ] ", containers, " Item "},  // untrimmed inside
      {"Dict[str, List[int]]", containers, std::nullopt},
      {"List[int] | None", containers, std::nullopt},  // must end with "]"
      {"list", containers, std::nullopt},
      {"Union[int, str]", {"Union"}, "int, str"},
      {"union[int, str]", {"Union"}, std::nullopt},  // case-sensitive
      {"Annotated[]", {"Annotated"}, ""},
      {"", {"Optional"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy(generic_argument_text(c.annotation, c.heads)), c.inner)
        << c.annotation;
  }
}

TEST(StripAnnotated, FirstArgumentOrWhole) {
  // The first argument ends at the first comma outside nested brackets, so Dict[str, int] survives
  // whole. With no argument to take, the annotation comes back unchanged; anything that is not
  // Annotated is only trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {"Annotated[int, Query(gt=0)]", "int"},
      {"typing.Annotated[Dict[str, int], Body()]", "Dict[str, int]"},
      {"Annotated[]", "Annotated[]"},
      {"  Optional[str] ", "Optional[str]"},
  };
  for (const auto& [annotation, stripped] : cases) {
    EXPECT_EQ(strip_annotated(annotation), stripped) << annotation;
  }
}

TEST(SplitOptionalAnnotation, OnlyOptionalOrTrailingNone) {
  struct Case {
    std::string annotation;
    std::string type;
    bool optional;
  };
  // None counts only as the last member of a "|" union. Other spellings that allow None, such as
  // "None | str" or Union[Item, None], come back whole with optional false.
  const Case cases[] = {
      {"Optional[ Item ]", "Item", true},
      {"Item | None", "Item", true},
      {"int|None", "int", true},
      {"Item|None|int", "Item|None|int", false},
      {"None | str", "None | str", false},
      {"Union[Item, None]", "Union[Item, None]", false},
      {"Optional[List[int]]", "List[int]", true},
      {"str", "str", false},
  };
  for (const Case& c : cases) {
    const OptionalAnnotation got = split_optional_annotation(c.annotation);
    EXPECT_EQ(got.type, c.type) << c.annotation;
    EXPECT_EQ(got.optional, c.optional) << c.annotation;
  }
}

TEST(DecoratorKeywordValue, TopLevelKeywords) {
  struct Case {
    std::string text;
    std::string keyword;
    Opt value;
  };
  // The value runs to the next top-level comma or the closing parenthesis, so a decorator that
  // never closes has no value even when the keyword is there. One case needs the R"x( delimiter
  // because its text contains )" itself, which would end a plain raw string.
  const Case cases[] = {
      {R"(@router.post("/items", status_code=201))", "status_code", "201"},
      {R"(@app.get("/a", response_model = List[Item], status_code=200))",
       "response_model", "List[Item]"},
      // An "=" inside brackets or strings belongs to the value.
      {R"(@app.get("/x=1", response_model=Dict[str, int]))", "response_model",
       "Dict[str, int]"},
      {R"(@app.get("/a", responses={404: {"model": Err}}))", "response_model",
       std::nullopt},
      {R"x(@app.get(")", 'x', response_model=None))x", "response_model",
       "None"},
      {"@app.get('/a', status_code=201", "status_code", std::nullopt},
      {"@cache", "status_code", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy(decorator_keyword_value(c.text, c.keyword)), c.value)
        << c.text;
  }
}

TEST(PythonScalarType, ExactNames) {
  struct Case {
    std::string annotation;
    std::optional<SchemaKind> kind;
    Opt format;
  };
  const Case cases[] = {
      {"str", SchemaKind::String, std::nullopt},
      {" StrictInt ", SchemaKind::Integer, std::nullopt},
      {"Decimal", SchemaKind::Number, std::nullopt},
      {"StrictBool", SchemaKind::Boolean, std::nullopt},
      {"UUID4", SchemaKind::String, "uuid"},
      {"date", SchemaKind::String, "date"},
      {"datetime", SchemaKind::String, "date-time"},
      {"EmailStr", SchemaKind::String, "email"},
      {"HttpUrl", SchemaKind::String, "uri"},
      {"time", SchemaKind::String, "time"},
      {"bytes", SchemaKind::String, "binary"},
      // The standard modules' names read as the bare ones; others do not.
      {"datetime.date", SchemaKind::String, "date"},
      {"uuid.UUID", SchemaKind::String, "uuid"},
      {"pydantic.EmailStr", SchemaKind::String, "email"},
      {"models.date", std::nullopt, std::nullopt},
      // Pydantic's constrained types are calls.
      {"constr(min_length=1, max_length=8)", SchemaKind::String, std::nullopt},
      {"conint(gt=0)", SchemaKind::Integer, std::nullopt},
      {"confloat(ge=0)", SchemaKind::Number, std::nullopt},
      {"str(1)", std::nullopt, std::nullopt},
      {"String", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ScalarType> got = python_scalar_type(c.annotation);
    // Both sides must agree on presence before either optional is dereferenced below.
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.annotation;
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind) << c.annotation;
    EXPECT_EQ(got->format, c.format) << c.annotation;
  }
}

TEST(ParsePythonLiteral, Members) {
  struct Case {
    std::string member;
    std::optional<Literal> literal;
  };
  // String contents keep their escapes as written, and integers keep sign and leading zeros, so
  // "+007" stays "+007". Integers must fit in 64 signed bits: 9223372036854775807 is the last one
  // accepted and one more is refused. Booleans are the exception to keeping the text, as True
  // becomes "true".
  const Case cases[] = {
      {R"( "a" )", Literal{LiteralKind::String, "a"}},
      {R"('it\'s')", Literal{LiteralKind::String, R"(it\'s)"}},
      {"''", Literal{LiteralKind::String, ""}},
      {"'a\"", std::nullopt},
      {"'", std::nullopt},
      {"True", Literal{LiteralKind::Boolean, "true"}},
      {"false", std::nullopt},
      {"+007", Literal{LiteralKind::Integer, "+007"}},
      {"-9223372036854775808",
       Literal{LiteralKind::Integer, "-9223372036854775808"}},
      {"9223372036854775807",
       Literal{LiteralKind::Integer, "9223372036854775807"}},
      {"9223372036854775808", std::nullopt},
      {"-", std::nullopt},
      {"1.5", std::nullopt},
      {"None", std::nullopt},
      {"Color.RED", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_python_literal(c.member), c.literal) << c.member;
  }
}

TEST(StatusCodeText, NumbersAndConstants) {
  // The whole number has to be a status code: "2010" is refused rather than cut to 201, and 600 is
  // out of range. A constant gives its code only through the digits in its name, so CREATED gives
  // none.
  const std::pair<std::string, Opt> cases[] = {
      {"201", "201"},
      {"HTTPStatus(204)", "204"},
      {"status.HTTP_201_CREATED", "201"},
      {"HTTP_404_NOT_FOUND", "404"},
      {"600", std::nullopt},
      {"2010", std::nullopt},
      {"CREATED", std::nullopt},
  };
  for (const auto& [value, code] : cases) {
    EXPECT_EQ(status_code_text(value), code) << value;
  }
}

TEST(AnnotationClassName, LastSegmentWithoutQuotes) {
  // Quotes are removed before the last dotted segment is taken; bracketed types are left as they
  // are.
  const std::pair<std::string, std::string> cases[] = {
      {"Item", "Item"},
      {"models.Item", "Item"},
      {"\"Item\"", "Item"},
      {"'models.Item'", "Item"},
      {"Dict[str, int]", "Dict[str, int]"},
  };
  for (const auto& [type, name] : cases) {
    EXPECT_EQ(annotation_class_name(type), name) << type;
  }
}

}  // namespace
}  // namespace railvane

namespace railvane {
namespace {

TEST(PythonComments, BlankedAndSkipped) {
  // Offsets stay; a "#" inside quotes is no comment; a line feed ends both.
  EXPECT_EQ(blank_python_comments("a,  # it's (x\nb = '#', c  # d"),
            std::string("a,") + std::string(11, ' ') + "\nb = '#', c     ");
  EXPECT_EQ(blank_python_comments("x = 'open\n# c"), "x = 'open\n   ");
  struct Case {
    std::string text;
    std::optional<size_t> close;
  };
  // Parentheses in strings and comments do not count. In the second case the ")" at 11 is quoted
  // and the "(" at 18 is in a comment, which leaves the one at 22.
  const Case cases[] = {
      {"(a, b)", 5},
      {"(a: str = ')',  # (\n b)", 22},
      {"(a,  # don't\n b)", 15},
      {"(a, (b)", std::nullopt},
      {"x(a)", std::nullopt},  // no "(" at the offset
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_closing_parenthesis(c.text, 0, 1000), c.close) << c.text;
  }
  // The last argument limits the scan: the ")" is at offset 4, so a limit of 4 stops just before
  // it and 5 includes it.
  EXPECT_EQ(find_closing_parenthesis("(abc)", 0, 4), std::nullopt);
  EXPECT_EQ(find_closing_parenthesis("(abc)", 0, 5), 4u);
}

}  // namespace
}  // namespace railvane
