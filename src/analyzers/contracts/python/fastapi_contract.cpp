#include "analyzers/contracts/python/fastapi_contract.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analyzers/contracts/python/annotation_text.h"
#include "analyzers/contracts/python/fastapi_markers.h"
#include "analyzers/contracts/python/schema.h"
#include "analyzers/fastapi/call_text.h"
#include "analyzers/text/line_start_matches.h"
#include "analyzers/text/unicode_regex.h"
#include "core/path.h"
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
// The words that begin a kDefLineRegex line.
constexpr std::string_view kDefWords[] = {"async", "def"};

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
  for (std::string_view injected :
       {"Request", "WebSocket", "HTTPConnection", "BackgroundTasks", "Response",
        "SecurityScopes"}) {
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

// The annotation an unannotated parameter gets from its literal default:
// `page=1` reads like `page: int = 1`; `q=None` and a marker call like an
// annotation of nothing known.
std::optional<std::string_view> default_annotation(std::string_view value) {
  value = trim_white_space(value);
  if (value == "None" || value.ends_with(")")) return "Any";
  if (auto literal = parse_python_literal(value)) {
    switch (literal->kind) {
      case LiteralKind::String:
        return "str";
      case LiteralKind::Integer:
        return "int";
      case LiteralKind::Boolean:
        return "bool";
      case LiteralKind::Number:
      case LiteralKind::Null:
        break;
    }
    return std::nullopt;
  }
  double number = 0;
  auto [end, error] =
      std::from_chars(value.data(), value.data() + value.size(), number);
  if (error == std::errc() && end == value.data() + value.size()) {
    return "float";
  }
  return std::nullopt;
}

// `Name` or `module.Name`: what an alias may be written as.
bool is_dotted_name(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == '.' || c == '_' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// An UploadFile parameter (or a list of them) is a file of the form.
bool is_upload_file(std::string_view type) {
  if (auto element = generic_argument_text(type, {"list", "List"})) {
    type = *element;
  }
  return annotation_class_name(split_optional_annotation(type).type) ==
         "UploadFile";
}

enum class BodyKind { Json, Form, File };

struct BodyParameter {
  std::string name;
  std::string schema_id;
  bool required = false;
  BodyKind kind = BodyKind::Json;
  bool embed = false;
};

bool is_opaque_response(std::string_view annotation) {
  const std::string_view trimmed = trim_white_space(annotation);
  for (std::string_view opaque : {"Any", "None", "dict", "Dict", "Response",
                                  "JSONResponse", "StreamingResponse"}) {
    if (trimmed == opaque) return true;
  }
  return false;
}

class Resolution {
 public:
  Resolution(const DiscoveredRoute& route, const PyModule& module,
             std::string_view handler_name, std::string key_name,
             PythonClassFinder& declarations,
             std::shared_ptr<PythonSchemaMemo> classes, size_t schemas_seen,
             size_t shared_seen)
      : route_(route),
        module_(module),
        handler_name_(handler_name),
        key_name_(std::move(key_name)),
        context_(declarations, std::move(classes)) {
    // Room for as many schemas as the largest route before: a route that
    // reaches many models would move them all at every doubling.
    context_.schemas.reserve(schemas_seen);
    context_.shared_schemas.reserve(shared_seen);
    if (!route.endpoint.sources.empty()) {
      location_ = route.endpoint.sources.front();
    }
  }

  ContractResolution run(const Handler& handler) {
    contract_.confidence = Confidence::Exact;
    for (std::string_view piece : split_call_arguments(handler.parameters)) {
      parameter(piece);
    }
    request_body();
    response(handler);

    ContractResolution resolution;
    const bool inferred =
        std::any_of(context_.schemas.begin(), context_.schemas.end(),
                    [](const Schema& s) {
                      return s.confidence == Confidence::Inferred;
                    }) ||
        std::any_of(context_.shared_schemas.begin(),
                    context_.shared_schemas.end(), [](const SharedSchemaAt& s) {
                      return s.schema->schema.confidence ==
                             Confidence::Inferred;
                    });
    if (inferred) contract_.confidence = Confidence::Inferred;
    resolution.schemas = std::move(context_.schemas);
    resolution.shared_schemas = std::move(context_.shared_schemas);
    // The memo holds every shared schema it made.
    if (!resolution.shared_schemas.empty())
      resolution.shared_holder = context_.classes;
    resolution.diagnostics = std::move(context_.diagnostics);
    if (!contract_.request.parameters.empty() ||
        !contract_.request.bodies.empty() || !contract_.responses.empty()) {
      resolution.contract = std::move(contract_);
    }
    return resolution;
  }

 private:
  // A route produces each id once.
  const Schema* produced(const std::string& id) const {
    for (auto it = context_.schemas.rbegin(); it != context_.schemas.rend();
         ++it) {
      if (it->id == id) return &*it;
    }
    for (auto it = context_.shared_schemas.rbegin();
         it != context_.shared_schemas.rend(); ++it) {
      if (it->schema->schema.id == id) return &it->schema->schema;
    }
    return nullptr;
  }

  // Scalars, Enums, Literals and unions of them are read from the query;
  // models, lists and mappings from the body, as FastAPI splits them.
  bool is_scalar_schema(const std::string& id, size_t depth = 0) const {
    const Schema* schema = produced(id);
    if (schema == nullptr) return true;
    switch (schema->kind) {
      case SchemaKind::Object:
      case SchemaKind::Array:
      case SchemaKind::Intersection:
        return false;
      case SchemaKind::Union:
        // A member this reading does not know is most likely a model.
        if (depth > 8) return false;
        for (const std::string& variant : schema->variants) {
          const Schema* member = produced(variant);
          if (member == nullptr || member->kind == SchemaKind::Unknown ||
              !is_scalar_schema(variant, depth + 1)) {
            return false;
          }
        }
        return true;
      default:
        return true;
    }
  }

  void parameter(std::string_view piece) {
    piece = trim_white_space(piece);
    while (!piece.empty() && piece.front() == '*') piece.remove_prefix(1);
    std::string_view name;
    std::string_view annotation;
    std::optional<std::string_view> default_value;
    if (const std::optional<size_t> colon = find_top_level(piece, ':')) {
      name = trim_white_space(piece.substr(0, *colon));
      annotation = trim_white_space(piece.substr(*colon + 1));
      if (std::optional<size_t> eq = find_top_level(annotation, '=')) {
        default_value = trim_white_space(annotation.substr(*eq + 1));
        annotation = trim_white_space(annotation.substr(0, *eq));
      }
    } else if (const std::optional<size_t> eq = find_top_level(piece, '=')) {
      name = trim_white_space(piece.substr(0, *eq));
      default_value = trim_white_space(piece.substr(*eq + 1));
      if (is_dependency("", default_value)) return;
      std::optional<std::string_view> typed =
          default_annotation(*default_value);
      if (!typed) return;
      annotation = *typed;
    }
    if (name.empty() || !is_word_text(name)) return;
    if (name == "self" || name == "cls" || is_injected_object(annotation) ||
        is_dependency(annotation, default_value)) {
      return;
    }
    // `session: SessionDep` after `SessionDep = Annotated[...]`: the alias
    // is read where it is written.
    const PyModule* reading = &module_;
    if (auto alias = alias_named(annotation)) {
      if (is_dependency(alias->annotation, std::nullopt)) return;
      annotation = alias->annotation;
      reading = alias->module;
    }
    const std::optional<ParameterMarker> marker =
        parameter_marker(annotation, default_value);
    const std::string_view stripped = strip_annotated(annotation);
    const bool in_path = names_path_parameter(route_.endpoint.path, name);
    const bool upload = is_upload_file(stripped);
    // A name this reading cannot follow may be a dependency or a model of
    // another package: left out rather than guessed.
    if (!marker && !in_path && !upload &&
        is_unknown_python_name(context_.declarations, *reading, stripped)) {
      return;
    }
    std::optional<std::string> id = python_annotation_schema(
        context_, *reading, stripped,
        fmt::format("python:{}:{}:parameter:{}", module_.display_path,
                    key_name_, name),
        std::string(name), location_);
    if (!id) return;

    const bool optional =
        contains(annotation, "Optional[") || contains(annotation, "| None");
    const bool defaulted =
        default_value && trim_white_space(*default_value) != "...";
    bool required = marker ? marker->required : !optional && !defaulted;
    std::string served(name);
    if (marker && marker->alias) served = *marker->alias;

    std::optional<ParameterLocation> where;
    std::optional<BodyKind> body;
    if (in_path) {
      where = ParameterLocation::Path;
    } else if (marker) {
      switch (marker->kind) {
        case MarkerKind::Path:
          where = ParameterLocation::Path;
          break;
        case MarkerKind::Query:
          where = ParameterLocation::Query;
          break;
        case MarkerKind::Header:
          where = ParameterLocation::Header;
          if (!marker->alias && marker->convert_underscores) {
            served = header_name(name);
          }
          break;
        case MarkerKind::Cookie:
          where = ParameterLocation::Cookie;
          break;
        case MarkerKind::Body:
          body = BodyKind::Json;
          break;
        case MarkerKind::Form:
          body = upload ? BodyKind::File : BodyKind::Form;
          break;
        case MarkerKind::File:
          body = BodyKind::File;
          break;
      }
    } else if (upload) {
      body = BodyKind::File;
    } else if (is_scalar_schema(*id)) {
      where = ParameterLocation::Query;
    } else {
      body = BodyKind::Json;
    }

    if (where) {
      contract_.request.parameters.push_back(
          {std::move(served), *where,
           *where == ParameterLocation::Path || required, std::move(*id)});
    } else {
      bodies_.push_back({std::move(served), std::move(*id), required, *body,
                         marker && marker->embed});
    }
    contract_.evidence.push_back(
        Evidence::make(EvidenceKind::Framework, kRequestEvidence, location_));
  }

  // One body for the route: a lone JSON parameter is the body itself;
  // several, an embedded one, or any form field make one object with a
  // property per parameter, sent as a form when any field is.
  void request_body() {
    if (bodies_.empty()) return;
    bool form = false;
    bool file = false;
    bool required = false;
    for (const BodyParameter& body : bodies_) {
      form = form || body.kind != BodyKind::Json;
      file = file || body.kind == BodyKind::File;
      required = required || body.required;
    }
    const std::string media_type = file   ? "multipart/form-data"
                                   : form ? "application/x-www-form-urlencoded"
                                          : "application/json";
    if (bodies_.size() == 1 && !form && !bodies_.front().embed) {
      contract_.request.bodies.push_back(
          {media_type, std::move(bodies_.front().schema_id), required});
      return;
    }
    Schema schema;
    schema.id = schema_id(
        fmt::format("python:{}:{}:body", module_.display_path, key_name_));
    schema.name = fmt::format("{} body", handler_name_);
    schema.kind = SchemaKind::Object;
    schema.confidence = Confidence::Exact;
    schema.evidence = pydantic_schema_evidence(location_);
    for (BodyParameter& body : bodies_) {
      schema.properties.push_back(
          {std::move(body.name), std::move(body.schema_id), body.required});
    }
    contract_.request.bodies.push_back({media_type, schema.id, required});
    if (context_.ids.add_done(schema.id)) {
      context_.schemas.push_back(std::move(schema));
    }
  }

  // The alias an annotation names in the handler's module, if it is one.
  std::optional<AnnotatedAlias> alias_named(std::string_view annotation) {
    if (!is_dotted_name(annotation)) return std::nullopt;
    return context_.declarations.find_alias(module_, annotation);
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
    std::optional<std::string> status;
    if (decorator) {
      if (auto value = decorator_keyword_value(*decorator, "status_code")) {
        status = status_code_text(*value);
      }
    }
    // `response_model=Items` after `Items = Annotated[...]`: the alias is
    // read where it is written, as a parameter's is.
    const PyModule* reading = &module_;
    if (auto alias = annotation ? alias_named(*annotation) : std::nullopt) {
      annotation = alias->annotation;
      reading = alias->module;
    }
    std::optional<std::string> id;
    if (annotation && !is_opaque_response(*annotation) &&
        !is_unknown_python_name(context_.declarations, *reading,
                                strip_annotated(*annotation))) {
      id = python_annotation_schema(
          context_, *reading, strip_annotated(*annotation),
          fmt::format("python:{}:{}:response", module_.display_path, key_name_),
          fmt::format("{} response", handler_name_), location_);
    }
    // A declared status stands without a schema (204 has no body).
    if (!id && !status) return;
    Response response{status.value_or("200"), {}};
    if (id) response.contents.push_back({"application/json", *id, false});
    contract_.responses.push_back(std::move(response));
    contract_.evidence.push_back(
        Evidence::make(EvidenceKind::Framework, kResponseEvidence, location_));
  }

  const DiscoveredRoute& route_;
  const PyModule& module_;
  std::string_view handler_name_;
  std::string key_name_;  // the handler name, with its line when it repeats
  PythonSchemaContext context_;
  std::optional<SourceLocation> location_;
  Contract contract_;
  std::vector<BodyParameter> bodies_;
};

}  // namespace

namespace {

PythonDefLines read_def_lines(const PyModule& module) {
  PythonDefLines out;
  const std::string_view source = module.source;
  size_t counted = 0;
  uint32_t line = 1;
  // Tried at the lines that begin with its words: a search of the whole
  // text held the pattern's cache, which a worker reading another module
  // then waited for (the routes' workers slept on it some 30 times a run).
  for (const RegexMatch& m :
       line_start_matches(source, kDefLineRegex.get(), kDefWords, '(')) {
    line += static_cast<uint32_t>(
        std::count(source.begin() + counted, source.begin() + m.start(), '\n'));
    counted = m.start();
    out[std::string(m.group(source, 1))].push_back(
        {m.start(), m.end() - 1, line});
  }
  return out;
}

}  // namespace

const FastApiContractResolver::DefLines& FastApiContractResolver::def_lines(
    const PyModule& module) {
  if (shared_ != nullptr) return shared_->def_lines.get(module, read_def_lines);
  auto [entry, fresh] = def_lines_.try_emplace(&module);
  if (fresh) entry->second = read_def_lines(module);
  return entry->second;
}

ContractResolution FastApiContractResolver::resolve(
    const DiscoveredRoute& route) {
  const PyModule* module = index_.find(route.handler_file);
  if (module == nullptr || route.handler_symbols.empty()) return {};
  const std::string_view name = route.handler_symbols.front();
  std::optional<DefLine> def_line;
  std::string key_name(name);
  if (is_word_text(name)) {
    const DefLines& lines = def_lines(*module);
    if (auto it = lines.find(name); it != lines.end()) {
      // Two handlers of one name: the one under the route's decorator,
      // told apart in the schema keys by its line.
      def_line = it->second.front();
      if (it->second.size() > 1) {
        const uint32_t decorator = route.endpoint.sources.empty()
                                       ? 0
                                       : route.endpoint.sources.front().line;
        for (const DefLine& candidate : it->second) {
          if (candidate.line >= decorator) {
            def_line = candidate;
            break;
          }
        }
        key_name = fmt::format("{}:{}", name, def_line->line);
      }
    }
  } else if (auto regex =
                 UnicodeRegex::compile(R"((?m)^[ \t]*(?:async\s+)?def\s+)" +
                                       escape_regex(name) + R"(\s*\()")) {
    if (auto match = regex->find(module->source)) {
      def_line = DefLine{match->start(), match->end() - 1, 0};
    }
  }
  if (!def_line) return {};
  std::optional<Handler> handler =
      read_handler(module->source, def_line->start, def_line->open);
  if (!handler) return {};
  ContractResolution resolution =
      Resolution(route, *module, name, std::move(key_name), declarations_,
                 classes_, schemas_seen_, shared_seen_)
          .run(*handler);
  schemas_seen_ = std::max(schemas_seen_, resolution.schemas.size());
  shared_seen_ = std::max(shared_seen_, resolution.shared_schemas.size());
  return resolution;
}

ContractResolution resolve_fastapi_contract(const DiscoveredRoute& route,
                                            const PyModuleIndex& index) {
  return FastApiContractResolver(index).resolve(route);
}

}  // namespace railvane
