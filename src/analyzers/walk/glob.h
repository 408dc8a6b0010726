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

  struct Impl;

 private:
  friend std::optional<GlobSet> compile_glob_set(
      const std::vector<std::string>&);
  friend std::optional<GlobSet> compile_glob_set_with_budget(
      const std::vector<std::string>&, int64_t);
  explicit GlobSet(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<const Impl> impl_;
};

// Compiles the globs that parse (the others are skipped silently: callers
// validate with glob_parse_error first). Absent when no glob parsed.
// Never absent for any other reason: when the combined matcher cannot be
// built, the set matches glob by glob.
std::optional<GlobSet> compile_glob_set(const std::vector<std::string>& globs);

// As compile_glob_set, with the memory budget of the combined matcher in
// bytes; lets tests force the glob-by-glob fallback.
std::optional<GlobSet> compile_glob_set_with_budget(
    const std::vector<std::string>& globs, int64_t max_mem);

}  // namespace railvane
