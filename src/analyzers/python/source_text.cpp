/*
 * Turns the raw bytes of a Python source into UTF-8 text with normalised line ends, or gives none
 * when they cannot be read. The coding declaration is looked for first, in the undecoded bytes,
 * because it decides whether they are mapped one by one or must already be UTF-8. Line ends are
 * changed last, in place, on whichever text results.
 */
#include "analyzers/python/source_text.h"

#include <cstdint>

#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane {

namespace {

// PEP 263: a comment on one of the first two lines naming the coding.
const FixedRegex kCodingRegex("valid Python coding regex",
                              R"(^[ \t\f]*#.*?coding[:=][ \t]*([-\w.]+))",
                              PatternFamily::Python);

// The code points of cp1252's bytes 0x80-0x9F; the five it leaves undefined
// are read as latin-1 does.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes at most three bytes, so `cp` must stay below 0x10000; the largest value passed here is
// 0x2122.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string decode_single_byte(std::string_view bytes, bool cp1252) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    uint32_t cp = b;
    // For example, byte 0x93 takes entry 19, 0x201C, and is written as E2 80 9C; without `cp1252`
    // it stays 0x93 and becomes C2 93.
    if (cp1252 && b >= 0x80 && b < 0xA0) cp = kCp1252High[b - 0x80];
    append_utf8(out, cp);
  }
  return out;
}

void lone_carriage_returns_to_line_feeds(std::string& text) {
  for (size_t i = text.find('\r'); i != std::string::npos;
       i = text.find('\r', i + 1)) {
    // A final carriage return changes too, and "\r\r\n" becomes "\n\r\n".
    if (i + 1 >= text.size() || text[i + 1] != '\n') text[i] = '\n';
  }
}

}  // namespace

std::optional<std::string> declared_python_coding(std::string_view bytes) {
  // Only the first two lines count; either may end in CR, LF or CR LF.
  size_t start = 0;
  for (int line = 0; line < 2 && start < bytes.size(); ++line) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view text = bytes.substr(start, end - start);
    // A line that is not UTF-8 is passed over, but the next one is still tried.
    if (is_valid_utf8(text)) {
      if (auto m = kCodingRegex->find(text)) {
        std::string name(m->group(text, 1));
        for (char& c : name) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return name;
      }
    }
    start = end;
    // Both tests run in this order so that CR LF counts as one line end, not two.
    if (start < bytes.size() && bytes[start] == '\r') ++start;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return std::nullopt;
}

std::optional<std::string> python_source_text(std::string bytes) {
  std::string text;
  const std::optional<std::string> coding = declared_python_coding(bytes);
  static constexpr std::string_view kLatin1[] = {
      "latin-1",   "latin1",     "latin_1", "iso-8859-1",
      "iso8859-1", "iso_8859_1", "l1",      "iso-latin-1"};
  static constexpr std::string_view kCp1252[] = {"cp1252", "windows-1252",
                                                 "windows_1252"};
  bool latin1 = false, cp1252 = false;
  if (coding) {
    for (std::string_view n : kLatin1) latin1 = latin1 || *coding == n;
    for (std::string_view n : kCp1252) cp1252 = cp1252 || *coding == n;
  }
  // A declared single-byte coding wins even when the bytes are valid UTF-8; any other declared
  // name is ignored and the UTF-8 check decides.
  if (latin1 || cp1252) {
    text = decode_single_byte(bytes, cp1252);
  } else if (is_valid_utf8(bytes)) {
    text = std::move(bytes);
  } else {
    return std::nullopt;
  }
  lone_carriage_returns_to_line_feeds(text);
  return text;
}

}  // namespace railvane
