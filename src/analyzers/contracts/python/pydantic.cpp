#include "analyzers/contracts/python/pydantic.h"

#include <algorithm>
#include <utility>

#include "analyzers/contracts/python/annotation_text.h"
#include "analyzers/fastapi/call_text.h"
#include "analyzers/python/text_scan.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane {

namespace {

// The head of an indented `name:` line; the rest of the line is read by
// `split_field_line`, which knows brackets, strings and comments.
const FixedRegex kPydanticFieldHeadRegex{"valid Pydantic field regex",
                                         R"((?m)^[ \t]+([A-Za-z_]\w*)[ \t]*:)",
                                         PatternFamily::Python};
// `NAME =` (not `==`) of an Enum member.
const FixedRegex kEnumMemberRegex{"valid Enum member regex",
                                  R"((?m)^[ \t]+([A-Za-z_]\w*)[ \t]*=[^=])",
                                  PatternFamily::Python};
constexpr size_t kEnumMemberLimit = 1000;

struct FieldLine {
  std::string_view annotation;                    // trimmed
  std::optional<std::string_view> default_value;  // trimmed
};

// How far a field whose bracket is still open at its line end may run.
constexpr size_t kFieldContinuationWindow = 64 * 1024;

// Whether the line starting at `pos` ends the lines of a field indented by
// `indent`: code indented no deeper that does not start with a closing
// bracket. Every field then reads only its own lines.
bool ends_field(std::string_view text, size_t pos, size_t indent) {
  size_t i = pos;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  if (c == '\n' || c == '\r' || c == '#' || c == ')' || c == ']' || c == '}') {
    return false;
  }
  return i - pos <= indent;
}

// Splits `annotation [= default] [# comment]` at its first `=` outside
// brackets and strings, so `Annotated[int, Field(gt=0)]` stays whole and a
// trailing comment is neither part of the default nor of the annotation.
// A bracket left open at the line end continues the field on the next
// lines (`Field(` split by a formatter); one that does not close within the
// field's own lines ends it at its first line.
FieldLine split_field_line(std::string_view text, size_t indent) {
  PythonTextScan scan(text);
  size_t depth = 0;
  size_t equals = std::string_view::npos;
  size_t first_line = std::string_view::npos;  // end of the first line
  size_t end = std::string_view::npos;
  for (size_t i = 0; i < text.size() && end == std::string_view::npos; ++i) {
    const char c = text[i];
    if (!scan.code(i)) {
      if (depth == 0 && scan.in_comment()) end = i;
      continue;
    }
    if (c == '\n') {
      if (first_line == std::string_view::npos) first_line = i;
      if (depth == 0) {
        end = i;
      } else if (i - first_line > kFieldContinuationWindow ||
                 ends_field(text, i + 1, indent)) {
        break;
      }
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == '=' && depth == 0 && equals == std::string_view::npos) {
      const bool comparison =
          (i + 1 < text.size() && text[i + 1] == '=') ||
          (i > 0 && std::string_view("=!<>").find(text[i - 1]) !=
                        std::string_view::npos);
      if (comparison) {
        if (i + 1 < text.size() && text[i + 1] == '=') ++i;
      } else {
        equals = i;
      }
    }
  }
  if (end == std::string_view::npos) {
    if (depth > 0 && first_line != std::string_view::npos) {
      return split_field_line(text.substr(0, first_line), indent);
    }
    end = text.size();
  }
  FieldLine line;
  if (equals == std::string_view::npos) {
    line.annotation = trim_white_space(text.substr(0, end));
  } else {
    line.annotation = trim_white_space(text.substr(0, equals));
    line.default_value =
        trim_white_space(text.substr(equals + 1, end - equals - 1));
  }
  return line;
}

}  // namespace

namespace {

// The indent of the first line of the body that holds code: the lines
// after the first (the rest of the class header), skipping blank and
// comment lines. None for a body on the header line alone.
std::optional<size_t> body_indent(std::string_view declaration) {
  size_t pos = declaration.find('\n');
  while (pos != std::string_view::npos) {
    const size_t start = pos + 1;
    size_t i = start;
    while (i < declaration.size() &&
           (declaration[i] == ' ' || declaration[i] == '\t')) {
      ++i;
    }
    if (i < declaration.size() && declaration[i] != '\n' &&
        declaration[i] != '\r' && declaration[i] != '#') {
      return i - start;
    }
    pos = declaration.find('\n', start);
  }
  return std::nullopt;
}

// Calls `visit(match)` for the matches of `regex` in the declaration that
// stand at its body indent and in code, not inside a string.
template <class Visit>
void body_lines(std::string_view declaration, const FixedRegex& regex,
                Visit visit) {
  const std::optional<size_t> indent = body_indent(declaration);
  if (!indent || *indent == 0) return;
  PythonTextScan scan(declaration);
  size_t scanned = 0;
  bool code = true;
  for (const RegexMatch& m : regex->find_all(declaration)) {
    const size_t head = m.groups[1].start;
    if (head - m.start() != *indent) continue;
    for (; scanned <= head; ++scanned) code = scan.code(scanned);
    if (code) visit(m);
  }
}

// Whether `value` is a call of `name` (also written `module.name`).
bool starts_with_call(std::string_view value, std::string_view name) {
  value = trim_white_space(value);
  const size_t open = value.find('(');
  if (open == std::string_view::npos) return false;
  const std::string_view callee = trim_white_space(value.substr(0, open));
  const size_t dot = callee.rfind('.');
  return (dot == std::string_view::npos ? callee : callee.substr(dot + 1)) ==
         name;
}

// The arguments of the `Field(` call that a default is.
std::optional<std::string_view> field_call_arguments(std::string_view value) {
  value = trim_white_space(value);
  if (!starts_with_call(value, "Field")) return std::nullopt;
  const size_t open = value.find('(');
  const std::optional<size_t> close =
      find_closing_parenthesis(value, open, value.size());
  if (!close) return std::nullopt;
  return value.substr(open + 1, *close - open - 1);
}

}  // namespace

std::vector<PydanticField> pydantic_fields(std::string_view declaration) {
  std::vector<PydanticField> fields;
  body_lines(declaration, kPydanticFieldHeadRegex, [&](const RegexMatch& m) {
    const std::string_view name = m.group(declaration, 1);
    if (name.front() == '_' || name == "model_config") return;
    const size_t indent = m.groups[1].start - m.start();
    const FieldLine line =
        split_field_line(declaration.substr(m.end()), indent);
    if (line.annotation.empty()) return;
    // Class attributes and relationships are no part of the data.
    if (trim_white_space(line.annotation) == "ClassVar" ||
        generic_argument_text(line.annotation, {"ClassVar"})) {
      return;
    }
    PydanticField field{name, line.annotation, std::nullopt};
    if (line.default_value) {
      if (line.default_value->empty()) return;
      if (starts_with_call(*line.default_value, "Relationship")) return;
      field.default_value = line.default_value;
    }
    fields.push_back(field);
  });
  return fields;
}

bool marker_call_required(std::string_view arguments) {
  const std::string text = blank_python_comments(arguments);
  for (std::string_view argument : split_call_arguments(text)) {
    const std::optional<size_t> eq = find_top_level(argument, '=');
    if (!eq) return trim_white_space(argument) == "...";
    const std::string_view keyword = trim_white_space(argument.substr(0, *eq));
    const std::string_view value = trim_white_space(argument.substr(*eq + 1));
    if (keyword == "default") return value == "...";
    if (keyword == "default_factory") return false;
  }
  return true;
}

bool pydantic_field_required(const PydanticField& field) {
  if (field.default_value) {
    const std::string_view value = trim_white_space(*field.default_value);
    if (auto arguments = field_call_arguments(value)) {
      return marker_call_required(*arguments);
    }
    if (value != "...") return false;
  }
  return field.annotation.find("Optional[") == std::string_view::npos &&
         field.annotation.find("| None") == std::string_view::npos;
}

std::vector<Literal> enum_members(std::string_view declaration) {
  std::vector<Literal> members;
  body_lines(declaration, kEnumMemberRegex, [&](const RegexMatch& m) {
    if (members.size() >= kEnumMemberLimit) return;
    const std::string_view name = m.group(declaration, 1);
    if (name.front() == '_') return;
    const FieldLine line = split_field_line(declaration.substr(m.groups[1].end),
                                            m.groups[1].start - m.start());
    if (!line.default_value) return;
    if (auto literal = parse_python_literal(*line.default_value)) {
      members.push_back(std::move(*literal));
    }
  });
  return members;
}

}  // namespace railvane
