#pragma once
// A pre-scan of TOML text that bounds how deeply it nests. The TOML reader
// builds, walks and frees its tree recursively, so a 1 MiB text of dotted
// keys ("a.a.a...") or headers would overflow the stack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace railvane::detail {

inline constexpr size_t kMaxTomlNesting = 256;

struct NestingPlace {
  uint32_t line = 0;    // 1-based
  uint32_t column = 0;  // 1-based, in characters
};

// The first place where tables, arrays, inline tables and dotted keys nest
// deeper than `limit`, or nothing. Every dot and bracket outside strings and
// comments counts, so the reader's real depth stays within twice the limit
// (an array of tables costs two levels per segment), far from the stack's.
std::optional<NestingPlace> find_excess_nesting(std::string_view text,
                                                size_t limit = kMaxTomlNesting);

}  // namespace railvane::detail
