#pragma once
// find_closing_paren for every "(" of one source at once, in one pass.
//
// A walk from a "(" starts outside quotes, so walks from different
// positions can disagree about what is quoted. But a walk's future depends
// only on its quote state at a position, and there are few such states (out
// of quotes, or inside one of three quote kinds with or without a pending
// escape). The pass keeps one group per state: walks that reach the same
// state at the same position stay together from then on. A "(" outside
// quotes of some group joins that group (a new group is started when every
// group is inside quotes there); a ")" outside quotes closes the walks of its
// group whose depth it brings back to the start.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace railvane::express {

class ParenIndex {
 public:
  explicit ParenIndex(std::string_view source);

  // What find_closing_paren(source, open) answers.
  std::optional<size_t> closing(size_t open) const;

 private:
  std::string_view source_;
  // Every "(" of the source in ascending order, with its partner (npos when
  // the walk reaches the end of the source).
  std::vector<std::pair<size_t, size_t>> pairs_;
};

}  // namespace railvane::express
