// Def blocks found by indentation: a def line and every following line that
// is blank, a comment, or indented deeper.

#include <string>

#include "analyzers/python/index.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane {

namespace {

// White_Space characters (not bytes) at the start of `line`.
size_t indentation(std::string_view line) {
  size_t count = 0;
  for (size_t i = 0; i < line.size();) {
    size_t len;
    if (!is_white_space(decode_utf8(line, i, len))) break;
    i += len;
    ++count;
  }
  return count;
}

// The block whose def line starts at `start`.
Span block_from(std::string_view source, size_t start) {
  const size_t def_end = source.find('\n', start);
  if (def_end == std::string_view::npos) return {start, source.size()};
  std::string_view def_line = source.substr(start, def_end - start);
  if (!def_line.empty() && def_line.back() == '\r') def_line.remove_suffix(1);
  const size_t indent = indentation(def_line);
  for (size_t pos = def_end + 1; pos < source.size();) {
    const size_t nl = source.find('\n', pos);
    const size_t next = nl == std::string_view::npos ? source.size() : nl + 1;
    std::string_view line = source.substr(pos, next - pos);
    std::string_view trimmed = trim_white_space(line);
    if (!trimmed.empty() && trimmed.front() != '#' &&
        indentation(line) <= indent) {
      return {start, pos};
    }
    pos = next;
  }
  return {start, source.size()};
}

bool is_ascii_word(std::string_view name) {
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return !name.empty();
}

}  // namespace

std::optional<Span> find_python_def_block(std::string_view source,
                                          std::string_view name) {
  if (!is_ascii_word(name)) return std::nullopt;
  auto regex = UnicodeRegex::compile(R"((?m)^([ \t]*)(?:async\s+)?def\s+)" +
                                     escape_regex(name) + R"(\s*\()");
  if (!regex) return std::nullopt;
  auto match = regex->find(source);
  if (!match) return std::nullopt;
  // The pattern starts at a line start.
  return block_from(source, match->start());
}

std::optional<std::string_view> def_block_at(std::string_view source,
                                             size_t offset) {
  if (offset > source.size()) return std::nullopt;
  const size_t nl =
      offset == 0 ? std::string_view::npos : source.rfind('\n', offset - 1);
  const size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  const Span block = block_from(source, start);
  return source.substr(block.start, block.end - block.start);
}

}  // namespace railvane
