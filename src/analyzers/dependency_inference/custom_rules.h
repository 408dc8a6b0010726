#pragma once
// The configured dependency rules, compiled once per run and shared
// read-only by both module indexes, which match every module against them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/interface/module_records.h"
#include "analyzers/walk/glob.h"
#include "core/config/config.h"
#include "core/model.h"
#include "core/result.h"

namespace railvane {

// One rule that matched one file.
struct DependencyRuleMatch {
  size_t rule = 0;     // index into CompiledDependencyRules::rules
  std::string detail;  // "Configured path match" or
                       // "Configured package match: {specifier}"
  uint32_t line = 1;   // 1 for a path match; the import's line otherwise
  bool via_package = false;

  bool operator==(const DependencyRuleMatch&) const = default;
};

struct CompiledDependencyRules {
  std::vector<DependencyRule> rules;  // configuration order
  // Every path glob of every rule, in rule order; absent when there is none.
  std::optional<GlobSet> path_globs;
  std::vector<size_t> glob_rule;  // glob position -> rule index
  // Package text as configured -> ascending, unique rule indices.
  std::map<std::string, std::vector<size_t>, std::less<>> packages;

  // Fails with the glob matcher's message.
  static Result<CompiledDependencyRules, std::string> compile(
      const RailvaneConfig& config);

  // At most one match per rule, ascending by rule; a package match beats a
  // path match of the same rule, and the earliest matching import decides.
  // `separator` is '/' for JavaScript and TypeScript, '.' for Python.
  std::vector<DependencyRuleMatch> match_file(
      std::string_view display_path, const std::vector<ImportRecord>& imports,
      char separator) const;
};

// Keeps the configured-rule matches of an index within 100000 over all its
// modules. Offer the modules in key order: the one whose matches reach the
// budget keeps what fits, and later modules are not matched.
class RuleMatchBudget {
 public:
  static constexpr size_t kLimit = 100000;

  // True once the budget is reached.
  bool spent() const { return total_ >= kLimit; }

  // The module's matches, cut to what the budget still holds.
  std::vector<DependencyRuleMatch> take(
      const CompiledDependencyRules& rules, std::string_view display_path,
      const std::vector<ImportRecord>& imports, char separator);

  // "custom-rule-budget" at the module that reached the budget, if one did.
  std::optional<Diagnostic> warning() const;

 private:
  size_t total_ = 0;
  std::optional<std::string> stopped_at_;
};

// Fills `index.rule_matches` for the modules of a JavaScript or Python
// module index under one RuleMatchBudget, adding its warning if it stops.
// `separator` splits import specifiers ('/' or '.').
template <class Index>
void match_dependency_rules(Index& index, char separator) {
  if (!index.dependency_rules || index.dependency_rules->rules.empty()) return;
  RuleMatchBudget budget;
  for (const auto& [path, module] : index.modules) {
    if (budget.spent()) break;
    auto matches = budget.take(*index.dependency_rules, module.display_path,
                               module.imports, separator);
    // Modules come in key order, so each match list goes at the end.
    if (!matches.empty())
      index.rule_matches.emplace_hint(index.rule_matches.end(), path,
                                      std::move(matches));
  }
  if (auto warning = budget.warning())
    index.diagnostics.push_back(std::move(*warning));
}

// The specifier and its prefixes ending just before a separator, longest
// first: "a/b/c" gives "a/b/c", "a/b", "a".
std::vector<std::string> specifier_prefixes(std::string_view specifier,
                                            char separator);

}  // namespace railvane
