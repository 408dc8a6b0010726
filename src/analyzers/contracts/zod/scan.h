#pragma once
// Text scanners for Zod schema expressions. A schema is read as the text of
// a JavaScript expression, never as a syntax tree, with the quote and bracket
// rules of analyzers/text/bracket_scan.h. Results that are slices point into
// the text given.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace railvane {

class ParenIndex;

// The inside of a text quoted with the same character at both ends, as
// written (no unescaping).
std::optional<std::string_view> unquote_js_string(std::string_view text);

// The argument of z.literal(...): a string, boolean, null or signed 64-bit
// integer (kept as written); anything else is absent.
std::optional<Literal> parse_zod_literal(std::string_view text);

// The quoted members of a z.enum([...]) argument, in order.
std::vector<std::string> zod_enum_values(std::string_view text);

// The first of email, uuid, datetime, date, url whose method call the text
// holds, as its map format.
std::optional<std::string> zod_string_format(std::string_view text);

// The expression's own chain: the z.{name}(...) call that starts it (the
// constructor; z.coerce.{name}(...) too), looking through z.optional(...)
// and z.nullable(...) wrappers, and the method calls of the chain at bracket
// depth 0 (with the chains of wrapped schemas). Calls nested in an argument
// never count.
struct ZodChainCall {
  std::string_view name;
  std::optional<std::string_view> argument;  // absent: not called
};
struct ZodChainSummary {
  std::string_view constructor;  // "object", "string", ...; empty if none
  std::optional<std::string_view> argument;  // the constructor's argument
  // Without a constructor: the identifier the innermost chain starts at
  // (`Address` in `Address.nullable()` or `z.optional(Address)`).
  std::string_view named_root;
  // The calls after the constructor (or the named root), innermost chain
  // first, in the order they apply; the z.optional(...) and z.nullable(...)
  // wrappers come as calls after their wrapped chain's.
  std::vector<ZodChainCall> modifiers;
  // The chain's calls written ".name(N)" one after the other, N the leading
  // number of the call's argument or nothing: the text that modifier tests
  // (.optional(, .min(, formats, transforms) read.
  std::string own_chain;
};
ZodChainSummary summarize_zod_chain(std::string_view expression);
// The same for an expression that is a slice of `source`, whose parentheses
// `source_parens` matched once for all its expressions.
ZodChainSummary summarize_zod_chain(std::string_view expression,
                                    std::string_view source,
                                    const ParenIndex& source_parens);

// The constructor's argument when the constructor is `name`.
std::optional<std::string_view> zod_call_argument(std::string_view expression,
                                                  std::string_view name);

// .min(N) and .max(N) of the text as length, item or value limits by kind.
Constraints zod_constraints(std::string_view text, SchemaKind kind);

// The calls that change data at run time.
inline constexpr std::array<std::string_view, 4> kZodTransformCalls = {
    ".transform(", ".refine(", ".superRefine(", ".preprocess("};

// The text holds one of kZodTransformCalls.
bool has_zod_runtime_transform(std::string_view text);

}  // namespace railvane
