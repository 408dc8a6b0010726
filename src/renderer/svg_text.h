#pragma once
// Text and number forms shared by the SVG document and the HTML page.

#include <cstddef>
#include <string>
#include <string_view>

namespace railvane {

// The characters that reorder the text around them when drawn (the
// bidirectional marks, embeddings, overrides and isolates): a route path
// holding U+202E reads backwards from there on. Drawn text shows U+FFFD in
// their place.
bool is_bidi_control(char32_t c);
// The byte length of the UTF-8 form of such a character at `pos`, or 0.
size_t bidi_control_at(std::string_view text, size_t pos);

// Escapes the five XML specials and turns every character XML 1.0 forbids
// (and every ill-formed UTF-8 sequence) into U+FFFD, so that any text from
// the analysed code keeps the document well-formed; bidirectional controls
// become U+FFFD too. Fit for element text and attribute values alike.
std::string escape_xml(std::string_view text);
void append_escaped_xml(std::string& out, std::string_view text);

// `text` unchanged when its display width is at most `columns`; otherwise
// its longest prefix that leaves room for a trailing "…", with the "…".
// Cuts only between characters (ill-formed bytes count as U+FFFD).
std::string truncate_label(std::string_view text, size_t columns);

// Display width as a terminal measures it (control characters count 0).
size_t display_width(std::string_view text);

// Number forms of the SVG: one decimal, a whole number, and the shortest
// text that reads back as the same value (no exponent).
void append_fixed1(std::string& out, float value);
void append_fixed0(std::string& out, float value);
void append_shortest(std::string& out, float value);
void append_shortest(std::string& out, double value);
void append_count(std::string& out, size_t value);
void append_count_02(std::string& out, size_t value);

}  // namespace railvane
