// Byte scans over borrowed UTF-8 text; only results allocate.

#include "analyzers/fastapi/call_text.h"

#include <algorithm>

#include "core/path.h"
#include "core/text.h"

namespace railvane {

namespace {

// Compares before adding, since a sum past the maximum would wrap to a small number and pass for a
// near end.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// String state shared by the scans: quotes with backslash escapes.
struct StringState {
  bool in_string = false;
  // Set by a backslash for one byte, so that an escaped quote does not end the string.
  bool escape = false;
  // The quote that opened the string; the other kind is plain content, as in "it's".
  char quote = 0;

  // True when `c` was consumed as part of a string (including its quotes).
  bool step(char c) {
    // The closing quote also returns true, so callers never see a quote. Triple quotes need no
    // state of their own: `"""a"""` passes as "", "a" and "".
    if (in_string) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == quote) {
        in_string = false;
      }
      return true;
    }
    if (c == '"' || c == '\'') {
      in_string = true;
      quote = c;
      return true;
    }
    return false;
  }
};

}  // namespace

std::optional<std::pair<std::string_view, size_t>> scan_call_arguments(
    std::string_view source, size_t open, CallBudget& budget) {
  if (open >= source.size() || source[open] != '(' || budget.remaining == 0) {
    // Only a spent budget is flagged here; an offset that holds no "(" is simply no call.
    if (budget.remaining == 0) budget.exhausted = true;
    return std::nullopt;
  }
  // The scan stops at the nearest of three limits: the source's end, the window, and what the
  // budget still allows.
  const uint64_t end = std::min<uint64_t>(
      {source.size(), saturating_add(open, kFastApiCallWindow),
       saturating_add(open, budget.remaining)});
  StringState strings;
  uint64_t depth = 0;
  for (uint64_t i = open; i < end; ++i) {
    const char c = source[i];
    if (strings.step(c)) continue;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // The byte at `open` has made depth 1, so the match is the ")" met at that depth. For `(a,
      // f(b))` at offset 0, the ")" at 7 lowers depth from 2 to 1 and the one at 8 returns `a,
      // f(b)` with a charge of 9.
      if (depth <= 1) {
        const uint64_t charge = i + 1 - open;
        budget.remaining -= std::min(charge, budget.remaining);
        return std::pair{source.substr(open + 1, i - open - 1),
                         static_cast<size_t>(i)};
      }
      --depth;
    }
  }
  // A failed scan pays for what it read too, which bounds the work spent on many calls that never
  // close.
  const uint64_t charge = end - open;
  const uint64_t old = budget.remaining;
  budget.remaining -= std::min(charge, old);
  // Reaching the source's end with budget left is an unclosed call, not a limit met, and leaves
  // the flag alone.
  if (old <= charge || end < source.size()) budget.exhausted = true;
  return std::nullopt;
}

std::vector<std::string_view> split_call_arguments(std::string_view text) {
  std::vector<std::string_view> pieces;
  auto add = [&](size_t from, size_t to) {
    std::string_view piece = trim_white_space(text.substr(from, to - from));
    if (!piece.empty()) pieces.push_back(piece);
  };
  StringState strings;
  int64_t depth = 0;
  size_t cut = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (strings.step(c)) continue;
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      add(cut, i);
      cut = i + 1;
    }
  }
  // After a trailing comma, cut equals the size and nothing is left to add.
  if (cut < text.size()) add(cut, text.size());
  return pieces;
}

std::optional<std::string> keyword_argument(
    const std::vector<std::string_view>& pieces, std::string_view name) {
  for (std::string_view piece : pieces) {
    // The first "=" parts name from value, so a value may hold more of them, as in
    // `prefix="/a=b"`.
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim_white_space(piece.substr(0, eq)) != name) continue;
    // A value that is no plain string does not end the search; a later piece of the same name may
    // still answer.
    if (auto value = unquote_python_string(piece.substr(eq + 1))) return value;
  }
  return std::nullopt;
}

std::optional<std::string> unquote_python_string(std::string_view text) {
  text = trim_white_space(text);
  // A lone quote would otherwise count as both the opening and the closing one.
  if (text.size() < 2) return std::nullopt;
  const char quote = text.front();
  if ((quote != '"' && quote != '\'') || text.back() != quote) {
    return std::nullopt;
  }
  std::string out(text.substr(1, text.size() - 2));
  // One pass for each escape. Others, such as \n, stay as their two characters.
  for (const char* escape : {"\\'", "\\\"", "\\/"}) {
    std::string next;
    next.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == escape[1]) {
        next += escape[1];
        ++i;
      } else {
        next += out[i];
      }
    }
    out = std::move(next);
  }
  return out;
}

std::string join_router_prefix(std::string_view prefix, std::string_view path) {
  if (prefix.empty() || prefix == "/") return normalize_route_path(path);
  if (path.empty() || path == "/") return normalize_route_path(prefix);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // With "/api/" and "//users" the loops above leave "/api" and "users", which join as
  // "/api/users".
  std::string joined(prefix);
  joined += '/';
  joined += path;
  return normalize_route_path(joined);
}

std::string strip_path_converters(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    const size_t open = path.find('{', i);
    if (open == std::string_view::npos) break;
    const size_t close = path.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(path.substr(i, open - i));
    std::string_view inner = path.substr(open + 1, close - open - 1);
    const size_t colon = inner.find(':');
    if (colon == std::string_view::npos) {
      out.append(path.substr(open, close + 1 - open));
    } else {
      out += '{';
      out.append(trim_white_space(inner.substr(0, colon)));
      // Only the path converter leaves a mark, the "*"; the others are dropped with their colon.
      if (trim_white_space(inner.substr(colon + 1)) == "path") out += '*';
      out += '}';
    }
    i = close + 1;
  }
  // Copies what follows the last closed brace pair, including a "{" that never closes; when
  // nothing follows, i equals the size and substr gives empty text.
  out.append(path.substr(i));
  return out;
}

}  // namespace railvane
