#pragma once
// A list of RE2 patterns matched against whole texts in one pass. Used by
// glob sets and ignore files. Building never fails: when the combined
// matcher cannot be built within its memory budget, or its DFA runs out of
// memory on some text, the patterns are matched one by one. A pattern over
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

  // `patterns` must be valid RE2 syntax (UTF-8); each is anchored at both
  // ends. "." matches any character, "\n" included.
  explicit RegexSet(std::vector<std::string> patterns,
                    int64_t max_mem = kDefaultMaxMem);
  ~RegexSet();
  RegexSet(const RegexSet&) = delete;
  RegexSet& operator=(const RegexSet&) = delete;

  size_t size() const { return patterns_.size(); }
  bool empty() const { return patterns_.empty(); }

  // Positions of every matching pattern, ascending. `text` must be UTF-8.
  std::vector<size_t> matches(std::string_view text) const;
  bool any(std::string_view text) const;

  // True when the combined matcher was built (tests).
  bool combined() const { return set_ != nullptr; }

  // Positions of the refused patterns, ascending.
  const std::vector<size_t>& refused() const { return refused_; }

 private:
  struct Combined;
  const std::vector<std::unique_ptr<re2::RE2>>& singles() const;
  bool match_combined(std::string_view text, std::vector<size_t>* out,
                      bool& failed) const;

  std::vector<std::string> patterns_;
  std::vector<size_t> refused_;
  std::vector<size_t> kept_;  // combined-set position -> pattern position
  std::unique_ptr<Combined> set_;
  mutable std::once_flag singles_once_;
  mutable std::vector<std::unique_ptr<re2::RE2>> singles_;
};

}  // namespace railvane
