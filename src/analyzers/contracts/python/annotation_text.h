#pragma once
// Python type annotations and decorator arguments read as text: generic
// heads such as Optional[...] and Annotated[...], keyword values, scalar
// names and Literal members. Nothing here fails: unreadable text gives none.
// Top-level comma splitting is split_call_arguments of the FastAPI helpers.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.h"

namespace railvane {

// The first `c` outside quotes at bracket depth 0, the three bracket kinds
// counted together.
std::optional<size_t> find_top_level(std::string_view text, char c);

// The untrimmed text inside `Head[...]` when the last dotted segment of the
// head is one of `heads` and the annotation ends with the "]".
std::optional<std::string_view> generic_argument_text(
    std::string_view annotation, const std::vector<std::string_view>& heads);

// The first argument of Annotated[...], else the trimmed annotation.
std::string_view strip_annotated(std::string_view annotation);

struct OptionalAnnotation {
  std::string_view type;
  bool optional = false;
};
// Optional[X] or a trailing "| None" taken off; anything else unchanged.
OptionalAnnotation split_optional_annotation(std::string_view annotation);

// The trimmed value of `keyword=` among the arguments of the first call in
// `text`; none when the call does not close or has no such keyword.
std::optional<std::string_view> decorator_keyword_value(
    std::string_view text, std::string_view keyword);

struct ScalarType {
  SchemaKind kind = SchemaKind::Unknown;
  std::optional<std::string> format;
};
// str, int, float, bool, bytes, the string formats (UUID, date, time,
// EmailStr, ...) and Pydantic's constrained calls (constr(...), ...), by
// name; a name of the standard modules may be written dotted (uuid.UUID).
std::optional<ScalarType> python_scalar_type(std::string_view annotation);

// A quoted string (kept as written inside the quotes), True / False, or a
// signed 64-bit integer (as written); anything else is none.
std::optional<Literal> parse_python_literal(std::string_view member);

// The three-digit status in a status_code value: a standalone 1xx-5xx
// number, else the digits of a status.HTTP_NNN_... constant.
std::optional<std::string> status_code_text(std::string_view value);

// `text` with every "#" comment (outside quotes) replaced by blanks, so
// offsets stay; a line feed ends any quote, as in one-line Python strings.
std::string blank_python_comments(std::string_view text);

// The offset of the ")" that closes the "(" at `open`, counting only
// parentheses and skipping quotes and comments; none when it does not close
// within `window` bytes.
std::optional<size_t> find_closing_parenthesis(std::string_view text,
                                               size_t open, size_t window);

// The trimmed text without the quotes around a forward reference.
std::string_view strip_forward_quotes(std::string_view text);

// True when `text` is one or more Unicode word characters (\w).
bool is_word_text(std::string_view text);

// The last dotted segment of a type text, as a class name.
std::string_view annotation_class_name(std::string_view type);

}  // namespace railvane
