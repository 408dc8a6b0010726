#pragma once
// Scans of bracket_scan.h for many starting points of one text at once, in
// one pass, so that callers asking from thousands of places (unclosed calls,
// unterminated declarations) stay linear.
//
// A walk from a position starts outside quotes, so walks from different
// positions can disagree about what is quoted. But a walk's future depends
// only on its quote state at a position, and there are few such states (out
// of quotes, or inside one of three quote kinds with or without a pending
// escape). Walks starting where the walk from the text's start is outside
// quotes read everything from there as it does, so they simply follow it.
// For the others (starting in quoted text) the pass keeps one group per
// state: walks that reach the same state at the same position stay together
// from then on, each waiting for the group's bracket depth to come back to
// where it began.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace railvane {

// find_closing_paren for every "(" of a text.
class ParenIndex {
 public:
  ParenIndex() = default;
  explicit ParenIndex(std::string_view text);

  // What find_closing_paren(text, open) answers.
  std::optional<size_t> closing(size_t open) const;

 private:
  // Offsets in 32 bits, half the memory of a module's index: texts are read
  // under a budget of megabytes. A longer text is not indexed, and each
  // answer comes from find_closing_paren.
  using Offset = uint32_t;
  static constexpr Offset kUnclosed = UINT32_MAX;

  std::string_view text_;
  // Every "(" of the text in ascending order, with its partner (kUnclosed
  // when the walk reaches the end of the text).
  std::vector<std::pair<Offset, Offset>> pairs_;
};

// For walks beginning at `starts` (ascending), with (), [] and {} sharing
// one depth: the first byte other than a bracket, read outside quotes at
// the depth the walk began at, for which `ends` holds (asked once per byte
// at most, in ascending order); the text's size for a walk that finds none.
std::vector<size_t> top_level_ends(std::string_view text,
                                   const std::vector<size_t>& starts,
                                   const std::function<bool(size_t)>& ends);

}  // namespace railvane
