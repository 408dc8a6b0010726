/*
 * Reads Python annotations, decorator arguments and literals straight from source text, without
 * building a syntax tree. Annotated[...] and Optional[...] are both peeled by one matcher of
 * generic heads, one layer per call, and the peeled text is a view that lives only as long as the
 * caller's. Keyword lookup splits a call into arguments and cuts each at its first top-level "=".
 * Comment blanking and parenthesis matching step a Python text scanner byte by byte to tell code
 * from the rest, while the other functions rely on plain character tests, a name table or regexes.
 */
#include "analyzers/contracts/python/annotation_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "analyzers/fastapi/call_text.h"
#include "analyzers/python/text_scan.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane {

namespace {

const FixedRegex kStatusCodeRegex{
    "valid status code regex", R"(\b([1-5][0-9]{2})\b)", PatternFamily::Python};
// FastAPI's named constants (status.HTTP_201_CREATED): the digits sit
// between word characters, so the plain pattern cannot see them.
const FixedRegex kStatusConstantRegex{
    "valid status constant regex", R"(HTTP_(\d{3})_)", PatternFamily::Python};

std::string_view last_dotted_segment(std::string_view text) {
  const size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

}  // namespace

// The depth is signed: in "a) = b" the unmatched ")" takes it to -1, so the "=" is not found.
// Since `c` is tested before brackets are counted, an opening bracket can itself be searched for.
// A quote that never closes hides everything after it.
std::optional<size_t> find_top_level(std::string_view text, char c) {
  int64_t depth = 0;
  char quote = 0;
  bool escape = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quote != 0) {
      // A backslash shields the next character, so the quote in "\'" does not end the string.
      if (escape) {
        escape = false;
      } else if (ch == '\\') {
        escape = true;
      } else if (ch == quote) {
        quote = 0;
      }
      continue;
    }
    if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == c && depth == 0) {
      return i;
    } else if (ch == '(' || ch == '[' || ch == '{') {
      ++depth;
    } else if (ch == ')' || ch == ']' || ch == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

// For "typing.Optional[int]" the "[" is at 15 and the size is 20, so the head is "Optional" and
// the 3 bytes from 16, "int", are returned. The final "]" is assumed to pair with the first "[".
std::optional<std::string_view> generic_argument_text(
    std::string_view annotation, const std::vector<std::string_view>& heads) {
  annotation = trim_white_space(annotation);
  const size_t open = annotation.find('[');
  if (open == std::string_view::npos || annotation.back() != ']') {
    return std::nullopt;
  }
  const std::string_view head =
      last_dotted_segment(trim_white_space(annotation.substr(0, open)));
  if (std::find(heads.begin(), heads.end(), head) == heads.end()) {
    return std::nullopt;
  }
  return annotation.substr(open + 1, annotation.size() - open - 2);
}

std::string_view strip_annotated(std::string_view annotation) {
  if (auto inner = generic_argument_text(annotation, {"Annotated"})) {
    // The split keeps nested commas together: "Annotated[dict[str, int], Field()]" gives
    // "dict[str, int]".
    std::vector<std::string_view> pieces = split_call_arguments(*inner);
    if (!pieces.empty()) return pieces.front();
  }
  return trim_white_space(annotation);
}

OptionalAnnotation split_optional_annotation(std::string_view annotation) {
  if (auto inner = generic_argument_text(annotation, {"Optional"})) {
    return {trim_white_space(*inner), true};
  }
  // Only the last "|" is looked at: "int | str | None" becomes "int | str", while "None | int"
  // stays as it is. In "dict[str, int | None]" the text after the bar is "None]", so a nested
  // union does not make the whole optional.
  const size_t bar = annotation.rfind('|');
  if (bar != std::string_view::npos &&
      trim_white_space(annotation.substr(bar + 1)) == "None") {
    return {trim_white_space(annotation.substr(0, bar)), true};
  }
  return {annotation, false};
}

std::optional<std::string_view> decorator_keyword_value(
    std::string_view text, std::string_view keyword) {
  const size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  CallBudget budget;
  auto arguments = scan_call_arguments(text, open, budget);
  if (!arguments) return std::nullopt;
  for (std::string_view argument : split_call_arguments(arguments->first)) {
    // Positional arguments have no top-level "=" and are skipped. One inside brackets or quotes
    // does not count either, so "dict(a=1)" is not taken for a keyword.
    std::optional<size_t> eq = find_top_level(argument, '=');
    if (!eq) continue;
    if (trim_white_space(argument.substr(0, *eq)) == keyword) {
      return trim_white_space(argument.substr(*eq + 1));
    }
  }
  return std::nullopt;
}

std::optional<ScalarType> python_scalar_type(std::string_view annotation) {
  struct Row {
    std::string_view name;
    SchemaKind kind;
    const char* format;
  };
  static constexpr Row kRows[] = {
      {"str", SchemaKind::String, nullptr},
      {"StrictStr", SchemaKind::String, nullptr},
      {"SecretStr", SchemaKind::String, "password"},
      {"int", SchemaKind::Integer, nullptr},
      {"StrictInt", SchemaKind::Integer, nullptr},
      {"PositiveInt", SchemaKind::Integer, nullptr},
      {"NonNegativeInt", SchemaKind::Integer, nullptr},
      {"float", SchemaKind::Number, nullptr},
      {"StrictFloat", SchemaKind::Number, nullptr},
      {"PositiveFloat", SchemaKind::Number, nullptr},
      {"Decimal", SchemaKind::Number, nullptr},
      {"bool", SchemaKind::Boolean, nullptr},
      {"StrictBool", SchemaKind::Boolean, nullptr},
      {"UUID", SchemaKind::String, "uuid"},
      {"UUID4", SchemaKind::String, "uuid"},
      {"date", SchemaKind::String, "date"},
      {"datetime", SchemaKind::String, "date-time"},
      {"time", SchemaKind::String, "time"},
      {"timedelta", SchemaKind::Number, "time-delta"},
      {"bytes", SchemaKind::String, "binary"},
      {"UploadFile", SchemaKind::String, "binary"},  // FastAPI's file
      {"EmailStr", SchemaKind::String, "email"},
      {"AnyUrl", SchemaKind::String, "uri"},
      {"HttpUrl", SchemaKind::String, "uri"},
      // Pydantic's constrained types, called with their constraints.
      {"constr", SchemaKind::String, nullptr},
      {"conint", SchemaKind::Integer, nullptr},
      {"confloat", SchemaKind::Number, nullptr},
      {"condecimal", SchemaKind::Number, nullptr},
      {"condate", SchemaKind::String, "date"},
      {"conbytes", SchemaKind::String, "binary"},
  };
  annotation = trim_white_space(annotation);
  std::string_view name = annotation;
  if (annotation.ends_with(")")) {
    // constr(max_length=10): only the constrained types are calls.
    const size_t open = annotation.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    name = trim_white_space(annotation.substr(0, open));
    // The prefix is only a first filter; the name must still equal a row of the table below.
    if (!name.starts_with("con") && !name.starts_with("pydantic.con")) {
      return std::nullopt;
    }
  }
  // uuid.UUID, datetime.date, pydantic.EmailStr: the standard modules'
  // names read as the bare ones.
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    // The whole text before the last dot must be a known module. "models.UUID" therefore keeps its
    // dot, equals no row and gives none, as a project's own class may share a standard name.
    const std::string_view module = name.substr(0, dot);
    for (std::string_view known : {"uuid", "datetime", "dt", "decimal",
                                   "pydantic", "typing", "fastapi"}) {
      if (module == known) {
        name = name.substr(dot + 1);
        break;
      }
    }
  }
  for (const Row& row : kRows) {
    if (row.name != name) continue;
    ScalarType scalar{row.kind, std::nullopt};
    // A null format must not reach std::string, so the optional stays empty for rows without one.
    if (row.format != nullptr) scalar.format = row.format;
    return scalar;
  }
  return std::nullopt;
}

std::optional<Literal> parse_python_literal(std::string_view member) {
  member = trim_white_space(member);
  // The size test keeps a lone quote character from serving as both its own opening and closing
  // quote.
  if (member.size() >= 2 && (member.front() == '"' || member.front() == '\'') &&
      member.back() == member.front()) {
    return Literal{LiteralKind::String,
                   std::string(member.substr(1, member.size() - 2))};
  }
  if (member == "True") return Literal{LiteralKind::Boolean, "true"};
  if (member == "False") return Literal{LiteralKind::Boolean, "false"};
  std::string_view digits = member;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return std::nullopt;
  }
  // from_chars takes no "+": the sign is checked by reading the negative
  // form, which has the wider range.
  const bool negative = member.front() == '-';
  std::string text = "-";
  text += digits;
  int64_t value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  // "9223372036854775808" reads as INT64_MIN in its negative form, yet is one above the largest
  // positive value, so it is accepted only with a "-" in front.
  if (!negative && value == INT64_MIN) return std::nullopt;
  return Literal{LiteralKind::Integer, std::string(member)};
}

std::optional<std::string> status_code_text(std::string_view value) {
  // The plain number is tried first and the constant's name second: "201" matches at once,
  // "status.HTTP_404_NOT_FOUND" only on the second pass, giving "404".
  for (const FixedRegex* regex : {&kStatusCodeRegex, &kStatusConstantRegex}) {
    if (auto match = (*regex)->find(value)) {
      return std::string(match->group(value, 1));
    }
  }
  return std::nullopt;
}

std::string blank_python_comments(std::string_view text) {
  std::string out(text);
  PythonTextScan scan(text);
  for (size_t i = 0; i < out.size(); ++i) {
    // in_comment() takes no offset and speaks for the byte last passed to code(), so code(i) has
    // to run first, for every byte in order.
    if (!scan.code(i) && scan.in_comment()) out[i] = ' ';
  }
  return out;
}

std::optional<size_t> find_closing_parenthesis(std::string_view text,
                                               size_t open, size_t window) {
  if (open >= text.size() || text[open] != '(') return std::nullopt;
  // Comparing the remaining length with the window, rather than adding first, keeps open + window
  // from overflowing; the check above keeps the subtraction from wrapping.
  const size_t end = text.size() - open > window ? open + window : text.size();
  // Cut at the end but not at `open`, so offsets in the scan equal those in `text`.
  const std::string_view scanned = text.substr(0, end);
  PythonTextScan scan(scanned);
  uint64_t depth = 0;
  for (size_t i = open; i < end; ++i) {
    const char c = text[i];
    if (!scan.code(i)) continue;
    if (c == '(') {
      // For "f(a(b))" with `open` at 1 the depth runs 1, 2, 1, 0 and the result is 6. The window
      // counts the opening parenthesis, so it must be at least 6 here.
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

// Strips any run of quotes at either end without pairing them, so nested quoting goes too. Quotes
// further in, as in List["Item"], stay.
std::string_view strip_forward_quotes(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) {
    text.remove_suffix(1);
  }
  return text;
}

// Digits are word characters, so "1a" passes; a caller that needs an identifier must check the
// first character itself.
bool is_word_text(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    size_t len = 0;
    if (!is_unicode_word_char(decode_utf8(text, i, len))) return false;
    i += len;
  }
  return true;
}

// Quotes go first: cutting "'models.Item'" at the dot before that would leave a quote on the class
// name's end.
std::string_view annotation_class_name(std::string_view type) {
  return trim_white_space(last_dotted_segment(strip_forward_quotes(type)));
}

}  // namespace railvane
