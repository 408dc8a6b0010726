#include "analyzers/contracts/python/pydantic.h"

#include <algorithm>

#include "analyzers/contracts/python/annotation_text.h"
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
// Every model class header at once: for a name made of word characters the
// first header naming it is where a pattern built for that name alone would
// first match, because the name's \w+ ends where the name does.
const FixedRegex kModelHeaderRegex{
    "valid Pydantic class regex",
    R"((?m)^class\s+(\w+)\s*\([^\n)]*BaseModel[^\n)]*\)\s*:)",
    PatternFamily::Python};
const FixedRegex kTopLevelDeclarationRegex{
    "valid Python top-level declaration regex",
    R"((?m)^(?:class|def|async\s+def)\s+)", PatternFamily::Python};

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

uint32_t line_at(std::string_view source, size_t offset) {
  const auto feeds = static_cast<uint64_t>(
      std::count(source.begin(), source.begin() + offset, '\n'));
  return feeds >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(feeds + 1);
}

// The declaration of the header matched at [start, header_end).
PythonDeclaration declaration_at(std::string_view source, size_t start,
                                 size_t header_end) {
  const std::string_view rest = source.substr(header_end);
  size_t end = source.size();
  if (auto next = kTopLevelDeclarationRegex->find(rest)) {
    end = header_end + next->start();
  }
  return {source.substr(start, end - start), line_at(source, start)};
}

}  // namespace

std::vector<PydanticField> pydantic_fields(std::string_view declaration) {
  std::vector<PydanticField> fields;
  for (const RegexMatch& m : kPydanticFieldHeadRegex->find_all(declaration)) {
    const std::string_view name = m.group(declaration, 1);
    if (name.front() == '_' || name == "model_config") continue;
    const size_t indent = m.groups[1].start - m.start();
    const FieldLine line =
        split_field_line(declaration.substr(m.end()), indent);
    if (line.annotation.empty()) continue;
    PydanticField field{name, line.annotation, std::nullopt};
    if (line.default_value) {
      if (line.default_value->empty()) continue;
      field.default_value = line.default_value;
    }
    fields.push_back(field);
  }
  return fields;
}

namespace {

// `Field(...` also when a formatter put the "..." on the next line.
bool required_field_call(std::string_view value) {
  if (value.find("Field(") == std::string_view::npos) return false;
  const std::string text = blank_python_comments(value);
  const std::string_view view = text;
  for (size_t at = view.find("Field("); at != std::string_view::npos;
       at = view.find("Field(", at + 1)) {
    if (view.substr(skip_white_space(view, at + 6)).starts_with("...")) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool pydantic_field_required(const PydanticField& field) {
  if (field.default_value) {
    const std::string_view value = trim_white_space(*field.default_value);
    if (value != "..." && !required_field_call(value)) return false;
  }
  return field.annotation.find("Optional[") == std::string_view::npos &&
         field.annotation.find("| None") == std::string_view::npos;
}

std::optional<PythonDeclaration> find_python_declaration(
    std::string_view source, std::string_view name) {
  auto regex = UnicodeRegex::compile(R"((?m)^class\s+)" + escape_regex(name) +
                                     R"(\s*\([^\n)]*BaseModel[^\n)]*\)\s*:)");
  if (!regex) return std::nullopt;
  auto match = regex->find(source);
  if (!match) return std::nullopt;
  return declaration_at(source, match->start(), match->end());
}

std::optional<PythonDeclaration> PydanticDeclarationFinder::find_in(
    const PyModule& module, std::string_view name) {
  auto [entry, fresh] = modules_.try_emplace(&module);
  ModuleClasses& classes = entry->second;
  if (fresh) {
    for (const RegexMatch& m : kModelHeaderRegex->find_all(module.source)) {
      classes.headers.emplace(std::string(m.group(module.source, 1)),
                              std::pair{m.start(), m.end()});
    }
  }
  if (auto read = classes.read.find(name); read != classes.read.end()) {
    return read->second;
  }
  std::optional<PythonDeclaration> found;
  if (is_word_text(name)) {
    if (auto it = classes.headers.find(name); it != classes.headers.end()) {
      found =
          declaration_at(module.source, it->second.first, it->second.second);
    }
  } else {
    found = find_python_declaration(module.source, name);
  }
  classes.read.emplace(std::string(name), found);
  return found;
}

std::optional<FoundDeclaration> PydanticDeclarationFinder::find(
    const PyModule& module, std::string_view name) {
  if (auto own = find_in(module, name)) return FoundDeclaration{&module, *own};
  for (const ImportRecord& import : module.imports) {
    const auto& names = import.local_names;
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    // Only the first import binding the name is followed.
    if (!import.resolved) return std::nullopt;
    const PyModule* target = index_.find(*import.resolved);
    if (target == nullptr) return std::nullopt;
    if (auto found = find_in(*target, name)) {
      return FoundDeclaration{target, *found};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<FoundDeclaration> find_python_declaration_via_imports(
    const PyModule& module, std::string_view name, const PyModuleIndex& index) {
  PydanticDeclarationFinder finder(index);
  return finder.find(module, name);
}

}  // namespace railvane
