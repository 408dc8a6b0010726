#include "analyzers/fastapi/file_scan.h"

#include <algorithm>

#include "analyzers/fastapi/call_text.h"
#include "analyzers/text/unicode_regex.h"
#include "core/diagnostic.h"
#include "core/path.h"
#include "core/text.h"

namespace railvane {

namespace {

const FixedRegex kRouterRegex(
    "fastapi_router_regex",
    R"((?m)^\s*([A-Za-z_]\w*)\s*=\s*(FastAPI|APIRouter)\s*\()",
    PatternFamily::Python);
const FixedRegex kDecoratorRegex(
    "fastapi_decorator_regex",
    R"((?m)^\s*@([A-Za-z_]\w*)\.(get|post|put|patch|delete|options|head|api_route)\s*\()",
    PatternFamily::Python);
const FixedRegex kMethodsRegex("fastapi_methods_regex",
                               R"((?s)\bmethods\s*=\s*\[([^\]]*)\])",
                               PatternFamily::Python);
const FixedRegex kMethodStringRegex("fastapi_method_string_regex",
                                    R"([\"']([A-Za-z]+)[\"'])",
                                    PatternFamily::Python);
const FixedRegex kFollowingFunctionRegex(
    "fastapi_following_function_regex",
    R"((?m)^[ \t]*(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()",
    PatternFamily::Python);
const FixedRegex kIncludeRouterRegex("fastapi_include_router_regex",
                                     R"(\b([A-Za-z_]\w*)\.include_router\s*\()",
                                     PatternFamily::Python);
const FixedRegex kMiddlewareRegex(
    "fastapi_middleware_regex",
    R"((?m)^\s*@([A-Za-z_]\w*)\.middleware\s*\(\s*[\"']http[\"']\s*\)\s*\n\s*(?:async\s+)?def\s+([A-Za-z_]\w*))",
    PatternFamily::Python);

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

class FileScanner {
 public:
  FileScanner(const PyModule& module, std::vector<Diagnostic>& diagnostics)
      : module_(module), source_(module.source), diagnostics_(diagnostics) {
    scan_.line_index = LineIndex(source_);
    scan_.module = &module;
  }

  FastApiFileScan run() {
    declarations();
    decorators();
    includes();
    middleware();
    if (budget_.exhausted) {
      diagnostics_.push_back(file_warning(
          "fastapi-call-budget", module_.display_path,
          "Stopped scanning malformed or oversized FastAPI calls in " +
              module_.display_path + " after " +
              std::to_string(kFastApiCallBudget) + " bytes of work"));
    }
    return std::move(scan_);
  }

 private:
  void warn_at(const char* code, std::string message, size_t offset) {
    diagnostics_.push_back(
        make_warning(code, std::move(message),
                     SourceLocation{module_.display_path,
                                    scan_.line_index.line_of(offset), 1}));
  }

  void declarations() {
    for (const RegexMatch& match : kRouterRegex->find_all(source_)) {
      auto args = scan_call_arguments(source_, match.end() - 1, budget_);
      const std::string_view text = args ? args->first : std::string_view{};
      RouterDeclaration decl;
      decl.name = std::string(match.group(source_, 1));
      decl.prefix =
          keyword_argument(split_call_arguments(text), "prefix").value_or("");
      decl.dependencies = depends_targets(module_, text);
      decl.is_app = match.group(source_, 2) == "FastAPI";
      scan_.routers.push_back(std::move(decl));
    }
  }

  void decorators() {
    for (const RegexMatch& match : kDecoratorRegex->find_all(source_)) {
      // The pattern's leading white space crosses blank lines; the route
      // lives on the line of its "@".
      const size_t at = source_.find('@', match.start());
      auto args = scan_call_arguments(source_, match.end() - 1, budget_);
      if (!args) continue;
      const std::string_view text = args->first;
      const std::vector<std::string_view> pieces = split_call_arguments(text);
      std::optional<std::string> path;
      if (!pieces.empty()) path = unquote_python_string(pieces.front());
      if (!path) {
        warn_at(
            "fastapi-dynamic-path",
            "Skipped a computed FastAPI route path in " + module_.display_path,
            at);
        continue;
      }
      DecoratedRoute route;
      const std::string_view verb = match.group(source_, 2);
      if (verb == "api_route") {
        route.methods = listed_methods(text);
        if (route.methods.empty()) {
          warn_at("fastapi-dynamic-methods",
                  "Skipped api_route with computed methods in " +
                      module_.display_path,
                  at);
          continue;
        }
      } else {
        route.methods.push_back(ascii_upper(verb));
      }
      route.dependencies = depends_targets(module_, text);
      if (auto def = kFollowingFunctionRegex->find(source_, args->second + 1)) {
        auto block = def_block_at(source_, def->start());
        if (block) {
          route.handler = std::string(def->group(source_, 1));
          merge_dependencies(route.dependencies,
                             depends_targets(module_, *block));
        }
      }
      route.router = std::string(match.group(source_, 1));
      route.path = normalize_route_path(strip_path_converters(*path));
      route.offset = at;
      scan_.routes.push_back(std::move(route));
    }
  }

  std::vector<std::string> listed_methods(std::string_view text) {
    std::vector<std::string> methods;
    auto list = kMethodsRegex->find(text);
    if (!list) return methods;
    const std::string_view inner = list->group(text, 1);
    for (const RegexMatch& word : kMethodStringRegex->find_all(inner)) {
      methods.push_back(ascii_upper(word.group(inner, 1)));
    }
    std::sort(methods.begin(), methods.end());
    methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
    return methods;
  }

  void includes() {
    for (const RegexMatch& match : kIncludeRouterRegex->find_all(source_)) {
      auto args = scan_call_arguments(source_, match.end() - 1, budget_);
      if (!args) continue;
      const std::vector<std::string_view> pieces =
          split_call_arguments(args->first);
      const std::string_view target =
          pieces.empty() ? std::string_view{} : pieces.front();
      const size_t first_dot = target.find('.');
      const std::string_view head = trim_white_space(target.substr(
          0, first_dot == std::string_view::npos ? target.size() : first_dot));
      const size_t last_dot = target.rfind('.');
      const std::string_view router = trim_white_space(
          last_dot == std::string_view::npos ? target
                                             : target.substr(last_dot + 1));
      std::optional<std::filesystem::path> file = target_file(head);
      if (!file) {
        warn_at("fastapi-unresolved-router",
                "Could not resolve include_router target in " +
                    module_.display_path,
                match.start());
        continue;
      }
      RouterInclude include;
      include.router = std::string(match.group(source_, 1));
      include.target_file = std::move(*file);
      include.target_router = std::string(router);
      include.prefix = keyword_argument(pieces, "prefix").value_or("");
      include.dependencies = depends_targets(module_, args->first);
      scan_.includes.push_back(std::move(include));
    }
  }

  std::optional<std::filesystem::path> target_file(std::string_view head) {
    for (const RouterDeclaration& decl : scan_.routers) {
      if (decl.name == head) return module_.path;
    }
    for (const ImportRecord& record : module_.imports) {
      const auto& names = record.local_names;
      if (std::find(names.begin(), names.end(), head) != names.end()) {
        return record.resolved;
      }
    }
    return std::nullopt;
  }

  void middleware() {
    for (const RegexMatch& match : kMiddlewareRegex->find_all(source_)) {
      std::string function(match.group(source_, 2));
      auto& map = scan_.middleware[std::string(match.group(source_, 1))];
      map.emplace(function, DependencyTarget{module_.path, function});
    }
  }

  const PyModule& module_;
  std::string_view source_;
  std::vector<Diagnostic>& diagnostics_;
  CallBudget budget_;
  FastApiFileScan scan_;
};

}  // namespace

FastApiFileScan scan_fastapi_file(const PyModule& module,
                                  std::vector<Diagnostic>& diagnostics) {
  return FileScanner(module, diagnostics).run();
}

}  // namespace railvane
