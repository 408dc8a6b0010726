/*
 * Turns text into code points and code points into RE2 pattern text, appended to the caller's
 * string so a pattern can be built piece by piece.
 */
#include "analyzers/text/regex_chars.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>

#include "core/text.h"

namespace railvane {

namespace {

constexpr char32_t kMaxChar = 0x10FFFF;

void append_class_char(std::string& re, char32_t c) {
  char buf[16];
  // Needs at most 13 bytes: three to open, eight hex digits, the brace and the terminator.
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  re += buf;
}

}  // namespace

std::u32string decode_code_points(std::string_view text) {
  const std::string valid = to_valid_utf8(text);
  std::u32string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    size_t len = 1;
    out.push_back(decode_utf8(valid, i, len));
    i += len;
  }
  return out;
}

void append_regex_literal(std::string& re, char32_t c) {
  std::string utf8;
  append_utf8(utf8, c);
  re += RE2::QuoteMeta(utf8);
}

void append_regex_class(std::string& re, bool negated,
                        const std::vector<CharRange>& ranges) {
  re += negated ? "[^" : "[";
  for (const CharRange& r : ranges) {
    append_class_char(re, r.lo);
    if (r.hi != r.lo) {
      re += '-';
      // RE2 rejects code points above U+10FFFF, so a larger upper bound is cut to that; the lower
      // is written as given.
      append_class_char(re, std::min(r.hi, kMaxChar));
    }
  }
  re += ']';
}

}  // namespace railvane
