// The text scanners behind Zod schema reading.

#include "analyzers/contracts/zod/scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace railvane {
namespace {

using Opt = std::optional<std::string>;

// Copies the view into an owned string that can be compared and printed. An absent result stays
// std::nullopt, distinct from a present but empty string.
Opt text_of(std::optional<std::string_view> view) {
  if (!view) return std::nullopt;
  return std::string(*view);
}

// White space around the literal is dropped, but the inside keeps its escapes: 'a\'b' gives a\'b,
// backslash included. One quote cannot both open and close, so a lone ' gives nothing, while ""
// gives an empty string.
TEST(ZodScan, UnquoteKeepsTheInsideAsWritten) {
  struct Case {
    std::string text;
    Opt inside;
  } cases[] = {
      {"'admin'", "admin"},  {"  \"a b\" ", "a b"}, {"`x`", "x"},
      {"\"\"", ""},          {"'", std::nullopt},   {"\"a'", std::nullopt},
      {"abc", std::nullopt}, {"'a\\'b'", "a\\'b"},  {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(unquote_js_string(c.text)), c.inside) << c.text;
  }
}

// An accepted literal keeps its source text, so +7 stays "+7". Whole numbers must fit a signed
// 64-bit integer: 9223372036854775807 is read and one more is refused, while the negative side
// reaches 9223372036854775808.
TEST(ZodScan, LiteralKinds) {
  struct Case {
    std::string text;
    std::optional<Literal> literal;
  } cases[] = {
      {"\"admin\"", Literal{LiteralKind::String, "admin"}},
      {"'x'", Literal{LiteralKind::String, "x"}},
      {"true", Literal{LiteralKind::Boolean, "true"}},
      {"false", Literal{LiteralKind::Boolean, "false"}},
      {"null", Literal{LiteralKind::Null, "null"}},
      {"-42", Literal{LiteralKind::Integer, "-42"}},
      {"+7", Literal{LiteralKind::Integer, "+7"}},
      {"9223372036854775807",
       Literal{LiteralKind::Integer, "9223372036854775807"}},
      {"-9223372036854775808",
       Literal{LiteralKind::Integer, "-9223372036854775808"}},
      {"9223372036854775808", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"Role", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_zod_literal(c.text), c.literal) << c.text;
  }
}

// An unquoted member such as c is dropped without failing the list. A comma inside quotes does not
// split, so "x,y" stays one value.
TEST(ZodScan, EnumValuesAreTheQuotedMembers) {
  using V = std::vector<std::string>;
  EXPECT_EQ(zod_enum_values(R"(["a", 'b', c])"), (V{"a", "b"}));
  EXPECT_EQ(zod_enum_values(R"( [ "x,y", `z` ] )"), (V{"x,y", "z"}));
  // A plain name, an empty array and an unclosed one all give an empty list, so the result alone
  // does not tell them apart.
  EXPECT_EQ(zod_enum_values("Roles"), V{});
  EXPECT_EQ(zod_enum_values("[]"), V{});
  EXPECT_EQ(zod_enum_values("["), V{});
}

// With two formats in a chain, the scanner's own order decides, not the text: .url().uuid() gives
// uuid although url comes first. Names must match whole, so .emails() is no email.
TEST(ZodScan, StringFormatsInTestOrder) {
  struct Case {
    std::string text;
    Opt format;
  } cases[] = {
      {"z.string().email()", "email"},
      {"z.string().uuid()", "uuid"},
      {"z.string().datetime()", "date-time"},
      {"z.string().date()", "date"},
      {"z.string().url()", "uri"},
      {"z.string().email().uuid()", "email"},
      {"z.string().url().uuid()", "uuid"},
      {"z.string().datetime({ offset: true }).date()", "date-time"},
      {"z.string()", std::nullopt},
      {"z.string().emails()", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zod_string_format(c.text), c.format) << c.text;
  }
}

// The result is the raw text between the parentheses of the named call. For "array" in
// z.nullable(z.optional(z.array(x))).nullable(), both wrappers are stepped into and x comes back;
// asking for the wrapper "optional" itself gives nothing.
TEST(ZodScan, CallArgumentOfTheOwnCall) {
  struct Case {
    std::string expression;
    std::string name;
    Opt argument;
  } cases[] = {
      {"z.union([z.string(), z.object({ a: z.string() })])", "union",
       "[z.string(), z.object({ a: z.string() })]"},
      // A call nested in an argument is not the expression's own.
      {"z.union([z.string(), z.object({ a: z.string() })])", "object",
       std::nullopt},
      {"z.array(z.object({ a: z.string() }))", "array",
       "z.object({ a: z.string() })"},
      {"z.array(z.object({ a: z.string() }))", "object", std::nullopt},
      {"Base.extend({ name: z.string() })", "string", std::nullopt},
      // Strings do not close the call, whatever they hold.
      {R"x(z.literal(")"))x", "literal", R"x(")")x"},
      {R"x(z.literal('(\')'))x", "literal", R"x('(\')')x"},
      {"z.enum([\"a\", `)`]).optional()", "enum", "[\"a\", `)`]"},
      // Untrimmed; white space and line feeds around "." and "(".
      {"z .object ( { a: 1 } )", "object", " { a: 1 } "},
      {"z\n  .object({ a: 1 })\n  .strict()", "object", "{ a: 1 }"},
      // Wrappers are looked through.
      {"z.optional(z.object({ b: z.number() }))", "object",
       "{ b: z.number() }"},
      {"z.nullable(z.optional(z.array(x))).nullable()", "array", "x"},
      {"z.optional(z.object({}))", "optional", std::nullopt},
      // Unbalanced or not called.
      {"z.object({", "object", std::nullopt},
      {"z.object", "object", std::nullopt},
      {"zz.object({})", "object", std::nullopt},
      {"(z.object({}))", "object", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(zod_call_argument(c.expression, c.name)), c.argument)
        << c.expression << " / " << c.name;
  }
}

// Arguments are dropped from the summary except plain numbers, so .min( 3 ).max(20.5, 'too long')
// becomes .min(3).max(20.5). The calls on a wrapper come first and those of the wrapped schema
// follow. A conditional is no single chain and gives an empty one.
TEST(ZodScan, OwnChainLeavesNestedModifiersOut) {
  struct Case {
    std::string expression;
    std::string chain;
  } cases[] = {
      {"z.array(z.string().min(2)).max(5)", ".array().max(5)"},
      {"z.object({ zip: z.string().optional() })", ".object()"},
      {"z.string().min( 3 ).max(20.5, 'too long')",
       ".string().min(3).max(20.5)"},
      {"z.optional(z.string().email()).nullable()",
       ".optional().nullable().string().email()"},
      {"Base.extend({ a: z.string().uuid() }).optional()",
       ".extend().optional()"},
      {"z.string().refine((v) => v.min(3))", ".string().refine()"},
      {"z.coerce.number().int()", ".coerce.number().int()"},
      {"z\n  .string()\n  ?.min(1)", ".string().min(1)"},
      {"cond ? z.string() : z.number()", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summarize_zod_chain(c.expression).own_chain, c.chain)
        << c.expression;
  }
  // z.coerce reads its input as the kind that follows.
  EXPECT_EQ(summarize_zod_chain("z.coerce.number()").constructor, "number");
  EXPECT_EQ(summarize_zod_chain("z.optional(z.string())").constructor,
            "string");
}

// The kind passed in decides what a limit means: the same .min(3).max(20) sets lengths for String
// and value bounds for Integer, even though the text says z.string().
TEST(ZodScan, ConstraintsByKind) {
  Constraints text;
  text.min_length = 3;
  text.max_length = 20;
  EXPECT_EQ(zod_constraints("z.string().min(3).max(20)", SchemaKind::String),
            text);

  Constraints values;
  values.minimum = "3";
  values.maximum = "20";
  EXPECT_EQ(zod_constraints("z.string().min(3).max(20)", SchemaKind::Integer),
            values);

  // Value bounds are kept as text, so 0.5 survives as written, while lengths and item counts are
  // whole numbers.
  Constraints half;
  half.minimum = "0.5";
  EXPECT_EQ(zod_constraints("z.number().min(0.5)", SchemaKind::Number), half);

  Constraints items;
  items.max_items = 5;
  EXPECT_EQ(zod_constraints(".array().max(5)", SchemaKind::Array), items);

  // Fractions and overflow are no counts; negative limits are not read.
  EXPECT_EQ(zod_constraints(".min(2.5).max(18446744073709551616)",
                            SchemaKind::String),
            Constraints{});
  // This is the largest unsigned 64-bit value and still fits. One more, in the case above, leaves
  // the limit unset instead of wrapping to 0.
  Constraints top;
  top.max_length = 18446744073709551615u;
  EXPECT_EQ(zod_constraints(".max(18446744073709551615)", SchemaKind::String),
            top);
  EXPECT_EQ(zod_constraints("z.number().min(-1)", SchemaKind::Number),
            Constraints{});
  EXPECT_EQ(zod_constraints(".min(1).max(2)", SchemaKind::Boolean),
            Constraints{});
  EXPECT_EQ(zod_constraints(".min(1).max(2)", SchemaKind::Object),
            Constraints{});
}

// The name has to be called as a member, so a bare transform(x) does not count.
TEST(ZodScan, RuntimeTransforms) {
  EXPECT_TRUE(has_zod_runtime_transform("z.string().transform(Number)"));
  EXPECT_TRUE(has_zod_runtime_transform("x.refine(f)"));
  EXPECT_TRUE(has_zod_runtime_transform("x.superRefine(f)"));
  EXPECT_TRUE(has_zod_runtime_transform("z.preprocess(f, z.string())"));
  EXPECT_FALSE(has_zod_runtime_transform("z.string().trim()"));
  EXPECT_FALSE(has_zod_runtime_transform("transform(x)"));
}

}  // namespace
}  // namespace railvane
