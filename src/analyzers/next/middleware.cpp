/*
 * Finds the interceptor files among the modules, reads the matchers written in them as constants,
 * and puts a hint on the routes those matchers select. Matchers are taken from the text by regex,
 * not evaluated, then turned into rules of two shapes: a path prefix, or every path except some
 * listed beginnings. A file that sets no matcher applies to all routes, while one whose matcher
 * cannot be read applies to none and gives a warning. Routes are changed in place, so they must
 * all be collected before the hints are attached.
 */
#include "analyzers/next/middleware.h"

#include <algorithm>
#include <array>
#include <optional>

#include "analyzers/javascript/code_text.h"
#include "analyzers/javascript/index.h"
#include "analyzers/next/route_files.h"
#include "analyzers/text/unicode_regex.h"
#include "core/diagnostic.h"

namespace railvane::next {
namespace {

// Constant matchers used per interceptor file; one more is read to tell
// that the list was cut.
constexpr size_t kMaxMatchers = 1000;

// Group 1 is the whole bracketed list or a single quoted string, with its quotes kept, so that the
// string regex below can read both shapes alike.
const FixedRegex matcher_regex{
    "valid Next.js matcher regex",
    R"re((?s)matcher\s*:\s*(\[[^\]]*\]|['"][^'"]+['"]))re",
    PatternFamily::JavaScript};

const FixedRegex matcher_string_regex{"valid Next.js matcher string regex",
                                      R"re(["']([^"']+)["'])re",
                                      PatternFamily::JavaScript};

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

// Where the group opened at `open` closes (the ")"), a backslash escaping
// the next byte; npos when it never closes.
size_t group_close(std::string_view text, size_t open) {
  // `open` has to be the index of a "(": the depth is then 1 before any ")" is met, and the
  // unsigned count cannot wrap. In "/((?!api|_next).*)" the group opened at 2 closes at 14.
  size_t depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The alternatives of a lookahead's body, split at its top-level "|".
std::vector<std::string_view> alternatives(std::string_view body) {
  // The body comes from a group that group_close has matched, so its brackets balance and the
  // depth stays at 0 or above. "api|(a|b)|x" gives "api", "(a|b)" and "x". An empty alternative is
  // kept, and it excludes every path, just as an empty negative lookahead does.
  std::vector<std::string_view> out;
  size_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\') {
      ++i;
    } else if (body[i] == '(') {
      ++depth;
    } else if (body[i] == ')') {
      --depth;
    } else if (body[i] == '|' && depth == 0) {
      out.push_back(body.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(body.substr(start));
  return out;
}

// One alternative read literally; nothing when an unescaped "$" stands
// before its end (no path goes on after its end).
std::optional<MatcherRule::Excluded> literal_alternative(
    std::string_view alternative) {
  MatcherRule::Excluded out;
  for (size_t i = 0; i < alternative.size(); ++i) {
    char c = alternative[i];
    // The matcher is source text, where a string literal doubles its backslashes, so a whole run
    // is dropped and the character after it kept: `favicon\\.ico` gives "favicon.ico". Handling
    // this before the "$" test lets an escaped "$" count as plain text.
    if (c == '\\') {
      while (i < alternative.size() && alternative[i] == '\\') ++i;
      if (i < alternative.size()) out.text += alternative[i];
      continue;
    }
    // "login$" gives the text "login" with `whole` set; "a$b" can match no path, so it gives
    // nothing and the caller leaves it out.
    if (c == '$') {
      if (i + 1 != alternative.size()) return std::nullopt;
      out.whole = true;
      break;
    }
    out.text += c;
  }
  return out;
}

}  // namespace

// Compares the whole path, so "packages/web/middleware.ts" is no interceptor. Once a path has
// passed, its ending is enough to tell the two names apart.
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

// Reads only the first `matcher:` in the text. No match gives an empty list, which the caller has
// to tell apart from a matcher that is present but not constant.
ConstantMatchers constant_matchers(std::string_view source) {
  ConstantMatchers out;
  auto m = matcher_regex->find(source);
  if (!m) return out;
  const std::string_view value = m->group(source, 1);
  size_t from = 0;
  // Stops after 1001 strings, counted before duplicates are removed; the one beyond the limit is
  // what can set `over_budget`.
  while (out.matchers.size() <= kMaxMatchers) {
    auto s = matcher_string_regex->find(value, from);
    if (!s) break;
    out.matchers.emplace_back(s->group(value, 1));
    // Goes on after the closing quote; otherwise that quote would open the next match and the ", "
    // between two entries would be read as a matcher.
    from = s->end();
  }
  // Sorting brings duplicates together for unique. It also means that the cut below drops the last
  // in byte order, not the last written.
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
  // Without any of the three characters the whole text is kept. "/dashboard/:path*" gives
  // "/dashboard"; "/:path*" gives the empty prefix, which matches every path.
  std::string_view prefix = matcher.substr(0, matcher.find_first_of("(*:"));
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  return std::string(prefix);
}

// The prefix has to end where a path segment ends: "/api" matches "/api" and "/api/users" but not
// "/apiary". The size test comes first, so that the index into `path` stays in range.
bool matcher_matches_path(std::string_view prefix, std::string_view path) {
  if (prefix.empty() || path == prefix) return true;
  return path.size() > prefix.size() &&
         path.substr(0, prefix.size()) == prefix && path[prefix.size()] == '/';
}

MatcherRule matcher_rule(std::string_view matcher) {
  MatcherRule rule;
  constexpr std::string_view kHead = "/((?!";
  constexpr std::string_view kTail = ".*)";
  if (matcher.starts_with(kHead)) {
    // Index 2 is the inner "(" of "/((?!", the one that opens the lookahead.
    const size_t close = group_close(matcher, 2);
    // Only this exact tail makes the exclusion form. With "/((?!api).+)" the matcher falls through
    // to the prefix reading, where the text before "(" is just "/" and so every path is selected.
    if (close != std::string_view::npos && matcher.substr(close + 1) == kTail) {
      rule.all_but = true;
      const std::string_view body =
          matcher.substr(kHead.size(), close - kHead.size());
      for (std::string_view alternative : alternatives(body)) {
        if (auto excluded = literal_alternative(alternative)) {
          rule.excluded.push_back(std::move(*excluded));
        }
      }
      return rule;
    }
  }
  rule.prefix = matcher_prefix(matcher);
  return rule;
}

bool matcher_rule_matches_path(const MatcherRule& rule, std::string_view path) {
  if (!rule.all_but) return matcher_matches_path(rule.prefix, path);
  // Drops the leading "/" because the alternatives are written without it. The test for an empty
  // path is needed, as substr(1) on an empty view throws.
  const std::string_view rest = path.substr(path.empty() ? 0 : 1);
  return std::none_of(rule.excluded.begin(), rule.excluded.end(),
                      [&](const MatcherRule::Excluded& e) {
                        // "api" excludes "/api/users" and also "/apiary", for a lookahead knows no
                        // segment boundary. "login$" excludes "/login" but not "/login/reset".
                        return e.whole ? rest == e.text
                                       : rest.starts_with(e.text);
                      });
}

void attach_next_middleware_hints(std::vector<DiscoveredRoute>& routes,
                                  std::span<const JsModule* const> modules,
                                  std::vector<Diagnostic>& diagnostics) {
  for (const JsModule* interceptor : modules) {
    const JsModule& module = *interceptor;
    const std::string_view name = interceptor_hint_name(module.display_path);
    if (name.empty()) continue;
    // A matcher in a comment is no configuration.
    const ConstantMatchers found = constant_matchers(js_code_text(module));
    if (found.over_budget) {
      diagnostics.push_back(
          file_warning("next-matcher-budget", module.display_path,
                       "Only the first " + std::to_string(kMaxMatchers) +
                           " constant matchers in " + module.display_path +
                           " were analyzed"));
    }
    // An empty list has two meanings. If the word is in the source, the matcher is there but
    // unreadable, and the file is skipped rather than guessed to cover every route. If not, the
    // code goes on with no rules.
    if (found.matchers.empty() &&
        module.source.find("matcher") != std::string::npos) {
      diagnostics.push_back(file_warning(
          "next-dynamic-matcher", module.display_path,
          "Could not resolve a constant matcher in " + module.display_path));
      continue;
    }
    std::vector<MatcherRule> rules;
    rules.reserve(found.matchers.size());
    for (const std::string& matcher : found.matchers) {
      rules.push_back(matcher_rule(matcher));
    }
    const DependencyHint hint = interceptor_hint(name, module.display_path);
    for (DiscoveredRoute& route : routes) {
      // No rules means no matcher, and Next.js then runs the file for every path. Otherwise one
      // matching rule is enough, so a route gets at most one hint per interceptor file however
      // many matchers select it.
      const bool applies =
          rules.empty() ||
          std::any_of(rules.begin(), rules.end(), [&](const MatcherRule& r) {
            return matcher_rule_matches_path(r, route.endpoint.path);
          });
      if (applies) route.dependency_hints.push_back(hint);
    }
  }
}

}  // namespace railvane::next
