/*
 * Compiles the configured dependency rules into a glob set and a package map, then matches files
 * against both. Rules are referred to by their index in the configuration throughout, so the
 * compiled lists and the copied rules must keep the same order. match_file records path matches
 * first and then lets package matches from the imports replace them. RuleMatchBudget calls it once
 * per module, carries the running total and remembers the path where the limit was reached for its
 * warning.
 */
#include "analyzers/dependency_inference/custom_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/diagnostic.h"
#include "core/text.h"

namespace railvane {

Result<CompiledDependencyRules, std::string> CompiledDependencyRules::compile(
    const RailvaneConfig& config) {
  CompiledDependencyRules compiled;
  std::vector<std::string> globs;
  for (size_t i = 0; i < config.dependency.size(); ++i) {
    const DependencyRule& rule = config.dependency[i];
    for (const std::string& glob : rule.path_globs) {
      if (std::optional<std::string> fault = glob_parse_error(glob)) {
        return unexpected(std::move(*fault));
      }
      globs.push_back(glob);
      // Grows in step with `globs`, so a glob's position finds its rule: two globs in rule 0 and
      // one in rule 1 give {0, 0, 1}.
      compiled.glob_rule.push_back(i);
    }
    for (const std::string& package : rule.packages) {
      compiled.packages[package].push_back(i);
    }
  }
  for (auto& [package, indices] : compiled.packages) {
    std::sort(indices.begin(), indices.end());
    // A package listed twice in one rule leaves its index twice; unique drops just adjacent
    // repeats, hence the sort before it.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  }
  if (!compiled.glob_rule.empty()) {
    compiled.path_globs = compile_glob_set(globs);
    if (!compiled.path_globs) {
      return unexpected(
          std::string("the dependency path globs could not be compiled"));
    }
  }
  compiled.rules = config.dependency;
  return compiled;
}

std::vector<DependencyRuleMatch> CompiledDependencyRules::match_file(
    std::string_view display_path, const std::vector<ImportRecord>& imports,
    char separator) const {
  std::map<size_t, DependencyRuleMatch> matches;
  if (path_globs) {
    const std::string text = to_valid_utf8(display_path);
    for (size_t position : path_globs->matches(text)) {
      if (position >= glob_rule.size()) continue;
      size_t rule = glob_rule[position];
      // When several globs of one rule match, the first entry stays and the others change nothing.
      matches.try_emplace(
          rule, DependencyRuleMatch{rule, "Configured path match", 1, false});
    }
  }
  if (!packages.empty()) {
    for (const ImportRecord& import : imports) {
      for (const std::string& prefix :
           specifier_prefixes(import.specifier, separator)) {
        auto found = packages.find(prefix);
        if (found == packages.end()) continue;
        for (size_t rule : found->second) {
          auto held = matches.find(rule);
          if (held != matches.end() && held->second.via_package) continue;
          DependencyRuleMatch match{
              rule,
              fmt::format("Configured package match: {}",
                          to_valid_utf8(import.specifier)),
              import.line, true};
          if (held == matches.end()) {
            matches.emplace(rule, std::move(match));
          } else {
            held->second =
                std::move(match);  // a package match beats a path match
          }
        }
      }
    }
  }
  std::vector<DependencyRuleMatch> out;
  out.reserve(matches.size());
  for (auto& [rule, match] : matches) out.push_back(std::move(match));
  return out;
}

std::vector<DependencyRuleMatch> RuleMatchBudget::take(
    const CompiledDependencyRules& rules, std::string_view display_path,
    const std::vector<ImportRecord>& imports, char separator) {
  if (spent()) return {};
  auto matches = rules.match_file(display_path, imports, separator);
  // Cannot wrap below zero, because the spent() test above has returned unless total_ is under the
  // limit.
  const size_t room = kLimit - total_;
  // With 99990 matches held and 25 new ones, room is 10; the lowest rule indices survive, since
  // the list is ascending.
  if (matches.size() > room) matches.resize(room);
  total_ += matches.size();
  // Reached exactly is reported too, even when nothing was cut.
  if (spent()) stopped_at_ = std::string(display_path);
  return matches;
}

std::optional<Diagnostic> RuleMatchBudget::warning() const {
  if (!stopped_at_) return std::nullopt;
  return file_warning(
      "custom-rule-budget", *stopped_at_,
      fmt::format("Stopped indexing configured dependency matches after {} "
                  "file/rule matches",
                  kLimit));
}

std::vector<std::string> specifier_prefixes(std::string_view specifier,
                                            char separator) {
  std::vector<std::string> prefixes;
  std::string_view current = specifier;
  prefixes.emplace_back(current);
  // Each turn drops the last segment. A leading separator ends in an empty prefix, as ".models"
  // gives ".models" and "", and the search then stops.
  for (size_t cut = current.rfind(separator); cut != std::string_view::npos;
       cut = current.rfind(separator)) {
    current = current.substr(0, cut);
    prefixes.emplace_back(current);
  }
  return prefixes;
}

}  // namespace railvane
