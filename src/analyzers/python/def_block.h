#pragma once
// The def block of a Python function, read from the text: from its def line
// to the end of its indented body.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/interface/module_records.h"
#include "core/once_slot.h"

namespace railvane {

// The block of the first definition of function `name` (an ASCII
// identifier) in `source`: from the start of its def line to the start of
// the first later line that is not blank, not a comment and not indented
// deeper than the def line; the end of the text when there is none. A
// parameter list spread over several lines belongs to the def line up to
// the line of its closing bracket, so a Black-style "):" or ") -> T:" line
// does not end the block; nor does a line inside a string that opened on an
// earlier line of the block.
std::optional<Span> find_python_def_block(std::string_view source,
                                          std::string_view name);

// The start of the def line of the first definition of every function name
// in `source`, in one pass over the text: find_python_def_block(source,
// name) is def_block_at(source, that offset). For callers that look up many
// names in one text.
std::map<std::string, size_t, std::less<>> python_def_lines(
    std::string_view source);

// The same block for the def line that holds `offset` (its parameter list
// opens at the line's first "("); none only when `offset` lies past the end
// of the text.
std::optional<std::string_view> def_block_at(std::string_view source,
                                             size_t offset);

// The def lines of one text, read in one pass, and the block at each, found
// on first use and kept: the routes of a run ask for the same few blocks
// again and again. Any number of threads may read one at once.
class PyDefLines {
 public:
  explicit PyDefLines(std::string_view source);

  // python_def_lines(source).
  const std::map<std::string, size_t, std::less<>>& first() const {
    return first_;
  }
  // def_block_at(source, offset), as a span of `source`, the text this was
  // made from.
  std::optional<Span> block_at(std::string_view source, size_t offset) const;

 private:
  std::map<std::string, size_t, std::less<>> first_;
  std::vector<size_t> starts_;          // every def line, ascending
  std::vector<OnceSlot<Span>> blocks_;  // the block at each of starts_
};

}  // namespace railvane
