#pragma once
// The one glob syntax of every configured glob (scan exclusions, route
// filters, dependency path globs) and sets of such globs.
//
// Matching is case-sensitive and covers the whole text. "*" and "?" also
// match "/"; "**" as a whole segment matches any number of segments, none
// included ("**/x" matches "x", "a/**" matches "a/b" but not "a",
// "a/**/b" matches "a/b"); elsewhere "**" acts as "*". "[...]" is a class
// ("[!...]" and "[^...]" negate, "a-z" is a range); "{a,b}" are
// alternatives, which may be empty and may not nest. A backslash stands for
// the separator "/".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/walk/glob_regex_set.h"
#include "core/model.h"

namespace railvane {

// Nothing when `glob` parses; otherwise the parser's description of the
// fault (the message of an invalid-glob error).
std::optional<std::string> glob_parse_error(std::string_view glob);

// A compiled list of globs; cheap to copy, immutable, safe to share
// between threads.
class GlobSet {
 public:
  // True when at least one glob matches the whole text.
  bool is_match(std::string_view text) const;

  // Every glob that matches, ascending, as positions in the list given to
  // compile_glob_set (globs that did not parse never match).
  std::vector<size_t> matches(std::string_view text) const;

  // The globs that parsed but that the pattern engine refused (over its
  // budgets), ascending, as positions in the list: they never match.
  std::vector<size_t> refused() const;

  struct Impl;

 private:
  friend std::optional<GlobSet> compile_glob_set(
      const std::vector<std::string>&);
  friend std::optional<GlobSet> compile_glob_set_with_budget(
      const std::vector<std::string>&, int64_t, int64_t);
  explicit GlobSet(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<const Impl> impl_;
};

// Compiles the globs that parse (the others are skipped silently: callers
// validate with glob_parse_error first). Absent when no glob parsed.
// Never absent for any other reason: when the combined matcher cannot be
// built, the set matches glob by glob.
std::optional<GlobSet> compile_glob_set(const std::vector<std::string>& globs);

// As compile_glob_set, with the memory budgets of the combined matcher and
// of one glob alone in bytes; lets tests force the glob-by-glob fallback
// and refusals.
std::optional<GlobSet> compile_glob_set_with_budget(
    const std::vector<std::string>& globs, int64_t max_mem,
    int64_t single_max_mem = RegexSet::kSingleMaxMem);

// One "glob-refused" warning for each glob of `globs` (the configured list
// of `key`, compiled into `set`) that the set refuses, naming the key and
// the glob: such a glob is not applied.
std::vector<Diagnostic> refused_glob_warnings(
    std::string_view key, const std::vector<std::string>& globs,
    const std::optional<GlobSet>& set);

}  // namespace railvane
