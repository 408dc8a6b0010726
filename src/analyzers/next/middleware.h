#pragma once
// Middleware and proxy files of a Next.js project, and the routes their
// matchers apply to.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/interface/route_scan.h"

namespace railvane {
struct JsModule;
}  // namespace railvane

namespace railvane::next {

// "Next Middleware" or "Next Proxy" for one of the eight interceptor paths;
// empty for any other display path.
std::string_view interceptor_hint_name(std::string_view display_path);

struct ConstantMatchers {
  std::vector<std::string> matchers;  // sorted, unique, at most 1000
  bool over_budget = false;           // more than 1000 distinct were found
};

ConstantMatchers constant_matchers(std::string_view source);

// The matcher text before its first "(", "*" or ":", without trailing "/".
std::string matcher_prefix(std::string_view matcher);

bool matcher_matches_path(std::string_view prefix, std::string_view path);

// How one constant matcher selects routes. The documented "every path
// except" form "/((?!A|B|...).*)" selects a path unless its text after the
// leading "/" starts with one of the alternatives, read literally with
// backslash escapes removed ("$" at the end of one: the path ends there).
// Any other matcher selects the paths under its prefix.
struct MatcherRule {
  struct Excluded {
    std::string text;
    bool whole = false;  // the alternative ended with "$"
  };
  bool all_but = false;
  std::string prefix;              // when not all_but
  std::vector<Excluded> excluded;  // when all_but
};

MatcherRule matcher_rule(std::string_view matcher);

bool matcher_rule_matches_path(const MatcherRule& rule, std::string_view path);

// Appends the hint of each interceptor file among `modules` (in path
// order; other modules are passed over) to the routes it applies to.
void attach_next_middleware_hints(std::vector<DiscoveredRoute>& routes,
                                  std::span<const JsModule* const> modules,
                                  std::vector<Diagnostic>& diagnostics);

}  // namespace railvane::next
