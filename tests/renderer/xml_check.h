/*
 * Checks a document in two passes and returns the first problem as text, so a test can compare the
 * result with an empty string. The first pass validates the encoding and each character; the
 * second goes from tag to tag, checks the text between them and keeps a stack of open element
 * names. The UTF-8 check comes first because the character loop decodes the same bytes.
 */
#pragma once
// A small well-formedness check for the renderer's XML: balanced tags,
// quoted attributes without "<", only known entity references, no
// characters XML forbids, valid UTF-8. Enough to catch an unescaped name.

#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace railvane::testing {

// Empty when `xml` is well-formed, else what is wrong.
inline std::string xml_problem(std::string_view xml) {
  if (!is_valid_utf8(xml)) return "invalid UTF-8";
  for (size_t pos = 0; pos < xml.size();) {
    size_t length = 1;
    const char32_t c = decode_utf8(xml, pos, length);
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD ||
                         (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
    if (!allowed) return "forbidden character at " + std::to_string(pos);
    pos += length;
  }
  // Every ampersand must begin one of the five names, semicolon included, so "a&b" fails and
  // "&amp;lt;" passes. Because substr clamps at the end, a cut-off "&am" simply compares unequal.
  auto check_entities = [](std::string_view text) -> bool {
    for (size_t amp = text.find('&'); amp != std::string_view::npos;
         amp = text.find('&', amp + 1)) {
      std::string_view rest = text.substr(amp);
      bool known = false;
      for (std::string_view entity :
           {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (rest.substr(0, entity.size()) == entity) known = true;
      }
      if (!known) return false;
    }
    return true;
  };
  std::vector<std::string> open;
  size_t pos = 0;
  // The declaration is skipped up front: it ends in "?" rather than "/", so the loop below would
  // push it as an element that is never closed.
  if (xml.substr(0, 5) == "<?xml") {
    pos = xml.find("?>");
    if (pos == std::string_view::npos) return "unterminated declaration";
    pos += 2;
  }
  while (pos < xml.size()) {
    const size_t lt = xml.find('<', pos);
    // With no tag left, npos takes the whole remainder, which is still checked before the loop
    // ends.
    const std::string_view text =
        xml.substr(pos, lt == std::string_view::npos ? xml.npos : lt - pos);
    if (text.find('>') != std::string_view::npos) return "raw > in text";
    if (!check_entities(text)) return "unknown entity in text";
    if (lt == std::string_view::npos) break;
    // Find the tag's end, skipping quoted attribute values.
    size_t end = lt + 1;
    // Holds the quote character that opened the current value, or 0 outside one. In title="it's
    // a>b" neither the apostrophe nor the ">" ends anything.
    char quote = 0;
    for (; end < xml.size(); ++end) {
      const char ch = xml[end];
      if (quote) {
        if (ch == quote)
          quote = 0;
        else if (ch == '<')
          return "< inside an attribute";
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '>') {
        break;
      } else if (ch == '<') {
        return "< inside a tag";
      }
    }
    if (end >= xml.size()) return "unterminated tag";
    std::string_view tag = xml.substr(lt + 1, end - lt - 1);
    if (!check_entities(tag)) return "unknown entity in a tag";
    // A closing tag must name the innermost open element, so <g><text></g> is a mismatch.
    if (!tag.empty() && tag[0] == '/') {
      std::string name(tag.substr(1));
      if (open.empty() || open.back() != name)
        return "mismatched </" + name + ">";
      open.pop_back();
    } else if (!tag.empty() && tag.back() == '/') {
      // self-closing
    } else {
      // Attributes are dropped from the stacked name; without whitespace, npos keeps the whole
      // tag.
      const size_t space = tag.find_first_of(" \t\n");
      open.emplace_back(tag.substr(0, space));
    }
    pos = end + 1;
  }
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  return "";
}

}  // namespace railvane::testing
