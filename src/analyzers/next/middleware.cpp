#include "analyzers/next/middleware.h"

#include <algorithm>
#include <array>

#include "analyzers/javascript/index.h"
#include "analyzers/next/route_files.h"
#include "analyzers/text/unicode_regex.h"
#include "core/diagnostic.h"

namespace railvane::next {
namespace {

// Constant matchers used per interceptor file; one more is read to tell
// that the list was cut.
constexpr size_t kMaxMatchers = 1000;

const FixedRegex matcher_regex{
    "valid Next.js matcher regex",
    R"re((?s)matcher\s*:\s*(\[[^\]]*\]|['"][^'"]+['"]))re"};

const FixedRegex matcher_string_regex{"valid Next.js matcher string regex",
                                      R"re(["']([^"']+)["'])re"};

constexpr std::array<std::string_view, 8> kInterceptorFiles = {
    "middleware.ts", "middleware.js", "src/middleware.ts", "src/middleware.js",
    "proxy.ts",      "proxy.js",      "src/proxy.ts",      "src/proxy.js"};

DependencyHint interceptor_hint(std::string_view name,
                                const std::string& display_path) {
  DependencyHint hint;
  hint.name = std::string(name);
  hint.evidence = Evidence::make(EvidenceKind::Framework,
                                 "Matched by " + hint.name + " configuration",
                                 SourceLocation{display_path, 1, 1});
  hint.confidence = Confidence::Exact;
  hint.pinned = false;
  hint.kind = DependencyKind::Middleware;
  return hint;
}

}  // namespace

std::string_view interceptor_hint_name(std::string_view display_path) {
  if (std::find(kInterceptorFiles.begin(), kInterceptorFiles.end(),
                display_path) == kInterceptorFiles.end()) {
    return {};
  }
  return display_path.ends_with("proxy.ts") ||
                 display_path.ends_with("proxy.js")
             ? "Next Proxy"
             : "Next Middleware";
}

ConstantMatchers constant_matchers(std::string_view source) {
  ConstantMatchers out;
  auto m = matcher_regex->find(source);
  if (!m) return out;
  const std::string_view value = m->group(source, 1);
  size_t from = 0;
  while (out.matchers.size() <= kMaxMatchers) {
    auto s = matcher_string_regex->find(value, from);
    if (!s) break;
    out.matchers.emplace_back(s->group(value, 1));
    from = s->end();
  }
  std::sort(out.matchers.begin(), out.matchers.end());
  out.matchers.erase(std::unique(out.matchers.begin(), out.matchers.end()),
                     out.matchers.end());
  if (out.matchers.size() > kMaxMatchers) {
    out.matchers.resize(kMaxMatchers);
    out.over_budget = true;
  }
  return out;
}

std::string matcher_prefix(std::string_view matcher) {
  std::string_view prefix = matcher.substr(0, matcher.find_first_of("(*:"));
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  return std::string(prefix);
}

bool matcher_matches_path(std::string_view prefix, std::string_view path) {
  if (prefix.empty() || path == prefix) return true;
  return path.size() > prefix.size() &&
         path.substr(0, prefix.size()) == prefix && path[prefix.size()] == '/';
}

void attach_next_middleware_hints(std::vector<DiscoveredRoute>& routes,
                                  const JsModuleIndex& index,
                                  std::vector<Diagnostic>& diagnostics) {
  for (const auto& [path, module] : index.modules) {
    const std::string_view name = interceptor_hint_name(module.display_path);
    if (name.empty()) continue;
    const ConstantMatchers found = constant_matchers(module.source);
    if (found.over_budget) {
      diagnostics.push_back(
          file_warning("next-matcher-budget", module.display_path,
                       "Only the first " + std::to_string(kMaxMatchers) +
                           " constant matchers in " + module.display_path +
                           " were analyzed"));
    }
    if (found.matchers.empty() &&
        module.source.find("matcher") != std::string::npos) {
      diagnostics.push_back(file_warning(
          "next-dynamic-matcher", module.display_path,
          "Could not resolve a constant matcher in " + module.display_path));
      continue;
    }
    std::vector<std::string> prefixes;
    prefixes.reserve(found.matchers.size());
    for (const std::string& matcher : found.matchers) {
      prefixes.push_back(matcher_prefix(matcher));
    }
    const DependencyHint hint = interceptor_hint(name, module.display_path);
    for (DiscoveredRoute& route : routes) {
      const bool applies =
          prefixes.empty() ||
          std::any_of(prefixes.begin(), prefixes.end(),
                      [&](const std::string& p) {
                        return matcher_matches_path(p, route.endpoint.path);
                      });
      if (applies) route.dependency_hints.push_back(hint);
    }
  }
}

}  // namespace railvane::next
