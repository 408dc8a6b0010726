#pragma once
// The patterns of one ignore file (".gitignore", ".ignore",
// ".git/info/exclude", the user's global ignore file) in the syntax git
// documents: comments, "\#" and "\!", trailing spaces, "!" negation,
// anchoring by a leading or inner "/", a trailing "/" for directories only,
// "**" segments, "*" and "?" that do not cross "/", classes and backslash
// escapes. Matching is case-sensitive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzers/walk/glob_regex_set.h"

namespace railvane {

enum class IgnoreVerdict { None, Ignore, Include };

// Ignore files are untrusted input: what their rules may cost, for one file
// and for all the files of a run. Literal names and "*.suffix" rules are
// answered from hash tables; every other rule is a regular expression, far
// dearer to build and to match, and has budgets of its own. Rules beyond a
// budget are dropped (the walker warns about them).
struct IgnoreBudget {
  static constexpr size_t kFileRules = 250000;
  static constexpr size_t kFilePatternRules = 1000;
  static constexpr size_t kFilePatternBytes = size_t{32} << 10;
  size_t rules = 1000000;
  uint64_t rule_bytes = uint64_t{32} << 20;
  size_t pattern_rules = 4000;
  size_t pattern_bytes = size_t{128} << 10;
};

class IgnoreRules {
 public:
  // The patterns of one file's text; lines that are no valid pattern (a
  // dangling backslash, an unclosed class) are dropped as git drops them.
  // What the rules admit is taken from `budget` (none: the budget of one
  // file alone).
  explicit IgnoreRules(std::string_view text, IgnoreBudget* budget = nullptr);

  bool empty() const { return whitelist_.empty(); }

  // Lines (from 1) of the patterns refused for their size; they never match.
  std::vector<size_t> refused_lines() const;

  // The line (from 1) of the first rule dropped for a budget, with every
  // line after it; 0 when nothing was dropped.
  size_t first_cut_line() const { return first_cut_line_; }

  // The verdict of the last pattern matching `path`, which is relative to
  // the directory of the ignore file ("src/gen/a.js"), valid UTF-8.
  IgnoreVerdict match(std::string_view path, bool is_dir) const;

 private:
  // The last rule of a key, for directories (any rule) and for files (rules
  // without a trailing "/"); -1 for none.
  struct Last {
    int64_t any = -1;
    int64_t file = -1;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s);
    }
  };
  using Table = std::unordered_map<std::string, Last, Hash, std::equal_to<>>;
  void add_keyed(Table& table, std::string key, int64_t position,
                 bool dir_only);
  static int64_t last_in(const Table& table, std::string_view key, bool is_dir);

  std::vector<bool> whitelist_;  // by rule position
  bool any_whitelist_ = false;
  Table names_;     // a literal name at any depth: "build", "a.log"
  Table paths_;     // a literal path below the file's folder: "src/gen"
  Table suffixes_;  // "*" then a literal: ".log" for "*.log"
  std::vector<size_t> suffix_lengths_;  // distinct, ascending
  // The remaining rules as regular expressions, in one set; by position
  // in the set: the line (from 1), the rule's position, a trailing "/".
  std::vector<size_t> lines_;
  std::vector<int64_t> regex_position_;
  std::vector<bool> regex_dir_only_;
  bool any_dir_only_regex_ = false;
  std::unique_ptr<RegexSet> regex_;
  std::vector<size_t> oversized_lines_;  // patterns over the size of one
  size_t first_cut_line_ = 0;
};

// What one ignore-file line says, or nothing (`valid` false) for a comment,
// a blank line or a pattern that can never match.
struct IgnoreLine {
  bool valid = false;
  bool negated = false;
  bool dir_only = false;
  bool anchored = false;
  std::string_view body;  // without "!", a leading "/" or a trailing "/"
};
IgnoreLine parse_ignore_line(std::string_view line);

// The RE2 pattern of one ignore-file line, or empty when the line holds no
// pattern. Sets `negated` and `dir_only`. Exposed for tests.
std::string ignore_line_to_regex(std::string_view line, bool& negated,
                                 bool& dir_only);

}  // namespace railvane
