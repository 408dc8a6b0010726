// A linear scan that follows TOML's strings, comments, headers and brackets
// just far enough to bound the nesting depth of the tree the reader builds.

#include "core/config/nesting_guard.h"

#include <vector>

namespace railvane::detail {

namespace {

enum class State { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral };

size_t run_length(std::string_view text, size_t at, char c) {
  size_t end = at;
  while (end < text.size() && text[end] == c) ++end;
  return end - at;
}

}  // namespace

std::optional<NestingPlace> find_excess_nesting(std::string_view text,
                                                size_t limit) {
  struct Frame {
    size_t base;        // depth of the bracket's content
    size_t outer_dots;  // dots of the enclosing level, restored on close
  };
  std::vector<Frame> frames;
  State state = State::Normal;
  bool escaped = false;  // the previous byte was a backslash in a basic string
  bool in_header = false;   // between "[" and "]" of a table header
  bool line_start = true;   // only blanks so far on this top-level line
  size_t header_depth = 0;  // segments of the current table header
  size_t header = 0;        // segments of the header being read
  size_t dots = 0;          // dots of the key (or value) being read
  NestingPlace place{1, 0};

  auto depth = [&] {
    return (frames.empty() ? header_depth : frames.back().base) + dots;
  };

  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++place.column;
    if (c == '\n') {
      escaped = false;
      if (state == State::Comment || state == State::Basic ||
          state == State::Literal) {
        state = State::Normal;  // a single-line string cut here is the reader's
                                // error
      }
      if (state == State::Normal && frames.empty()) {
        dots = 0;
        line_start = true;
        in_header = false;
      }
      ++place.line;
      place.column = 0;
      continue;
    }
    switch (state) {
      case State::Comment:
        continue;
      case State::Basic:
      case State::MultiBasic:
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          if (state == State::Basic) {
            state = State::Normal;
          } else if (size_t run = run_length(text, i, '"'); run >= 3) {
            // Up to two quotes before the closing three belong to the text.
            i += run - 1;
            place.column += static_cast<uint32_t>(run - 1);
            state = State::Normal;
          }
        }
        continue;
      case State::Literal:
        if (c == '\'') state = State::Normal;
        continue;
      case State::MultiLiteral:
        if (c == '\'') {
          if (size_t run = run_length(text, i, '\''); run >= 3) {
            i += run - 1;
            place.column += static_cast<uint32_t>(run - 1);
            state = State::Normal;
          }
        }
        continue;
      case State::Normal:
        break;
    }

    switch (c) {
      case ' ':
      case '\t':
      case '\r':
        continue;
      case '#':
        state = State::Comment;
        continue;
      case '"':
      case '\'':
        if (run_length(text, i, c) >= 3) {
          i += 2;
          place.column += 2;
          state = c == '"' ? State::MultiBasic : State::MultiLiteral;
        } else {
          state = c == '"' ? State::Basic : State::Literal;
        }
        break;
      case '[':
        if (in_header || (frames.empty() && line_start)) {
          in_header = true;
          if (++header > limit) return place;
          break;
        }
        [[fallthrough]];
      case '{':
        frames.push_back(Frame{depth() + 1, dots});
        dots = 0;
        if (depth() > limit) return place;
        break;
      case ']':
        if (in_header) {
          in_header = false;
          header_depth = header;
          header = 0;
          dots = 0;
          break;
        }
        [[fallthrough]];
      case '}':
        if (!frames.empty()) {
          dots = frames.back().outer_dots;
          frames.pop_back();
        }
        break;
      case '.':
        if (in_header) {
          if (++header > limit) return place;
        } else if (++dots; depth() > limit) {
          return place;
        }
        break;
      case ',':
        dots = 0;
        break;
      default:
        break;
    }
    line_start = false;
  }
  return std::nullopt;
}

}  // namespace railvane::detail
