#include "analyzers/next/route_files.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "analyzers/javascript/code_text.h"
#include "analyzers/javascript/imports.h"
#include "analyzers/javascript/index.h"
#include "analyzers/next/middleware.h"
#include "analyzers/next/next.h"
#include "analyzers/next/wrapped_exports.h"
#include "analyzers/text/line_index.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/word_sequence.h"
#include "core/diagnostic.h"
#include "core/fs_path.h"
#include "core/parallel.h"
#include "core/path.h"
#include "core/text.h"

namespace railvane {
namespace next {
namespace {

constexpr std::array<std::string_view, 7> kMethods = {
    "GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD"};

// Re-export hops followed from a route file through `export * from`.
constexpr int kMaxStarHops = 8;

const FixedRegex next_export_regex{
    "valid Next.js export regex",
    R"((?m)\bexport\s+(?:async\s+)?(?:function|const|let|var)\s+(GET|POST|PUT|PATCH|DELETE|OPTIONS|HEAD)\b)",
    PatternFamily::JavaScript};

// `export { a as GET, POST }`, with or without `from "..."`.
const FixedRegex next_export_list_regex{"valid Next.js export list regex",
                                        R"((?m)\bexport\s*\{([^}]*)\})",
                                        PatternFamily::JavaScript};

// `export const { GET, POST } = handlers;`
const FixedRegex next_export_pattern_regex{
    "valid Next.js destructured export regex",
    R"((?m)\bexport\s+(?:const|let|var)\s*\{([^}]*)\})",
    PatternFamily::JavaScript};

bool is_method(std::string_view name) {
  return std::find(kMethods.begin(), kMethods.end(), name) != kMethods.end();
}

// The name a piece of an object pattern binds: "b" for "a: b", "a" for
// "a = 1" and "...a".
std::string_view pattern_binding(std::string_view piece) {
  if (size_t colon = piece.find(':'); colon != std::string_view::npos) {
    piece.remove_prefix(colon + 1);
  }
  piece = trim_white_space(piece.substr(0, piece.find('=')));
  if (piece.starts_with("...")) piece = trim_white_space(piece.substr(3));
  return piece;
}

// Methods exported by name in `code` (a source with comments and string
// contents blanked), at
// the offset of their export statement; every occurrence.
// Each pattern runs only over a text that can hold its words in order.
void direct_method_exports(std::string_view code,
                           std::vector<MethodExport>& out) {
  if (may_hold_sequence(code, {{"function", "const", "let", "var"},
                               {"GET", "POST", "PUT", "PATCH", "DELETE",
                                "OPTIONS", "HEAD"}})) {
    for (const RegexMatch& m : next_export_regex->find_all(code)) {
      out.push_back({std::string(m.group(code, 1)), m.start()});
    }
  }
  if (may_hold_sequence(code, {{"export"}, {"{"}})) {
    for (const RegexMatch& m : next_export_list_regex->find_all(code)) {
      for (const std::string& name : export_list_names(m.group(code, 1))) {
        if (is_method(name)) out.push_back({name, m.start()});
      }
    }
  }
  if (!may_hold_sequence(code, {{"export"}, {"const", "let", "var"}, {"{"}})) {
    return;
  }
  for (const RegexMatch& m : next_export_pattern_regex->find_all(code)) {
    size_t from = 0;
    const std::string_view list = m.group(code, 1);
    while (from <= list.size()) {
      const size_t comma = std::min(list.find(',', from), list.size());
      const std::string_view name =
          pattern_binding(list.substr(from, comma - from));
      if (is_method(name)) out.push_back({std::string(name), m.start()});
      from = comma + 1;
    }
  }
}

// The targets of a module's `export * from` statements, from the index's
// records. A record gives the line of its statement; records of statements
// in comments are told apart by their specifiers, since equal specifiers of
// one file resolve alike (the index keeps one record per target).
class StarTargets {
 public:
  StarTargets(const JsModule& module, const JsModuleIndex& index,
              const LineIndex& lines)
      : lines_(lines) {
    // The specifier written on each line, or "" when a line holds several.
    std::map<uint32_t, std::string_view> written;
    for (const StarReexportMatch& w : find_star_reexports(module.source)) {
      auto [it, fresh] = written.emplace(lines.line_of(w.offset), w.specifier);
      if (!fresh && it->second != w.specifier) it->second = {};
    }
    for (const JsReExport& r : module.reexports) {
      if (r.exported != "*") continue;
      const JsModule* target = index.find(r.target);
      if (target == nullptr) continue;
      by_line_[r.line].push_back(target);
      auto it = written.find(r.line);
      if (it != written.end() && !it->second.empty()) {
        by_specifier_[it->second].push_back(target);
      }
    }
  }

  // The modules that the statement `star` of the blanked text re-exports.
  std::vector<const JsModule*> of(const StarReexportMatch& star) const {
    std::vector<const JsModule*> out;
    if (auto it = by_line_.find(lines_.line_of(star.offset));
        it != by_line_.end()) {
      out = it->second;
    }
    if (auto it = by_specifier_.find(star.specifier);
        it != by_specifier_.end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
  }

 private:
  const LineIndex& lines_;
  std::map<uint32_t, std::vector<const JsModule*>> by_line_;
  std::map<std::string_view, std::vector<const JsModule*>> by_specifier_;
};

// Every method `module` exports by name or through `export *`, following
// re-exports at most `hops` deep and each module once.
void collect_methods(const JsModule& module, const JsModuleIndex& index,
                     int hops, std::set<std::filesystem::path>& seen,
                     std::set<std::string>& methods);

void follow_stars(const JsModule& module, const JsModuleIndex& index,
                  std::string_view code, int hops,
                  std::set<std::filesystem::path>& seen,
                  const std::function<void(const StarReexportMatch&,
                                           const JsModule&)>& each) {
  const std::vector<StarReexportMatch> stars = find_star_reexports(code);
  if (stars.empty() || hops <= 0) return;
  const LineIndex lines(module.source);
  const StarTargets targets(module, index, lines);
  for (const StarReexportMatch& star : stars) {
    for (const JsModule* target : targets.of(star)) {
      if (seen.insert(target->path).second) each(star, *target);
    }
  }
}

void collect_methods(const JsModule& module, const JsModuleIndex& index,
                     int hops, std::set<std::filesystem::path>& seen,
                     std::set<std::string>& methods) {
  const std::string code = js_code_text(module);
  std::vector<MethodExport> direct;
  direct_method_exports(js_code_text_without_strings(module), direct);
  for (MethodExport& e : direct) methods.insert(std::move(e.method));
  follow_stars(module, index, code, hops, seen,
               [&](const StarReexportMatch&, const JsModule& target) {
                 collect_methods(target, index, hops - 1, seen, methods);
               });
}

void keep_first_per_method(std::vector<MethodExport>& found) {
  std::sort(found.begin(), found.end(),
            [](const MethodExport& a, const MethodExport& b) {
              if (a.method != b.method) return a.method < b.method;
              return a.offset < b.offset;
            });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const MethodExport& a, const MethodExport& b) {
                            return a.method == b.method;
                          }),
              found.end());
}

}  // namespace

std::string next_route_path(std::string_view display_path) {
  std::string_view rest = display_path;
  if (rest.starts_with("src/app/")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("app/")) {
    rest.remove_prefix(4);
  }
  const size_t slash = rest.rfind('/');
  const std::string_view folders = slash == std::string_view::npos
                                       ? std::string_view()
                                       : rest.substr(0, slash);
  // A backslash is part of a folder's name, yet a separator to the route
  // path's normalization: it is written as a URL writes it, "%5C", so the
  // folder a\b stays one segment, told apart from the folders a and b.
  std::string escaped;
  escaped.reserve(folders.size());
  for (char c : folders) {
    if (c == '\\')
      escaped += "%5C";
    else
      escaped += c;
  }
  return normalize_route_path(escaped);
}

std::vector<MethodExport> method_exports(std::string_view code) {
  std::vector<MethodExport> found;
  direct_method_exports(code, found);
  keep_first_per_method(found);
  return found;
}

std::vector<MethodExport> route_method_exports(const JsModule& module,
                                               const JsModuleIndex& index) {
  const std::string code = js_code_text(module);
  std::vector<MethodExport> found;
  // An export written inside a string is no export.
  direct_method_exports(js_code_text_without_strings(module), found);
  std::set<std::filesystem::path> seen{module.path};
  follow_stars(module, index, code, kMaxStarHops, seen,
               [&](const StarReexportMatch& star, const JsModule& target) {
                 std::set<std::string> methods;
                 collect_methods(target, index, kMaxStarHops - 1, seen,
                                 methods);
                 for (const std::string& method : methods) {
                   found.push_back({method, star.offset});
                 }
               });
  keep_first_per_method(found);
  return found;
}

}  // namespace next

bool is_app_route_file(std::string_view display_path) {
  // A backslash is part of a name, never a separator.
  const size_t slash = display_path.rfind('/');
  const std::string_view last = slash == std::string_view::npos
                                    ? display_path
                                    : display_path.substr(slash + 1);
  const bool route_name = last == "route.js" || last == "route.ts" ||
                          last == "route.jsx" || last == "route.tsx";
  return route_name && (display_path.starts_with("app/") ||
                        display_path.starts_with("src/app/"));
}

namespace {

// The routes and diagnostics of one route file, in the order the file gives
// them.
RouteScan scan_route_file(const JsModule& module, const JsModuleIndex& index) {
  RouteScan scan;
  if (!module.syntax_ok) {
    scan.diagnostics.push_back(file_warning(
        "next-parse", module.display_path,
        "Tree-sitter reported syntax errors in " + module.display_path +
            "; route exports were recovered conservatively"));
  }
  const std::vector<next::MethodExport> exports =
      next::route_method_exports(module, index);
  if (exports.empty()) {
    scan.diagnostics.push_back(file_warning(
        "next-no-method", module.display_path,
        "No static HTTP method export found in " + module.display_path));
    return scan;
  }
  const LineIndex lines(module.source);
  const std::string route_path = next::next_route_path(module.display_path);
  for (const next::MethodExport& e : exports) {
    DiscoveredRoute route;
    route.endpoint = route_endpoint(
        e.method, route_path, "next",
        SourceLocation{module.display_path,
                       lines.line_of(static_cast<size_t>(e.offset)), 1});
    route.handler_file = module.path;
    route.handler_symbols.push_back(e.method);
    next::attach_wrapped_handler(module, index, e.offset, route);
    scan.routes.push_back(std::move(route));
  }
  return scan;
}

}  // namespace

NextRouteScan::NextRouteScan(const JsModuleIndex& index,
                             std::span<const JsModule* const> modules)
    : index_(index),
      modules_(modules),
      per_module_(modules.size()),
      interceptor_(modules.size(), 0) {}

NextRouteScan::~NextRouteScan() = default;

void NextRouteScan::scan_module(size_t i) {
  const JsModule& module = *modules_[i];
  if (!next::interceptor_hint_name(module.display_path).empty()) {
    interceptor_[i] = 1;
  }
  if (!is_app_route_file(module.display_path)) return;
  per_module_[i] = std::make_unique<RouteScan>(scan_route_file(module, index_));
}

RouteScan NextRouteScan::finish() {
  RouteScan scan;
  size_t routes = 0;
  for (const auto& one : per_module_) {
    if (one) routes += one->routes.size();
  }
  scan.routes.reserve(routes);
  for (const auto& one : per_module_) {
    if (!one) continue;
    std::move(one->routes.begin(), one->routes.end(),
              std::back_inserter(scan.routes));
    std::move(one->diagnostics.begin(), one->diagnostics.end(),
              std::back_inserter(scan.diagnostics));
  }
  std::vector<const JsModule*> interceptors;
  for (size_t i = 0; i < modules_.size(); ++i) {
    if (interceptor_[i]) interceptors.push_back(modules_[i]);
  }
  next::attach_next_middleware_hints(scan.routes, interceptors,
                                     scan.diagnostics);
  sort_routes_by_path(scan.routes);
  return scan;
}

RouteScan scan_next_routes(const std::filesystem::path& /*root*/,
                           const JsModuleIndex& index, unsigned threads) {
  const std::vector<const JsModule*> modules = index.module_list();
  NextRouteScan scan(index, modules);
  parallel_for(modules.size(), threads, [&](size_t i) { scan.scan_module(i); });
  return scan.finish();
}

}  // namespace railvane
