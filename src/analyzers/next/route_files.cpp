#include "analyzers/next/route_files.h"

#include <algorithm>
#include <array>

#include "analyzers/javascript/index.h"
#include "analyzers/next/middleware.h"
#include "analyzers/next/next.h"
#include "analyzers/text/line_index.h"
#include "analyzers/text/unicode_regex.h"
#include "core/diagnostic.h"
#include "core/fs_path.h"
#include "core/path.h"
#include "core/text.h"

namespace railvane {
namespace next {
namespace {

constexpr std::array<std::string_view, 7> kMethods = {
    "GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD"};

const FixedRegex next_export_regex{
    "valid Next.js export regex",
    R"((?m)\bexport\s+(?:async\s+)?(?:function|const|let|var)\s+(GET|POST|PUT|PATCH|DELETE|OPTIONS|HEAD)\b)"};

// A braced export list. Which method it renames to is read by hand below:
// the word boundaries inside the list are beyond the regex helper.
const FixedRegex next_export_list_regex{"valid Next.js re-export regex",
                                        R"((?m)\bexport\s*\{[^}]*\})"};

bool word_char_before(std::string_view text, size_t pos) {
  if (pos == 0) return false;
  size_t start = pos - 1;
  while (start > 0 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  size_t len = 1;
  return is_unicode_word_char(decode_utf8(text, start, len));
}

bool word_char_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  size_t len = 1;
  return is_unicode_word_char(decode_utf8(text, pos, len));
}

// The method of the last "as METHOD" inside the list [begin, end) of
// `source`, as `\bas\s+(GET|...)\b` behind a greedy `[^}]*` finds it.
std::optional<std::string_view> last_method_rename(std::string_view source,
                                                   size_t begin, size_t end) {
  std::optional<std::string_view> found;
  for (size_t i = begin; i + 1 < end; ++i) {
    if (source[i] != 'a' || source[i + 1] != 's') continue;
    if (word_char_before(source, i)) continue;
    size_t j = i + 2;
    size_t len = 1;
    while (j < end && is_white_space(decode_utf8(source, j, len))) j += len;
    if (j == i + 2) continue;
    for (std::string_view method : kMethods) {
      if (source.substr(j, method.size()) == method &&
          !word_char_at(source, j + method.size())) {
        found = method;
        break;
      }
    }
  }
  return found;
}

}  // namespace

std::string next_route_path(std::string_view display_path) {
  std::string_view rest;
  const std::string path = relative_display_path(std::string(display_path));
  rest = path;
  if (rest.starts_with("src/app/")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("app/")) {
    rest.remove_prefix(4);
  }
  const size_t slash = rest.rfind('/');
  return normalize_route_path(slash == std::string_view::npos
                                  ? std::string_view()
                                  : rest.substr(0, slash));
}

std::vector<MethodExport> method_exports(std::string_view source) {
  std::vector<MethodExport> found;
  for (const RegexMatch& m : next_export_regex->find_all(source)) {
    found.push_back({std::string(m.group(source, 1)), m.start()});
  }
  for (const RegexMatch& m : next_export_list_regex->find_all(source)) {
    const size_t open = source.find('{', m.start());
    if (auto method = last_method_rename(source, open + 1, m.end() - 1)) {
      found.push_back({std::string(*method), m.start()});
    }
  }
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
  return found;
}

}  // namespace next

bool is_app_route_file(std::string_view display_path) {
  const std::string path = relative_display_path(std::string(display_path));
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  const bool route_name = last == "route.js" || last == "route.ts" ||
                          last == "route.jsx" || last == "route.tsx";
  return route_name &&
         (path.starts_with("app/") || path.starts_with("src/app/"));
}

RouteScan scan_next_routes(const std::filesystem::path& /*root*/,
                           const JsModuleIndex& index) {
  RouteScan scan;
  for (const auto& [path, module] : index.modules) {
    if (!is_app_route_file(module.display_path)) continue;
    const LineIndex lines(module.source);
    if (!module.syntax_ok) {
      scan.diagnostics.push_back(file_warning(
          "next-parse", module.display_path,
          "Tree-sitter reported syntax errors in " + module.display_path +
              "; route exports were recovered conservatively"));
    }
    const std::string route_path = next::next_route_path(module.display_path);
    const std::vector<next::MethodExport> exports =
        next::method_exports(module.source);
    if (exports.empty()) {
      scan.diagnostics.push_back(file_warning(
          "next-no-method", module.display_path,
          "No static HTTP method export found in " + module.display_path));
      continue;
    }
    for (const next::MethodExport& e : exports) {
      DiscoveredRoute route;
      Endpoint& ep = route.endpoint;
      ep.id = route_endpoint_id(e.method, route_path);
      ep.method = e.method;
      ep.path = route_path;
      ep.display_path = route_path;
      ep.district = route_district(route_path);
      ep.framework = "next";
      ep.sources.push_back(
          SourceLocation{module.display_path,
                         lines.line_of(static_cast<size_t>(e.offset)), 1});
      route.handler_file = path;
      route.handler_symbols.push_back(e.method);
      scan.routes.push_back(std::move(route));
    }
  }
  next::attach_next_middleware_hints(scan.routes, index, scan.diagnostics);
  std::stable_sort(scan.routes.begin(), scan.routes.end(),
                   [](const DiscoveredRoute& a, const DiscoveredRoute& b) {
                     if (a.endpoint.path != b.endpoint.path) {
                       return a.endpoint.path < b.endpoint.path;
                     }
                     return a.endpoint.method < b.endpoint.method;
                   });
  return scan;
}

}  // namespace railvane
