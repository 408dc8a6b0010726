/*
 * Prepares text and numbers for markup: it escapes text for XML, cuts labels to a column count and
 * prints numbers without regard to locale. The text functions walk UTF-8 with decode_utf8 and move
 * on by the length it reports. The number functions all go through one to_chars helper. The append
 * functions add to the caller's string and keep what it already holds, and no state lasts between
 * calls.
 */
#include "renderer/svg_text.h"

#include <charconv>
#include <system_error>

#include <utf8proc.h>

#include "core/text.h"

namespace railvane {

namespace {

bool allowed_in_xml(char32_t c) {
  if (c == 0x09 || c == 0x0A || c == 0x0D) return true;
  if (c < 0x20) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

size_t char_width(char32_t c) {
  int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  // A negative width cast to size_t would turn into a huge column count.
  if (width < 0) return 0;
  // Control characters take no columns.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  return static_cast<size_t>(width);
}

// Formats into a stack buffer and appends only on success. to_chars writes no terminating null, so
// the end pointer bounds the text.
template <class T, class... Format>
void append_chars(std::string& out, T value, Format... format) {
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, format...);
  if (error == std::errc()) out.append(buffer, end);
}

}  // namespace

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

size_t bidi_control_at(std::string_view text, size_t pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  // The controls start with byte D8 (U+061C) or E2 (those from U+200E to U+2069), so other text is
  // turned away without decoding. The caller must keep pos below text.size().
  if (lead != 0xD8 && lead != 0xE2) return 0;
  size_t length = 1;
  const char32_t c = decode_utf8(text, pos, length);
  return is_bidi_control(c) ? length : 0;
}

void append_escaped_xml(std::string& out, std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  size_t pos = 0;
  while (pos < text.size()) {
    // Copy the run of plain printable ASCII in one go.
    size_t run = pos;
    while (run < text.size()) {
      const unsigned char byte = static_cast<unsigned char>(text[run]);
      if (byte < 0x20 || byte >= 0x80 || byte == '&' || byte == '<' ||
          byte == '>' || byte == '"' || byte == '\'') {
        break;
      }
      ++run;
    }
    out.append(text.data() + pos, run - pos);
    pos = run;
    if (pos >= text.size()) break;
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      switch (byte) {
        case '&':
          out.append("&amp;", 5);
          break;
        case '<':
          out.append("&lt;", 4);
          break;
        case '>':
          out.append("&gt;", 4);
          break;
        case '"':
          out.append("&quot;", 6);
          break;
        case '\'':
          out.append("&apos;", 6);
          break;
        default:
          // Only bytes below 0x20 arrive here: tab, line feed and carriage return pass, the rest
          // become U+FFFD.
          if (allowed_in_xml(byte)) {
            out += static_cast<char>(byte);
          } else {
            out.append(kReplacement);
          }
      }
      ++pos;
      continue;
    }
    size_t length = 1;
    const char32_t c = decode_utf8(text, pos, length);
    // A genuine U+FFFD in the text also takes this branch and is replaced by itself.
    if (c == 0xFFFD || !allowed_in_xml(c) || is_bidi_control(c)) {
      out.append(kReplacement);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_xml(out, text);
  return out;
}

size_t display_width(std::string_view text) {
  size_t width = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = 1;
    width += char_width(decode_utf8(text, pos, length));
    pos += length;
  }
  return width;
}

std::string truncate_label(std::string_view text, size_t columns) {
  if (display_width(text) <= columns) return std::string(text);
  size_t width = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = 1;
    const size_t next = char_width(decode_utf8(text, pos, length));
    // The extra 1 keeps a column for the ellipsis: "abcdef" at 4 columns stops before the d, since
    // 3 + 1 + 1 > 4, and gives "abc…".
    if (width + next + 1 > columns) break;
    width += next;
    pos += length;
  }
  std::string out(text.substr(0, pos));
  out += "\xE2\x80\xA6";  // …
  return out;
}

void append_fixed1(std::string& out, float value) {
  append_chars(out, value, std::chars_format::fixed, 1);
}

void append_fixed0(std::string& out, float value) {
  append_chars(out, value, std::chars_format::fixed, 0);
}

// Formatted as a float, 0.1f gives "0.1"; widened to double it would give "0.10000000149011612",
// so the two types need separate overloads.
void append_shortest(std::string& out, float value) {
  append_chars(out, value, std::chars_format::fixed);
}

void append_shortest(std::string& out, double value) {
  append_chars(out, value, std::chars_format::fixed);
}

void append_count(std::string& out, size_t value) {
  append_chars(out, value);
}

void append_count_02(std::string& out, size_t value) {
  // 7 becomes "07", while 12 and 123 stay as they are.
  if (value < 10) out += '0';
  append_chars(out, value);
}

}  // namespace railvane
