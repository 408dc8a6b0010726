#include "core/path.h"

#include <array>
#include <cstring>
#include <functional>
#include <iterator>

#include "core/text.h"

namespace railvane {

namespace {

std::string braced(std::string_view name, std::string_view suffix) {
  std::string out;
  out.reserve(name.size() + suffix.size() + 2);
  out += '{';
  out += name;
  out += suffix;
  out += '}';
  return out;
}

// One segment of a raw path. Returns false when the segment is dropped.
// The rules are tried in order; the first that applies decides.
bool normalize_segment(std::string_view piece, std::string& out) {
  if (piece.empty()) return false;
  if (piece.front() == '(' && piece.back() == ')' &&
      !(piece.size() >= 3 && piece.starts_with("(.."))) {
    return false;  // route group such as (admin)
  }
  if (piece.size() >= 7 && piece.starts_with("[[...") &&
      piece.ends_with("]]")) {
    out = braced(piece.substr(5, piece.size() - 7), "?*");
    return true;
  }
  if (piece.size() >= 5 && piece.starts_with("[...") && piece.back() == ']') {
    out = braced(piece.substr(4, piece.size() - 5), "*");
    return true;
  }
  if (piece.front() == ':') {
    std::string_view name = piece.substr(1);
    std::string_view suffix;
    if (name.ends_with("*")) {
      name.remove_suffix(1);
      suffix = "*";
      if (name.ends_with("?")) {
        name.remove_suffix(1);
        suffix = "?*";
      }
    } else if (name.ends_with("?")) {
      name.remove_suffix(1);
      suffix = "?";
    }
    out = braced(name, suffix);
    return true;
  }
  if (piece.size() >= 2 && piece.front() == '[' && piece.back() == ']') {
    out = braced(piece.substr(1, piece.size() - 2), "");
    return true;
  }
  out = std::string(piece);
  return true;
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// One past the ")" matching the "(" at `open`, a backslash escaping the
// next byte; npos when it never closes.
size_t constraint_end(std::string_view text, size_t open) {
  size_t depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Where the piece starting at `pos` ends (the next separator, or the end).
// In a colon parameter piece (`colon`) a "(" starts a constraint such as
// "(\\d+)" that runs to its matching ")": separators inside it do not count,
// and `stripped` receives the piece without its constraints. After a "("
// that never closes, no later one is tried (each would scan to the end).
size_t piece_end(std::string_view text, size_t pos, bool colon, bool& unclosed,
                 std::string& stripped) {
  stripped.clear();
  size_t i = pos;
  while (i < text.size() && !is_separator(text[i])) {
    if (colon && !unclosed && text[i] == '(') {
      const size_t close = constraint_end(text, i);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
      unclosed = true;
    }
    if (colon) stripped += text[i];
    ++i;
  }
  return i;
}

}  // namespace

std::string normalize_method(std::string_view method) {
  std::string_view trimmed = trim_white_space(method);
  if (trimmed.empty()) return "ANY";
  return ascii_upper(trimmed);
}

uint8_t method_rank(std::string_view method) {
  static constexpr std::array<std::string_view, 8> kOrder = {
      "GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD", "ANY"};
  std::string normal = normalize_method(method);
  for (size_t i = 0; i < kOrder.size(); ++i) {
    if (normal == kOrder[i]) return static_cast<uint8_t>(i);
  }
  return static_cast<uint8_t>(kOrder.size());
}

std::string normalize_route_path(std::string_view raw_path) {
  std::string_view trimmed = trim_white_space(raw_path);
  if (trimmed.empty() || trimmed == "/") return "/";
  // A missing leading slash only adds an empty first piece, which is dropped
  // anyway, so the text is split as it stands. "\\" separates like "/"
  // (file-system routes), except inside a parameter's constraint.
  std::string result;
  result.reserve(trimmed.size() + 1);
  std::string segment;
  std::string stripped;
  bool unclosed = false;
  size_t pos = 0;
  while (true) {
    const bool colon = pos < trimmed.size() && trimmed[pos] == ':';
    const size_t end = piece_end(trimmed, pos, colon, unclosed, stripped);
    const std::string_view piece =
        colon ? std::string_view(stripped) : trimmed.substr(pos, end - pos);
    if (normalize_segment(piece, segment)) {
      result += '/';
      result += segment;
    }
    if (end >= trimmed.size()) break;
    pos = end + 1;
  }
  // White space that ended the last segment before a dropped "/" would be
  // trimmed by a second pass; trim it now, so normalizing twice changes
  // nothing (a route and the same text as a mount prefix agree).
  while (!result.empty()) {
    const size_t before = result.size();
    result.resize(trim_white_space(result).size());
    if (!result.empty() && result.back() == '/') result.pop_back();
    if (result.size() == before) break;
  }
  if (result.empty()) return "/";
  return result;
}

std::string district_key(std::string_view path) {
  std::string_view rest = path;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    if (!piece.empty() && piece.front() != '{') return ascii_upper(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return "ROOT";
}

std::string route_district(std::string_view raw_path) {
  return district_key(normalize_route_path(raw_path));
}

std::string ensure_leading_slash(std::string_view path) {
  std::string_view trimmed = trim_white_space(path);
  if (trimmed.empty()) return "/";
  if (trimmed.front() == '/') return std::string(trimmed);
  std::string out = "/";
  out += trimmed;
  return out;
}

uint64_t fnv1a_64(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    // The byte as unsigned: a sign-extended char would corrupt non-ASCII keys.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string stable_id(std::string_view prefix, std::string_view key) {
  const uint64_t hash = fnv1a_64(key);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(prefix.size() + 17);
  out += prefix;
  out += '-';
  for (int shift = 60; shift >= 0; shift -= 4) {
    out += kHex[(hash >> shift) & 0xf];
  }
  return out;
}

std::string endpoint_id(std::string_view method, std::string_view path) {
  std::string key = normalize_method(method);
  key += ' ';
  key += path;
  return stable_id("ep", key);
}

std::string route_endpoint_id(std::string_view method,
                              std::string_view raw_path) {
  return endpoint_id(method, normalize_route_path(raw_path));
}

std::string schema_id(std::string_view key) {
  return stable_id("schema", key);
}

size_t StableIdHash::operator()(std::string_view id) const noexcept {
  // "<prefix>-" and 16 hexadecimal digits: the digits' last 16 bytes, mixed.
  constexpr size_t kDigits = 16;
  if (id.size() > kDigits && id[id.size() - kDigits - 1] == '-') {
    uint64_t high = 0;
    uint64_t low = 0;
    std::memcpy(&high, id.data() + id.size() - kDigits, sizeof high);
    std::memcpy(&low, id.data() + id.size() - sizeof low, sizeof low);
    const uint64_t mixed = (high * 0x9e3779b97f4a7c15ULL) ^ low;
    return static_cast<size_t>(mixed ^ (mixed >> 29));
  }
  return std::hash<std::string_view>()(id);
}

std::string_view dependency_kind_display(DependencyKind kind) {
  const size_t i = static_cast<size_t>(kind);
  return kDependencyKindLabels[i < std::size(kDependencyKindLabels) ? i : 0];
}

std::string dependency_id(DependencyKind kind, std::string_view name) {
  std::string key(dependency_kind_display(kind));
  key += ':';
  key += trim_white_space(name);
  return stable_id("dep", key);
}

}  // namespace railvane
