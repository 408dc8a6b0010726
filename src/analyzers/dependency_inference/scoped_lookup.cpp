/*
 * Both functions compare source positions only: one picks the alias a name stands for at a call,
 * the other keeps the calls that belong to given scopes. Neither copies a record, so the results
 * point into the caller's aliases and calls, which must outlive them.
 */
#include "analyzers/dependency_inference/scoped_lookup.h"

#include <algorithm>
#include <limits>

namespace railvane {

std::optional<std::string_view> lookup_scoped_binding(
    const std::vector<AliasRecord>& aliases, std::string_view name,
    const CallSite& site) {
  // The widest possible width makes a module-level alias lose to one in an enclosing function.
  constexpr uint64_t kModuleWidth = std::numeric_limits<uint64_t>::max();
  const AliasRecord* best = nullptr;
  uint64_t best_width = 0;
  // The binary search needs the aliases sorted by local name.
  auto named =
      std::lower_bound(aliases.begin(), aliases.end(), name,
                       [](const AliasRecord& alias, std::string_view n) {
                         return alias.local.view() < n;
                       });
  for (; named != aliases.end() && named->local.view() == name; ++named) {
    const AliasRecord& alias = *named;
    if (alias.offset >= site.offset) continue;
    uint64_t width = kModuleWidth;
    if (alias.enclosing_function) {
      if (!site.enclosing_function) continue;
      const Span& a = *alias.enclosing_function;
      const Span& s = *site.enclosing_function;
      // An alias in function 10-50 is visible to a call in function 20-30, with width 40.
      if (a.start > s.start || s.end > a.end) continue;
      width = a.end >= a.start ? a.end - a.start : 0;
    }
    // Narrower first, then the later assignment; the earlier entry keeps a
    // full tie.
    if (!best || width < best_width ||
        (width == best_width && alias.offset > best->offset)) {
      best = &alias;
      best_width = width;
    }
  }
  if (!best) return std::nullopt;
  return std::string_view(best->target);
}

std::vector<const CallSite*> calls_within_scopes(
    std::span<const CallSite> calls, const std::vector<CallScope>& scopes) {
  std::vector<const CallSite*> kept;
  if (scopes.empty()) return kept;
  for (const CallSite& call : calls) {
    for (const CallScope& scope : scopes) {
      if (scope.start <= call.offset && call.offset < scope.end &&
          scope.function == call.enclosing_function) {
        kept.push_back(&call);
        // Overlapping scopes must not add a call twice.
        break;
      }
    }
  }
  return kept;
}

}  // namespace railvane
