// Def blocks found by indentation: a def line (with a parameter list spread
// over further lines) and every following line that is blank, a comment,
// indented deeper, or inside a string that opened in the block.

#include "analyzers/python/def_block.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "analyzers/python/index.h"
#include "analyzers/python/text_scan.h"
#include "analyzers/text/line_start_matches.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane {

namespace {

// A def line with the name it defines; the same shape as the per-name
// pattern of find_python_def_block, so both find the same first line.
const FixedRegex kDefLineRegex(
    "valid Python def line regex",
    R"((?m)^[ \t]*(?:async\s+)?def\s+([A-Za-z0-9_]+)\s*\()",
    PatternFamily::Python);
// The words that begin a kDefLineRegex line.
constexpr std::string_view kDefWords[] = {"async", "def"};

// White_Space characters (not bytes) at the start of `line`.
size_t indentation(std::string_view line) {
  size_t count = 0;
  for (size_t i = 0; i < line.size();) {
    // An ASCII byte is a whole character.
    if (static_cast<unsigned char>(line[i]) < 0x80) {
      if (!is_ascii_space(line[i])) break;
      ++i;
      ++count;
      continue;
    }
    size_t len;
    if (!is_white_space(decode_utf8(line, i, len))) break;
    i += len;
    ++count;
  }
  return count;
}

// The line that starts at `pos`, without its line feed.
std::string_view line_at(std::string_view source, size_t pos) {
  const size_t nl = source.find('\n', pos);
  return source.substr(
      pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
}

bool is_closing_bracket(char c) {
  return c == ')' || c == ']' || c == '}';
}

// Whether the line starting at `pos` ends a block whose def line is indented
// by `indent`: it holds code and is indented no deeper.
bool ends_block(std::string_view source, size_t pos, size_t indent) {
  const std::string_view line = line_at(source, pos);
  const std::string_view trimmed = trim_white_space(line);
  return !trimmed.empty() && trimmed.front() != '#' &&
         indentation(line) <= indent;
}

// Offset of the bracket that closes the parameter list opening at `open`.
// None when the text ends first or a line that would end the block comes
// first (a line starting with a closing bracket does not), so that an
// unclosed list never takes in the code after it.
std::optional<size_t> parameter_list_close(std::string_view source, size_t open,
                                           size_t indent) {
  size_t depth = 0;
  for (size_t i = open; i < source.size();) {
    const char c = source[i];
    if (c == '"' || c == '\'') {
      auto next = skip_python_string(source, i);
      if (!next) return std::nullopt;
      i = *next;
      continue;
    }
    if (c == '#') {
      i = source.find('\n', i);
      if (i == std::string_view::npos) return std::nullopt;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (is_closing_bracket(c)) {
      if (depth <= 1) return i;
      --depth;
    } else if (c == '\n' && depth <= 1 && i + 1 < source.size()) {
      // Inside a bracket nested in the list (a default `[` continued at
      // column 0) a line ends nothing.
      const std::string_view line = trim_white_space(line_at(source, i + 1));
      if (!line.empty() && !is_closing_bracket(line.front()) &&
          ends_block(source, i + 1, indent)) {
        return std::nullopt;
      }
    }
    ++i;
  }
  return std::nullopt;
}

// Offset of the ":" that ends a def header whose parameter list closes at
// `close`: a return annotation may open brackets and run over lines
// (`) -> Dict[` ... `]:`). None when a line ends before any bracket opens,
// or the text ends.
std::optional<size_t> header_colon(std::string_view source, size_t close) {
  size_t depth = 0;
  for (size_t i = close + 1; i < source.size();) {
    const char c = source[i];
    if (c == '"' || c == '\'') {
      auto next = skip_python_string(source, i);
      if (!next) return std::nullopt;
      i = *next;
      continue;
    }
    if (c == '#') {
      i = source.find('\n', i);
      if (i == std::string_view::npos) return std::nullopt;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (is_closing_bracket(c)) {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (c == ':' && depth == 0) {
      return i;
    } else if (c == '\n' && depth == 0) {
      return std::nullopt;
    }
    ++i;
  }
  return std::nullopt;
}

// Start of the first line from `pos` on that ends a block indented by
// `indent`; the end of the text when none does. Lines inside a string that
// opened on an earlier line of the block (SQL text or a docstring written
// from column 0) belong to the block.
size_t body_end(std::string_view source, size_t pos, size_t indent) {
  while (pos < source.size()) {
    if (ends_block(source, pos, indent)) return pos;
    size_t i = pos;
    while (i < source.size() && source[i] != '\n') {
      const char c = source[i];
      if (c == '#') {
        i = source.find('\n', i);
        break;
      }
      if (c == '"' || c == '\'') {
        // A triple quote that never closes is read as plain text.
        i = skip_python_string(source, i).value_or(i + 1);
        continue;
      }
      ++i;
    }
    if (i >= source.size()) break;
    pos = i + 1;
  }
  return source.size();
}

// The block whose def line starts at `start`; its parameter list, when it
// opens at `open`, may run over several lines (as Black writes long
// signatures), and the lines up to its closing bracket belong to the header.
Span block_from(std::string_view source, size_t start,
                std::optional<size_t> open) {
  const size_t def_end = source.find('\n', start);
  if (def_end == std::string_view::npos) return {start, source.size()};
  std::string_view def_line = source.substr(start, def_end - start);
  if (!def_line.empty() && def_line.back() == '\r') def_line.remove_suffix(1);
  const size_t indent = indentation(def_line);
  size_t header_end = def_end;
  if (open && *open < def_end) {
    if (auto close = parameter_list_close(source, *open, indent)) {
      const size_t colon = header_colon(source, *close).value_or(*close);
      header_end = source.find('\n', colon);
      if (header_end == std::string_view::npos) {
        return {start, source.size()};
      }
    }
  }
  return {start, body_end(source, header_end + 1, indent)};
}

bool is_ascii_name(std::string_view name) {
  for (char c : name) {
    if (!is_ascii_word(c)) return false;
  }
  return !name.empty();
}

}  // namespace

std::optional<Span> find_python_def_block(std::string_view source,
                                          std::string_view name) {
  if (!is_ascii_name(name)) return std::nullopt;
  auto regex = UnicodeRegex::compile(R"((?m)^([ \t]*)(?:async\s+)?def\s+)" +
                                     escape_regex(name) + R"(\s*\()");
  if (!regex) return std::nullopt;
  auto match = regex->find(source);
  if (!match) return std::nullopt;
  // The pattern starts at a line start and ends at the parameter list.
  return block_from(source, match->start(), match->end() - 1);
}

std::map<std::string, size_t, std::less<>> python_def_lines(
    std::string_view source) {
  std::map<std::string, size_t, std::less<>> lines;
  // A def line ends at the first "(" after its start.
  for (const RegexMatch& match :
       line_start_matches(source, kDefLineRegex.get(), kDefWords, '(')) {
    lines.emplace(std::string(match.group(source, 1)), match.start());
  }
  return lines;
}

namespace {

// The start of the line that holds `offset`.
size_t line_start(std::string_view source, size_t offset) {
  const size_t nl =
      offset == 0 ? std::string_view::npos : source.rfind('\n', offset - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

}  // namespace

std::optional<std::string_view> def_block_at(std::string_view source,
                                             size_t offset) {
  if (offset > source.size()) return std::nullopt;
  const size_t start = line_start(source, offset);
  const size_t open = source.find('(', start);
  const Span block = block_from(
      source, start,
      open == std::string_view::npos ? std::nullopt : std::optional(open));
  return source.substr(block.start, block.end - block.start);
}

PyDefLines::PyDefLines(std::string_view source) {
  for (const RegexMatch& match :
       line_start_matches(source, kDefLineRegex.get(), kDefWords, '(')) {
    first_.emplace(std::string(match.group(source, 1)), match.start());
    starts_.push_back(match.start());
  }
  blocks_ = std::vector<OnceSlot<Span>>(starts_.size());
}

std::optional<Span> PyDefLines::block_at(std::string_view source,
                                         size_t offset) const {
  auto span_of = [source](size_t at) -> std::optional<Span> {
    const std::optional<std::string_view> block = def_block_at(source, at);
    if (!block) return std::nullopt;
    const uint64_t start = block->data() - source.data();
    return Span{start, start + block->size()};
  };
  if (offset > source.size()) return std::nullopt;
  // The block depends only on the line that holds the offset.
  const size_t start = line_start(source, offset);
  auto it = std::lower_bound(starts_.begin(), starts_.end(), start);
  if (it == starts_.end() || *it != start) return span_of(start);
  return blocks_[it - starts_.begin()].get([&] { return *span_of(start); });
}

}  // namespace railvane
