/*
 * Reads the text of one Python module and gathers what it says about FastAPI routing: routers and
 * applications, the routes hung on them, include_router and mount links, and HTTP middleware.
 * FileScanner makes these passes in a fixed order over one source, finds candidates by pattern,
 * drops those inside strings or comments, and reads call arguments under one shared work budget.
 * The routers found first let later passes tell a local name from an imported one. An expression
 * that cannot be resolved gives a warning or is passed over, and the scan goes on. The free
 * functions help to settle which classes count as routers and which modules matter.
 */
#include "analyzers/fastapi/file_scan.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>

#include "analyzers/fastapi/call_text.h"
#include "analyzers/interface/import_lookup.h"
#include "analyzers/python/def_block.h"
#include "analyzers/text/line_start_matches.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"
#include "core/diagnostic.h"
#include "core/path.h"
#include "core/text.h"

namespace railvane {

namespace {

// `name = Ctor(`, `name: T = Ctor(` and `name = fastapi.Ctor(`; which
// constructors declare a router is the project's to say.
const FixedRegex kRouterRegex(
    "fastapi_router_regex",
    R"((?m)^[ \t]*([A-Za-z_]\w*)[ \t]*(?::[^=\n]*)?=\s*(?:fastapi\s*\.\s*)?([A-Za-z_]\w*)\s*\()",
    PatternFamily::Python);
// The base list runs to the first ")" and may span lines. A class written without parentheses does
// not match, which loses nothing, as it has no bases to report.
const FixedRegex kClassRegex(
    "fastapi_class_regex", R"((?m)^[ \t]*class\s+([A-Za-z_]\w*)\s*\(([^)]*)\))",
    PatternFamily::Python);
// The word that begins a kClassRegex line.
constexpr std::string_view kClassWord[] = {"class"};
// The words that begin a kFollowingFunctionRegex line.
constexpr std::string_view kDefWords[] = {"async", "def"};
// The character that begins a route decorator line.
constexpr std::string_view kAtSign[] = {"@"};
// Not tied to a line start, so a call inside a larger statement is found too. The match ends just
// past the "(", and callers rely on that: match.end() - 1 is where argument scanning starts.
const FixedRegex kMountRegex("fastapi_mount_regex",
                             R"(\b([A-Za-z_]\w*)\.mount\s*\()",
                             PatternFamily::Python);
const FixedRegex kDecoratorRegex(
    "fastapi_decorator_regex",
    R"((?m)^\s*@([A-Za-z_]\w*)\.(get|post|put|patch|delete|options|head|api_route)\s*\()",
    PatternFamily::Python);
// The \b keeps a longer keyword such as `allowed_methods=[` from matching, since an underscore
// before "methods" is no word boundary.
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
// The def must follow the decorator directly: with a second decorator between the two, the pattern
// does not match.
const FixedRegex kMiddlewareRegex(
    "fastapi_middleware_regex",
    R"((?m)^\s*@([A-Za-z_]\w*)\.middleware\s*\(\s*[\"']http[\"']\s*\)\s*\n\s*(?:async\s+)?def\s+([A-Za-z_]\w*))",
    PatternFamily::Python);

// The windows where a declaration through one of `constructors` can lie:
// from the start of the line of the "=" before each constructor's name (over
// white space and a "fastapi." qualifier) to the first "(" after it. Every
// other line that kRouterRegex matches calls something else, and no match
// reaches into the line of another, so the declarations found in these
// windows are those of a search of the whole text. None (the whole text is
// searched) when a character outside ASCII stands in the way of that walk
// back, where only the pattern can tell white space.
std::optional<std::vector<TextWindow>> declaration_windows(
    std::string_view source,
    const std::map<std::string, bool, std::less<>>& constructors) {
  constexpr std::string_view kQualifier = "fastapi";
  std::vector<TextWindow> windows;
  // Gives the offset just past the nearest character before `at` that is not white space, or none
  // when that character is outside ASCII.
  auto back_over_space = [&](size_t at) -> std::optional<size_t> {
    while (at > 0 && is_ascii_space(source[at - 1])) --at;
    if (at > 0 && outside_ascii(source[at - 1])) return std::nullopt;
    return at;
  };
  for (const auto& [name, is_app] : constructors) {
    // Depends on the name alone, so it is worked out once and reused for each search of the text.
    const size_t key = rare_byte(name);
    for (size_t at = find_word(source, name, 0, key);
         at != std::string_view::npos;
         at = find_word(source, name, at + 1, key)) {
      // Example: in `r = fastapi.APIRouter(` the name starts at 12 and a "." stands at 11. The
      // walk passes the qualifier (4 to 10) and the space, and stops at 3 with the "=" at 2. The
      // window is then 0 to 22, one past the "(" at 21.
      std::optional<size_t> before = back_over_space(at);
      if (!before) return std::nullopt;
      if (*before > 0 && source[*before - 1] == '.') {
        before = back_over_space(*before - 1);
        if (!before) return std::nullopt;
        // Only the fastapi qualifier is part of the pattern, so `other.APIRouter(` can give no
        // match and needs no window.
        if (!source.substr(0, *before).ends_with(kQualifier)) continue;
        before = back_over_space(*before - kQualifier.size());
        if (!before) return std::nullopt;
      }
      // This test is looser than the pattern: `x == APIRouter(` passes it and gets a window, in
      // which the pattern then finds nothing.
      if (*before == 0 || source[*before - 1] != '=') continue;
      const size_t equals = *before - 1;
      // The line is that of the "=", not of the constructor: the pattern lets white space after
      // "=" cross lines, while the name and annotation before it must stay on one line.
      const size_t line = source.rfind('\n', equals);
      const size_t open = source.find('(', at + name.size());
      windows.push_back(
          {line == std::string_view::npos ? 0 : line + 1,
           open == std::string_view::npos ? source.size() : open + 1});
    }
  }
  // Windows were collected constructor by constructor, so their text order is restored here. Two
  // of them may still overlap or be equal.
  std::sort(windows.begin(), windows.end(),
            [](const TextWindow& a, const TextWindow& b) {
              return a.from != b.from ? a.from < b.from : a.to < b.to;
            });
  return windows;
}

// The route decorators of `source`, tried only at the lines whose first
// character but white space is an "@".
std::vector<RegexMatch> decorator_matches(std::string_view source) {
  // The "(" is the last character of a decorator match, and the white space indent mirrors the
  // pattern's leading \s*.
  return line_start_matches(source, kDecoratorRegex.get(), kAtSign, '(',
                            LineIndent::WhiteSpace);
}

// Changes a to z and leaves other bytes alone, free of any locale. Callers pass names their
// patterns limit to ASCII letters.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The raw text of the first `name=` piece.
std::optional<std::string_view> keyword_text(
    const std::vector<std::string_view>& pieces, std::string_view name) {
  // A piece is cut at its first "=", so `prefix="/a=b"` still yields `"/a=b"`. A comparison such
  // as `a == b` and a keyword with nothing after its "=" are passed over. The result is a view
  // into the caller's text, quotes included.
  for (std::string_view piece : pieces) {
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos || eq + 1 >= piece.size() ||
        piece[eq + 1] == '=')
      continue;
    if (trim_white_space(piece.substr(0, eq)) != name) continue;
    return trim_white_space(piece.substr(eq + 1));
  }
  return std::nullopt;
}

// Tells `path="/v1"` from a positional argument. `"/v1"` fails as it starts with no name
// character, and `a == b` counts as positional because of the doubled "=".
bool is_keyword_piece(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() &&
         ((piece[i] >= 'a' && piece[i] <= 'z') ||
          (piece[i] >= 'A' && piece[i] <= 'Z') ||
          (piece[i] >= '0' && piece[i] <= '9') || piece[i] == '_'))
    ++i;
  const size_t eq = skip_white_space(piece, i);
  return i > 0 && eq < piece.size() && piece[eq] == '=' &&
         (eq + 1 >= piece.size() || piece[eq + 1] != '=');
}

// An expression on one short line, for a message.
std::string quoted_expression(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      // A run of white space is only noted here and written as one space before the next visible
      // character, so none is left at either end.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  if (out.size() > 80) {
    // 77 bytes and the three dots make 80. The loop steps back over UTF-8 continuation bytes: with
    // a three-byte character at 76 to 78, the cut moves from 77 to 76 and drops that character
    // whole instead of splitting it.
    size_t cut = 77;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
      --cut;
    out.resize(cut);
    out += "...";
  }
  return out;
}

// ASCII names only: `app2` passes, while an empty text, `2app`, `a.b` and `f(x)` do not.
bool is_identifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The def lines of a file in order, outside strings and comments: each
// decorator takes the first one after it.
struct DefLine {
  // Offset of the start of the line, before any indent. The name beside it is a view into the
  // module's source and is valid only as long as that text.
  size_t start = 0;
  std::string_view name;
};

// Serves for one run: run() moves the collected scan out. It holds references to the module, the
// project and the diagnostics list, so these must outlive it.
class FileScanner {
 public:
  FileScanner(const PyModule& module, const FastApiProject& project,
              std::vector<Diagnostic>& diagnostics)
      : module_(module),
        project_(project),
        source_(module.source),
        diagnostics_(diagnostics) {
    // Must be built before the passes, because warn_at turns offsets into lines through it.
    scan_.line_index = LineIndex(source_);
    // The returned scan keeps this pointer, so the module must stay alive and in place as long as
    // the scan is used.
    scan_.module = &module;
  }

  FastApiFileScan run() {
    // Has to run first: declares() reads the routers it collects, and both decorators() and the
    // target lookup ask it. In another order a local router would be looked up among the imports,
    // and router_home would keep that answer.
    declarations();
    decorators();
    includes();
    mounts();
    middleware();
    // The budget is shared by the passes, so it is checked once after the last one and gives one
    // warning per file.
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

  // Guards against text that only looks like code, such as a decorator shown in a docstring.
  bool inert(size_t offset) const { return in_inert_span(module_, offset); }

  // The prefix an expression fixes; a warning and none when it fixes none.
  std::pair<std::string, bool> prefix_of(std::optional<std::string_view> text,
                                         size_t offset) {
    // A call without a prefix argument is normal and gives no warning, unlike an expression that
    // cannot be evaluated.
    if (!text) return {"", false};
    std::optional<PrefixValue> value;
    // Without an evaluator in the project only a plain string literal counts, and it is marked as
    // not inferred. The second value of the result carries that mark.
    if (project_.prefixes != nullptr) {
      value = project_.prefixes->evaluate(module_, *text);
    } else if (auto plain = unquote_python_string(*text)) {
      value = PrefixValue{std::move(*plain), false};
    }
    if (value) return {std::move(value->text), value->inferred};
    warn_at("fastapi-dynamic-prefix",
            "Could not resolve the FastAPI prefix " + quoted_expression(*text) +
                " in " + module_.display_path +
                "; its routes are mapped without it",
            offset);
    return {"", false};
  }

  void declarations() {
    // A declaration calls a constructor by name: a file that calls none
    // holds none, and the project knows those that do.
    if (!project_.may_declare_router(module_.path)) return;
    for (const RegexMatch& match : find_all_in_windows(
             kRouterRegex.get(), source_,
             declaration_windows(source_, project_.constructors))) {
      auto ctor = project_.constructors.find(match.group(source_, 2));
      // The pattern accepts a call of any name; this lookup keeps the project's constructors, and
      // the value found says whether the object is an application.
      if (ctor == project_.constructors.end()) continue;
      const size_t start = skip_white_space(source_, match.start());
      if (inert(start)) continue;
      // match.end() - 1 is the "(" itself. When the arguments cannot be read, the router is still
      // recorded, without prefix or dependencies, so that its name stays known to later passes;
      // the other passes drop such a call.
      auto args = scan_call_arguments(source_, match.end() - 1, budget_);
      const std::string_view text = args ? args->first : std::string_view{};
      RouterDeclaration decl;
      decl.name = std::string(match.group(source_, 1));
      std::tie(decl.prefix, decl.prefix_inferred) =
          prefix_of(keyword_text(split_call_arguments(text), "prefix"), start);
      decl.dependencies = depends_targets(module_, text);
      decl.is_app = ctor->second;
      decl.offset = start;
      scan_.routers.push_back(std::move(decl));
    }
  }

  bool declares(std::string_view name) const {
    for (const RouterDeclaration& decl : scan_.routers) {
      if (decl.name == name) return true;
    }
    return false;
  }

  // Where the router a decorator names is declared: here, or where the
  // name is imported from. Asked once per name: a file may stack many
  // decorators on a few routers.
  const std::pair<std::filesystem::path, std::string>& router_home(
      std::string_view name) {
    // A reference into a std::map stays valid when later names are added, so returning one is
    // sound.
    auto [entry, fresh] = homes_.try_emplace(name);
    if (fresh) entry->second = find_router_home(name);
    return entry->second;
  }

  std::pair<std::filesystem::path, std::string> find_router_home(
      std::string_view name) const {
    // A declaration in this file wins over an import of the same name. With neither, or with a
    // star or unresolved import, the name is taken to belong to this file.
    if (!declares(name)) {
      const auto bound = first_import_binding(module_.imports, name);
      if (bound && bound->record->resolved && bound->binding->imported != "*")
        return {*bound->record->resolved, bound->binding->imported};
    }
    return {module_.path, std::string(name)};
  }

  std::vector<DefLine> def_lines() const {
    std::vector<DefLine> out;
    for (const RegexMatch& def : line_start_matches(
             source_, kFollowingFunctionRegex.get(), kDefWords, '(')) {
      // The match starts at the line start, so the indent is skipped to test the def itself.
      if (inert(skip_white_space(source_, def.start()))) continue;
      out.push_back({def.start(), def.group(source_, 1)});
    }
    return out;
  }

  void decorators() {
    const std::vector<DefLine> defs = def_lines();
    // Stacked decorators share their def: its block is read once.
    std::map<size_t, DependencyMap> block_dependencies;
    for (const RegexMatch& match : decorator_matches(source_)) {
      // The pattern's leading white space crosses blank lines; the route
      // lives on the line of its "@".
      const size_t at = source_.find('@', match.start());
      if (inert(at)) continue;
      // `@app.options(...)` on a name imported from a module that builds no
      // router (a Slack or Celery app) is no route.
      const auto [router_file, router_name] =
          router_home(match.group(source_, 1));
      // A router placed in this file is not put to this test, so a decorator on a name with no
      // known origin still gives a route.
      if (router_file != module_.path &&
          !project_.may_declare_router(router_file))
        continue;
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
        // Needs a literal list with at least one quoted name; otherwise the route is dropped with
        // a warning, since its verbs are unknown.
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
      // The handler is the first def after the decorator, by position.
      auto def = std::lower_bound(
          defs.begin(), defs.end(), args->second + 1,
          [](const DefLine& d, size_t offset) { return d.start < offset; });
      // With no def after the decorator the route is still kept, with an empty handler and only
      // the dependencies of its own arguments.
      if (def != defs.end()) {
        auto [entry, fresh] = block_dependencies.try_emplace(def->start);
        // The entry exists from the first visit even if no block is found, so the block is not
        // looked for again by the next stacked decorator.
        if (fresh) {
          if (auto block = def_block_at(source_, def->start)) {
            entry->second = depends_targets(module_, *block);
          }
        }
        route.handler = std::string(def->name);
        route.handler_offset = def->start;
        merge_dependencies(route.dependencies, entry->second);
      }
      // The name as written here, while router_name is the one in the declaring file: after `from
      // app.api import router as r`, `@r.get` gives "r" and "router".
      route.router = std::string(match.group(source_, 1));
      route.router_file = router_file;
      route.router_name = router_name;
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
    // Makes the list independent of spelling order and repeats: `["POST", "get", "GET"]` becomes
    // GET, POST.
    std::sort(methods.begin(), methods.end());
    methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
    return methods;
  }

  void includes() {
    // Each pattern below needs its call's name: most files lack it.
    if (source_.find(".include_router") == std::string_view::npos) return;
    for (const RegexMatch& match : kIncludeRouterRegex->find_all(source_)) {
      if (inert(match.start())) continue;
      auto args = scan_call_arguments(source_, match.end() - 1, budget_);
      if (!args) continue;
      const std::vector<std::string_view> pieces =
          split_call_arguments(args->first);
      const std::string_view target =
          pieces.empty() ? std::string_view{} : pieces.front();
      auto found = resolve_target(target);
      if (!found) {
        warn_at("fastapi-unresolved-router",
                "Could not resolve include_router target in " +
                    module_.display_path,
                match.start());
        continue;
      }
      RouterInclude include;
      include.router = std::string(match.group(source_, 1));
      // The pair holds the file first and the name second, and the order of the tie must match it.
      std::tie(include.target_file, include.target_router) = std::move(*found);
      std::tie(include.prefix, include.prefix_inferred) =
          prefix_of(keyword_text(pieces, "prefix"), match.start());
      include.dependencies = depends_targets(module_, args->first);
      include.offset = match.start();
      scan_.includes.push_back(std::move(include));
    }
  }

  // The file that declares the router `target` names, and its name there:
  // `router` declared here, `name` imported (under any alias), or
  // `module.router` through an imported module. After `import a.b.c`,
  // which binds `a`, `a.b.c.router` is found through the import of `a.b.c`.
  std::optional<std::pair<std::filesystem::path, std::string>> resolve_target(
      std::string_view target) const {
    target = trim_white_space(target);
    // For `a.b.c.router` the head is `a`, the name `router` and the module text `a.b.c`. For a
    // bare `router` head and name are the same and the module text is empty.
    const size_t first_dot = target.find('.');
    const std::string_view head = trim_white_space(target.substr(
        0, first_dot == std::string_view::npos ? target.size() : first_dot));
    const size_t last_dot = target.rfind('.');
    const bool dotted = last_dot != std::string_view::npos;
    const std::string_view name =
        trim_white_space(dotted ? target.substr(last_dot + 1) : target);
    const std::string_view module_text =
        trim_white_space(target.substr(0, dotted ? last_dot : 0));
    if (declares(head)) return std::pair{module_.path, std::string(name)};
    if (module_text.find('.') != std::string_view::npos) {
      for (const ImportRecord& record : module_.imports) {
        // Both tests are needed: `import a.b.c as x` has the right specifier but binds `x`, so it
        // cannot be what `a.b.c.router` goes through.
        if (record.specifier != module_text ||
            find_import_binding(record, head) == nullptr)
          continue;
        // The import that the target goes through is known but leads to no project file, so the
        // search ends here instead of trying another binding of the head.
        if (!record.resolved) return std::nullopt;
        return std::pair{*record.resolved, std::string(name)};
      }
    }
    const auto first = first_import_binding(module_.imports, head);
    if (!first || !first->record->resolved) return std::nullopt;
    const std::filesystem::path& file = *first->record->resolved;
    // `r` from `from m import router as r` must become `router`, its name in m. A star import has
    // no such name, and in `m.router` the last part is already the name in the file.
    if (!dotted && first->binding->imported != "*")
      return std::pair{file, first->binding->imported};
    return std::pair{file, std::string(name)};
  }

  // `app.mount("/v1", api)` where `api` is an application of the project;
  // anything else mounted (static files, other ASGI apps) adds nothing.
  void mounts() {
    if (source_.find(".mount") == std::string_view::npos) return;
    for (const RegexMatch& match : kMountRegex->find_all(source_)) {
      if (inert(match.start())) continue;
      auto args = scan_call_arguments(source_, match.end() - 1, budget_);
      if (!args) continue;
      const std::vector<std::string_view> pieces =
          split_call_arguments(args->first);
      // Keywords are set apart first, so that positions count positional arguments alone:
      // `app.mount("/v1", app=api)` takes its path from position 0 and its application from the
      // keyword.
      std::vector<std::string_view> positional;
      for (std::string_view piece : pieces) {
        if (!is_keyword_piece(piece)) positional.push_back(piece);
      }
      std::optional<std::string_view> path = keyword_text(pieces, "path");
      if (!path && !positional.empty()) path = positional[0];
      std::optional<std::string_view> app = keyword_text(pieces, "app");
      if (!app && positional.size() >= 2) app = positional[1];
      if (!app || !path) continue;
      const std::string_view target = trim_white_space(*app);
      const size_t dot = target.rfind('.');
      const std::string_view name =
          dot == std::string_view::npos ? target : target.substr(dot + 1);
      const std::string_view head = target.substr(0, target.find('.'));
      // Turns away call expressions such as `StaticFiles(...)` before any lookup, as their
      // parentheses are not part of an identifier.
      if (!is_identifier(name) || !is_identifier(head)) continue;
      auto found = resolve_target(target);
      // No warning here, unlike an unresolved include_router target: an application from outside
      // the project may well be mounted.
      if (!found) continue;
      RouterInclude include;
      include.router = std::string(match.group(source_, 1));
      std::tie(include.target_file, include.target_router) = std::move(*found);
      std::tie(include.prefix, include.prefix_inferred) =
          prefix_of(path, match.start());
      include.offset = match.start();
      // Mounts share the list with include_router calls, and this flag tells them apart. Their
      // arguments are not searched for dependencies.
      include.mount = true;
      scan_.includes.push_back(std::move(include));
    }
  }

  void middleware() {
    if (source_.find(".middleware") == std::string_view::npos) return;
    for (const RegexMatch& match : kMiddlewareRegex->find_all(source_)) {
      if (inert(source_.find('@', match.start()))) continue;
      std::string function(match.group(source_, 2));
      // Grouped by the name the decorator uses in this file; it is not followed through imports as
      // a route's router is.
      auto& map = scan_.middleware[std::string(match.group(source_, 1))];
      map.emplace(function, DependencyTarget{module_.path, function});
    }
  }

  const PyModule& module_;
  const FastApiProject& project_;
  // Answers of router_home, keyed by views into source_. They rest on the finished list of
  // declarations, so they must not be asked for earlier.
  std::map<std::string_view, std::pair<std::filesystem::path, std::string>>
      homes_;
  std::string_view source_;
  std::vector<Diagnostic>& diagnostics_;
  // Each argument scan draws on this one budget, so a file with many broken calls is bounded as a
  // whole and not call by call.
  CallBudget budget_;
  FastApiFileScan scan_;
};

}  // namespace

// Builds a new scanner per call, so no state passes from one file to the next; warnings are
// appended to the caller's list.
FastApiFileScan scan_fastapi_file(const PyModule& module,
                                  const FastApiProject& project,
                                  std::vector<Diagnostic>& diagnostics) {
  return FileScanner(module, project, diagnostics).run();
}

// For a file taken alone: only the two constructors named here declare routers, and a subclass of
// APIRouter is not recognised. The flag marks FastAPI as the application.
FastApiFileScan scan_fastapi_file(const PyModule& module,
                                  std::vector<Diagnostic>& diagnostics) {
  FastApiProject project;
  project.constructors = {{"FastAPI", true}, {"APIRouter", false}};
  return FileScanner(module, project, diagnostics).run();
}

std::vector<ClassBases> class_bases(const PyModule& module) {
  std::vector<ClassBases> out;
  const std::string_view source = module.source;
  if (source.find("class") == std::string_view::npos) return out;
  // A class line ends at the first ")" after its start.
  for (const RegexMatch& match :
       line_start_matches(source, kClassRegex.get(), kClassWord, ')')) {
    if (in_inert_span(module, skip_white_space(source, match.start())))
      continue;
    std::vector<std::string> bases;
    const std::string_view list = match.group(source, 2);
    // The last piece ends at list.size(), which sets start one past it and ends the loop. An empty
    // list, as in `class A():`, takes one round with an empty base, which is_identifier rejects,
    // so the class is listed without bases.
    for (size_t start = 0; start <= list.size();) {
      const size_t end = std::min(list.find(',', start), list.size());
      std::string_view base = trim_white_space(list.substr(start, end - start));
      // Keeps the last part of a dotted base, so `fastapi.APIRouter` and `APIRouter` compare equal
      // later on.
      if (const size_t dot = base.rfind('.'); dot != std::string_view::npos)
        base = trim_white_space(base.substr(dot + 1));
      if (is_identifier(base)) bases.emplace_back(base);
      start = end + 1;
    }
    out.emplace_back(std::string(match.group(source, 1)), std::move(bases));
  }
  return out;
}

// Finds the classes that derive from APIRouter, directly or through others, comparing bare names
// across the modules. APIRouter itself is not in the result.
std::vector<std::string> router_subclasses(
    const std::vector<std::vector<ClassBases>>& per_module) {
  std::set<std::string, std::less<>> known{"APIRouter"};
  std::vector<std::string> out;
  // A class derives from a subclass found in an earlier pass; chains are
  // short, and the passes are bounded.
  for (int pass = 0; pass < 8; ++pass) {
    bool added = false;
    for (const std::vector<ClassBases>& classes : per_module) {
      for (const auto& [name, bases] : classes) {
        // Also keeps the result free of repeats when two modules define a class of the same name.
        if (known.count(name) != 0) continue;
        for (const std::string& base : bases) {
          if (known.count(base) == 0) continue;
          known.insert(name);
          out.push_back(name);
          added = true;
          break;
        }
      }
    }
    if (!added) break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool FastApiProject::may_declare_router(
    const std::filesystem::path& path) const {
  // A null set means the project has not narrowed the modules down, so any path may declare a
  // router.
  return router_modules == nullptr || router_modules->count(path) != 0;
}

// A quick text test that leans towards yes: the name also counts inside a longer name, a string or
// a comment. False means that no occurrence is followed by "(", with or without white space
// between.
bool calls_name(const PyModule& module, std::string_view name) {
  const std::string_view source = module.source;
  for (size_t at = source.find(name); at != std::string_view::npos;
       at = source.find(name, at + 1)) {
    const size_t after = skip_white_space(source, at + name.size());
    if (after < source.size() && source[after] == '(') return true;
  }
  return false;
}

bool decorates_imported_router(const PyModule& module,
                               const FastApiProject& project) {
  const std::string_view source = module.source;
  // Two cheap tests spare most of the work: without an "@" or an import there can be no decorator
  // on an imported name.
  if (source.find('@') == std::string_view::npos || module.imports.empty())
    return false;
  // Holds local names, as a decorator uses the alias and not the original name. The views point
  // into the module's import records.
  std::set<std::string_view> imported;
  for (const ImportRecord& record : module.imports) {
    if (!record.resolved || !project.may_declare_router(*record.resolved))
      continue;
    for (const ImportBinding& binding : record.bindings) {
      // A star import does not say which names it brings in, so it adds none here.
      if (binding.imported != "*") imported.insert(binding.local);
    }
  }
  if (imported.empty()) return false;
  for (const RegexMatch& match : decorator_matches(source)) {
    if (imported.count(match.group(source, 1)) != 0 &&
        !in_inert_span(module, source.find('@', match.start())))
      return true;
  }
  return false;
}

}  // namespace railvane
