#include "analyzers/contracts/python/fastapi_contract.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/python/annotation_text.h"
#include "analyzers/contracts/python/schema.h"
#include "analyzers/fastapi/call_text.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane {

namespace {

constexpr std::string_view kRequestEvidence =
    "FastAPI request contract resolved from a handler annotation";
constexpr std::string_view kResponseEvidence =
    "FastAPI response contract resolved from response_model or return "
    "annotation";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Every def line at once: for a name made of word characters the first
// line naming it is where a pattern built for that name alone would first
// match, because the name's \w+ ends where the name does.
const FixedRegex kDefLineRegex{"valid Python def line regex",
                               R"((?m)^[ \t]*(?:async\s+)?def\s+(\w+)\s*\()",
                               PatternFamily::Python};

struct Handler {
  size_t def_start = 0;
  std::string parameters;  // comments blanked
  std::optional<std::string_view> return_annotation;
};

// The def line starting at `def_start` whose parameter list opens at
// `open`: its parameters and return annotation; none when the list does
// not close or no ":" follows. Comments in a parameter list split over
// lines are no part of it.
std::optional<Handler> read_handler(std::string_view source, size_t def_start,
                                    size_t open) {
  const std::optional<size_t> close =
      find_closing_parenthesis(source, open, kFastApiCallWindow);
  if (!close) return std::nullopt;
  const size_t colon = source.find(':', *close + 1);
  if (colon == std::string_view::npos) return std::nullopt;
  Handler handler{
      def_start,
      blank_python_comments(source.substr(open + 1, *close - open - 1)),
      std::nullopt};
  std::string_view head =
      trim_white_space(source.substr(*close + 1, colon - *close - 1));
  if (head.substr(0, 2) == "->") {
    head = trim_white_space(head.substr(2));
    if (!head.empty()) handler.return_annotation = head;
  }
  return handler;
}

// The text from the last line that starts with "@" (after blanks and tabs)
// before `def_start` up to it, trimmed.
std::optional<std::string_view> decorator_text(std::string_view source,
                                               size_t def_start) {
  size_t line_start = def_start;
  while (true) {
    size_t i = line_start;
    while (i < def_start && (source[i] == ' ' || source[i] == '\t')) ++i;
    if (i < def_start && source[i] == '@') {
      return trim_white_space(
          source.substr(line_start, def_start - line_start));
    }
    if (line_start == 0) return std::nullopt;
    // source[line_start - 1] ends the previous line; find where it starts.
    const size_t feed = line_start < 2 ? std::string_view::npos
                                       : source.rfind('\n', line_start - 2);
    line_start = feed == std::string_view::npos ? 0 : feed + 1;
  }
}

// A path parameter as the normalized path writes it: "{name}", or "{name*}"
// for a path converter.
bool names_path_parameter(std::string_view path, std::string_view name) {
  for (std::string_view suffix : {"}", "*}", "?}", "?*}"}) {
    if (contains(path, fmt::format("{{{}{}", name, suffix))) return true;
  }
  return false;
}

// Objects that FastAPI injects itself, by their class name.
bool is_injected_object(std::string_view annotation) {
  const std::string_view name =
      annotation_class_name(strip_annotated(annotation));
  for (std::string_view injected : {"Request", "WebSocket", "HTTPConnection",
                                    "BackgroundTasks", "Response"}) {
    if (name == injected) return true;
  }
  return false;
}

bool is_dependency(std::string_view annotation,
                   std::optional<std::string_view> default_value) {
  for (std::string_view marker : {"Depends(", "Security("}) {
    if (contains(annotation, marker)) return true;
    if (default_value && contains(*default_value, marker)) return true;
  }
  return false;
}

class Resolution {
 public:
  Resolution(const DiscoveredRoute& route, const PyModule& module,
             std::string_view handler_name,
             PydanticDeclarationFinder& declarations)
      : route_(route),
        module_(module),
        handler_name_(handler_name),
        context_(declarations) {
    if (!route.endpoint.sources.empty()) {
      location_ = route.endpoint.sources.front();
    }
  }

  ContractResolution run(const Handler& handler) {
    contract_.confidence = Confidence::Exact;
    for (std::string_view piece : split_call_arguments(handler.parameters)) {
      parameter(piece);
    }
    response(handler);

    ContractResolution resolution;
    const bool inferred = std::any_of(
        context_.schemas.begin(), context_.schemas.end(),
        [](const Schema& s) { return s.confidence == Confidence::Inferred; });
    if (inferred) contract_.confidence = Confidence::Inferred;
    resolution.schemas = std::move(context_.schemas);
    resolution.diagnostics = std::move(context_.diagnostics);
    if (!contract_.request.parameters.empty() ||
        !contract_.request.bodies.empty() || !contract_.responses.empty()) {
      resolution.contract = std::move(contract_);
    }
    return resolution;
  }

 private:
  void parameter(std::string_view piece) {
    piece = trim_white_space(piece);
    while (!piece.empty() && piece.front() == '*') piece.remove_prefix(1);
    const std::optional<size_t> colon = find_top_level(piece, ':');
    if (!colon) return;
    const std::string_view name = trim_white_space(piece.substr(0, *colon));
    if (name.empty()) return;
    std::string_view annotation = trim_white_space(piece.substr(*colon + 1));
    std::optional<std::string_view> default_value;
    if (std::optional<size_t> eq = find_top_level(annotation, '=')) {
      default_value = trim_white_space(annotation.substr(*eq + 1));
      annotation = trim_white_space(annotation.substr(0, *eq));
    }
    if (name == "self" || is_injected_object(annotation) ||
        is_dependency(annotation, default_value)) {
      return;
    }
    const std::string_view stripped = strip_annotated(annotation);
    std::optional<std::string> id = python_annotation_schema(
        context_, module_, stripped,
        fmt::format("python:{}:{}:parameter:{}", module_.display_path,
                    handler_name_, name),
        std::string(name), location_);
    if (!id) return;

    const bool optional =
        contains(annotation, "Optional[") || contains(annotation, "| None");
    const bool defaulted =
        default_value && trim_white_space(*default_value) != "...";
    const bool required = !optional && !defaulted;
    const std::string markers =
        fmt::format("{} {}", annotation, default_value.value_or(""));
    std::optional<ParameterLocation> where;
    if (names_path_parameter(route_.endpoint.path, name)) {
      where = ParameterLocation::Path;
    } else if (contains(markers, "Path(")) {
      where = ParameterLocation::Path;
    } else if (contains(markers, "Query(")) {
      where = ParameterLocation::Query;
    } else if (contains(markers, "Header(")) {
      where = ParameterLocation::Header;
    } else if (contains(markers, "Cookie(")) {
      where = ParameterLocation::Cookie;
    } else if (!context_.declarations
                    .find(module_,
                          annotation_class_name(
                              split_optional_annotation(stripped).type))
                    .has_value()) {
      where = ParameterLocation::Query;
    }

    if (where) {
      contract_.request.parameters.push_back(
          {std::string(name), *where,
           *where == ParameterLocation::Path || required, std::move(*id)});
    } else {
      contract_.request.bodies.push_back(
          {"application/json", std::move(*id), required});
    }
    contract_.evidence.push_back(
        Evidence::make(EvidenceKind::Framework, kRequestEvidence, location_));
  }

  void response(const Handler& handler) {
    std::optional<std::string> decorator;
    if (auto text = decorator_text(module_.source, handler.def_start)) {
      decorator = blank_python_comments(*text);
    }
    std::optional<std::string_view> annotation;
    if (decorator)
      annotation = decorator_keyword_value(*decorator, "response_model");
    if (!annotation) annotation = handler.return_annotation;
    if (!annotation) return;
    const std::string_view trimmed = trim_white_space(*annotation);
    for (std::string_view opaque : {"Any", "None", "dict", "Dict", "Response",
                                    "JSONResponse", "StreamingResponse"}) {
      if (trimmed == opaque) return;
    }
    std::optional<std::string> id = python_annotation_schema(
        context_, module_, strip_annotated(*annotation),
        fmt::format("python:{}:{}:response", module_.display_path,
                    handler_name_),
        fmt::format("{} response", handler_name_), location_);
    if (!id) return;
    std::string status = "200";
    if (decorator) {
      if (auto value = decorator_keyword_value(*decorator, "status_code")) {
        if (auto code = status_code_text(*value)) status = std::move(*code);
      }
    }
    contract_.responses.push_back(
        {std::move(status),
         {Content{"application/json", std::move(*id), false}}});
    contract_.evidence.push_back(
        Evidence::make(EvidenceKind::Framework, kResponseEvidence, location_));
  }

  const DiscoveredRoute& route_;
  const PyModule& module_;
  std::string_view handler_name_;
  PythonSchemaContext context_;
  std::optional<SourceLocation> location_;
  Contract contract_;
};

}  // namespace

const FastApiContractResolver::DefLines& FastApiContractResolver::def_lines(
    const PyModule& module) {
  auto [entry, fresh] = def_lines_.try_emplace(&module);
  if (fresh) {
    for (const RegexMatch& m : kDefLineRegex->find_all(module.source)) {
      entry->second.emplace(std::string(m.group(module.source, 1)),
                            std::pair{m.start(), m.end() - 1});
    }
  }
  return entry->second;
}

ContractResolution FastApiContractResolver::resolve(
    const DiscoveredRoute& route) {
  const PyModule* module = index_.find(route.handler_file);
  if (module == nullptr || route.handler_symbols.empty()) return {};
  const std::string_view name = route.handler_symbols.front();
  std::optional<std::pair<size_t, size_t>> def_line;
  if (is_word_text(name)) {
    const DefLines& lines = def_lines(*module);
    if (auto it = lines.find(name); it != lines.end()) def_line = it->second;
  } else if (auto regex =
                 UnicodeRegex::compile(R"((?m)^[ \t]*(?:async\s+)?def\s+)" +
                                       escape_regex(name) + R"(\s*\()")) {
    if (auto match = regex->find(module->source)) {
      def_line = std::pair{match->start(), match->end() - 1};
    }
  }
  if (!def_line) return {};
  std::optional<Handler> handler =
      read_handler(module->source, def_line->first, def_line->second);
  if (!handler) return {};
  return Resolution(route, *module, name, declarations_).run(*handler);
}

ContractResolution resolve_fastapi_contract(const DiscoveredRoute& route,
                                            const PyModuleIndex& index) {
  return FastApiContractResolver(index).resolve(route);
}

}  // namespace railvane
