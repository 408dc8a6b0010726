#pragma once
// The patterns of one ignore file (".gitignore", ".ignore",
// ".git/info/exclude", the user's global ignore file) in the syntax git
// documents: comments, "\#" and "\!", trailing spaces, "!" negation,
// anchoring by a leading or inner "/", a trailing "/" for directories only,
// "**" segments, "*" and "?" that do not cross "/", classes and backslash
// escapes. Matching is case-sensitive.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/walk/glob_regex_set.h"

namespace railvane {

enum class IgnoreVerdict { None, Ignore, Include };

class IgnoreRules {
 public:
  // The patterns of one file's text; lines that are no valid pattern (a
  // dangling backslash, an unclosed class) are dropped as git drops them.
  explicit IgnoreRules(std::string_view text);

  bool empty() const { return whitelist_.empty(); }

  // Lines (from 1) of the patterns refused for their size; they never match.
  std::vector<size_t> refused_lines() const;

  // The verdict of the last pattern matching `path`, which is relative to
  // the directory of the ignore file ("src/gen/a.js"), valid UTF-8.
  IgnoreVerdict match(std::string_view path, bool is_dir) const;

 private:
  std::vector<bool> whitelist_;     // by pattern position
  std::vector<size_t> lines_;       // by pattern position, from 1
  std::vector<size_t> file_index_;  // file set position -> pattern position
  bool any_whitelist_ = false;
  std::unique_ptr<RegexSet> all_;    // every pattern: for directories
  std::unique_ptr<RegexSet> files_;  // patterns without a trailing "/"
};

// The RE2 pattern of one ignore-file line, or empty when the line holds no
// pattern. Sets `negated` and `dir_only`. Exposed for tests.
std::string ignore_line_to_regex(std::string_view line, bool& negated,
                                 bool& dir_only);

}  // namespace railvane
