#pragma once
// Taking FastAPI calls apart as text: balanced argument scans under a per-file
// work budget, top-level splitting, keyword and string literal values and
// mount prefixes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace railvane {

inline constexpr uint64_t kFastApiCallBudget = 16777216;  // 16 MiB per file
// One scan looks at most this far from its opening parenthesis.
inline constexpr uint64_t kFastApiCallWindow = 1048577;

struct CallBudget {
  uint64_t remaining = kFastApiCallBudget;
  bool exhausted = false;
};

// The text between the parenthesis at `open` and its match, and the match's
// offset; none when the call does not close within the window and budget.
std::optional<std::pair<std::string_view, size_t>> scan_call_arguments(
    std::string_view source, size_t open, CallBudget& budget);

// Top-level comma-separated pieces, trimmed, empty ones dropped.
std::vector<std::string_view> split_call_arguments(std::string_view text);

// The unquoted value of the first `name=` piece that is a plain string.
std::optional<std::string> keyword_argument(
    const std::vector<std::string_view>& pieces, std::string_view name);

// The content of a '...' or "..." literal with \' \" and \/ undone; none
// for prefixed literals and non-literals.
std::optional<std::string> unquote_python_string(std::string_view text);

// `prefix` and `path` joined with one "/" and normalized.
std::string join_router_prefix(std::string_view prefix, std::string_view path);

// Starlette converters written out: "{p:path}" -> "{p*}", "{id:int}" ->
// "{id}"; other text unchanged.
std::string strip_path_converters(std::string_view path);

}  // namespace railvane
