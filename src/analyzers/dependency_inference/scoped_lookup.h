#pragma once
// Scope-aware lookups over the call sites and alias assignments of one
// module, shared by the call-graph tracers of both languages.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyzers/interface/module_records.h"

namespace railvane {

// One scope a tracer follows: a function body (with that function's span as
// the module index records it) or the top level of a module (no function).
struct CallScope {
  std::optional<Span> function;
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
};

// The target of the alias that `name` refers to at `site`: the narrowest
// enclosing scope's latest earlier assignment wins; module-level aliases
// rank last, and a top-level call sees only module-level aliases. `aliases`
// come by name (`order_aliases_by_name`); the result is borrowed from them.
std::optional<std::string_view> lookup_scoped_binding(
    const std::vector<AliasRecord>& aliases, std::string_view name,
    const CallSite& site);

// The calls that lie inside at least one scope whose function is exactly the
// call's innermost function (or, for a top-level call, a scope without
// function). Input order is kept.
std::vector<const CallSite*> calls_within_scopes(
    std::span<const CallSite> calls, const std::vector<CallScope>& scopes);

}  // namespace railvane
