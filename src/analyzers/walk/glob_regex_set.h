#pragma once
// A list of RE2 patterns matched against whole texts in one pass (one per
// 128 KiB of patterns). Used by glob sets and ignore files. Building never
// fails: when a combined matcher cannot be built within its memory budget,
// or its DFA runs out of memory on some text, its patterns are matched one
// by one. A pattern over
// the size or memory budget of one pattern is refused: it never matches and
// `refused()` names it, so callers can say which line was dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace railvane {

class RegexSet {
 public:
  static constexpr int64_t kDefaultMaxMem = int64_t{64} << 20;
  // One pattern: its text, and its compiled program with its DFA cache.
  static constexpr size_t kMaxPatternBytes = size_t{64} << 10;
  static constexpr int64_t kSingleMaxMem = int64_t{8} << 20;
  // Patterns of one combined matcher, together.
  static constexpr size_t kMaxCombinedBytes = size_t{128} << 10;

  // `patterns` must be valid RE2 syntax (UTF-8); each is anchored at both
  // ends. "." matches any character, "\n" included.
  // `single_max_mem` is the memory budget of one pattern matched alone.
  explicit RegexSet(std::vector<std::string> patterns,
                    int64_t max_mem = kDefaultMaxMem,
                    int64_t single_max_mem = kSingleMaxMem);
  ~RegexSet();
  RegexSet(const RegexSet&) = delete;
  RegexSet& operator=(const RegexSet&) = delete;

  size_t size() const { return patterns_.size(); }
  bool empty() const { return patterns_.empty(); }

  // Positions of every matching pattern, ascending. `text` must be UTF-8.
  std::vector<size_t> matches(std::string_view text) const;
  bool any(std::string_view text) const;

  // True when every kept pattern is in a combined matcher (tests).
  bool combined() const { return !sets_.empty() && loose_.empty(); }

  // Positions of the refused patterns, ascending.
  const std::vector<size_t>& refused() const { return refused_; }

 private:
  struct Combined;
  const std::vector<std::unique_ptr<re2::RE2>>& singles() const;
  bool match_one(std::string_view text, size_t i) const;
  bool match_combined(const Combined& combined, std::string_view text,
                      std::vector<size_t>* out) const;

  std::vector<std::string> patterns_;
  int64_t single_max_mem_;
  std::vector<size_t> refused_;
  std::vector<size_t> kept_;   // positions of the patterns not refused
  std::vector<size_t> loose_;  // kept, in no combined matcher
  std::vector<std::unique_ptr<Combined>> sets_;
  mutable std::once_flag singles_once_;
  mutable std::vector<std::unique_ptr<re2::RE2>> singles_;
};

}  // namespace railvane
