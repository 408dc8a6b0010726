/*
 * Finds where keys stand in raw YAML or JSON text by lines and indentation, without building the
 * document. for_each_key_line trims each line, has line_key extract a key and hands the line
 * number, indentation and key to a callback. Both scans supply a callback that remembers which
 * block it is in and how far the block's opening key was indented, and that leaves the block at a
 * key indented no deeper. A text of a single line records nothing, because its one key can at most
 * open the block.
 */
#include "analyzers/openapi/locations.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/json_value.h"
#include "core/text.h"

namespace railvane {

namespace {

// Lower case, because a key is lowered before it is looked up here.
constexpr std::array<std::string_view, 8> kMethods = {
    "get", "put", "post", "head", "patch", "trace", "delete", "options"};

// Byte length of the leading White_Space run.
size_t leading_space(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size()) {
    size_t len = 1;
    const char32_t c = decode_utf8(line, pos, len);
    if (!is_white_space(c)) break;
    pos += len;
  }
  return pos;
}

// White space may stand before the colon, as in `"get" : {`.
bool colon_follows(std::string_view rest) {
  rest.remove_prefix(leading_space(rest));
  return !rest.empty() && rest[0] == ':';
}

// The key a line declares, if any.
std::optional<std::string> line_key(std::string_view content) {
  // Needs non-empty content; for_each_key_line skips empty lines before calling.
  if (content[0] == '\'') {
    const size_t close = content.find('\'', 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (!colon_follows(content.substr(close + 1))) return std::nullopt;
    return std::string(content.substr(1, close - 1));
  }
  if (content[0] == '"') {
    size_t i = 1;
    for (; i < content.size(); ++i) {
      // Steps over the character after a backslash, so an escaped quote does not end the key. If
      // no closing quote is found, `i` ends at or past the size, which the check after the loop
      // catches.
      if (content[i] == '\\') {
        ++i;
      } else if (content[i] == '"') {
        break;
      }
    }
    if (i >= content.size()) return std::nullopt;
    // Parsed with its quotes on, so that escapes are resolved: "\/pets" becomes /pets and is then
    // recognised as a path.
    auto decoded = parse_json(content.substr(0, i + 1));
    if (!decoded || !decoded->is_string()) return std::nullopt;
    if (!colon_follows(content.substr(i + 1))) return std::nullopt;
    return decoded->as_string();
  }
  // An unquoted key runs to the first colon. A list entry keeps its dash, so `- get: x` gives the
  // key "- get", which matches no method.
  const size_t colon = content.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view key = content.substr(0, colon);
  while (!key.empty()) {
    // Trailing White_Space, one character at a time from the end.
    size_t start = key.size() - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last character,
    // so that it is decoded whole.
    while (start > 0 &&
           (static_cast<unsigned char>(key[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t len = 1;
    if (!is_white_space(decode_utf8(key, start, len))) break;
    key = key.substr(0, start);
  }
  if (key.empty()) return std::nullopt;
  return std::string(key);
}

// Calls `on_key(line number, indentation, key)` for every line that
// declares a key, in text order.
template <class OnKey>
void for_each_key_line(std::string_view text, OnKey&& on_key) {
  uint64_t line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = last ? text.size() : end + 1;
    ++line_number;
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Measured before leading commas are dropped, so for a line such as `  , "get": {` the
    // indentation is 2, that of the comma.
    const size_t indent = leading_space(line);
    std::string_view content = line.substr(indent);
    content.remove_prefix(
        std::min(content.find_first_not_of(','), content.size()));
    content.remove_prefix(leading_space(content));
    if (content.empty() || content[0] == '#' || content == "\"" ||
        content == "{" || content == "}") {
      continue;
    }
    std::optional<std::string> key = line_key(content);
    if (!key) continue;
    on_key(line_number, indent, std::move(*key));
  }
}

// Columns count bytes from 1, so indentation 4 gives column 5. Values too large for 32 bits are
// held at UINT32_MAX and do not wrap.
SourceLocation location_at(std::string_view label, uint64_t line_number,
                           size_t indent) {
  const auto cap = [](uint64_t v) {
    return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
  };
  return SourceLocation{std::string(label), cap(line_number),
                        cap(uint64_t{indent} + 1)};
}

}  // namespace

// With "paths" at indentation 0, "/pets" at 2 and "get" at 4, the third line is recorded under
// ("/pets", "get"). The order of the tests matters: leaving the block comes first, then a new
// path, then the end of the current path, and only then a method.
OperationLocations scan_operation_locations(std::string_view text,
                                            std::string_view label) {
  OperationLocations locations;
  bool in_paths = false;
  size_t paths_indent = 0;
  std::optional<std::string> path;
  size_t path_indent = 0;
  for_each_key_line(text, [&](uint64_t line_number, size_t indent,
                              std::string key) {
    if (!in_paths) {
      if (key == "paths") {
        in_paths = true;
        paths_indent = indent;
      }
      return;
    }
    // A repeated "paths" key at this level keeps the block open; it falls through to the
    // indentation test below, which drops the current path.
    if (indent <= paths_indent && key != "paths") {
      in_paths = false;
      path.reset();
      return;
    }
    // Tested before the current path's indentation, so that a sibling path replaces the current
    // one directly.
    if (indent > paths_indent && !key.empty() && key[0] == '/') {
      path = std::move(key);
      path_indent = indent;
      return;
    }
    if (!path) return;
    // A key beside the path that does not start with '/' ends it, so keys below that one are not
    // credited to the path.
    if (indent <= path_indent) {
      path.reset();
      return;
    }
    const std::string method = ascii_lower(key);
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
      return;
    }
    locations[{*path, method}] = location_at(label, line_number, indent);
  });
  return locations;
}

// With `top` "components" at indentation 0, "schemas" at 2, "Pet" at 4 and "type" at 6, this
// records ("schemas", "") and ("schemas", "Pet"); "type" is passed over because its indentation is
// not 4.
MemberLocations scan_member_locations(std::string_view text,
                                      std::string_view label,
                                      std::string_view top) {
  MemberLocations locations;
  bool in_top = false;  // below the `top` key
  size_t top_indent = 0;
  std::optional<std::string> outer;
  size_t outer_indent = 0;
  size_t inner_indent = 0;  // 0: not yet set (members are indented)
  const auto on_key = [&](uint64_t line_number, size_t indent,
                          std::string key) {
    // Does not return, so the key that closes the block is still compared with `top` and can open
    // it again.
    if (in_top && indent <= top_indent) {
      in_top = false;
      outer.reset();
    }
    if (!in_top) {
      if (key == top) {
        in_top = true;
        top_indent = indent;
      }
      return;
    }
    if (!outer || indent <= outer_indent) {
      // The key is copied into the map first, because the next line moves it into `outer`.
      locations[{key, std::string()}] = location_at(label, line_number, indent);
      outer = std::move(key);
      outer_indent = indent;
      // Lets the next section take its members' indentation from its own first member.
      inner_indent = 0;
      return;
    }
    // The first key below an outer key sets the indentation of its
    // members; deeper keys belong to a member's body.
    if (inner_indent == 0) inner_indent = indent;
    if (indent != inner_indent) return;
    locations[{*outer, std::move(key)}] =
        location_at(label, line_number, indent);
  };
  for_each_key_line(text, on_key);
  return locations;
}

}  // namespace railvane
