#pragma once
// UTF-8 and Unicode text helpers shared by every module. All of them work on
// bytes that may be invalid UTF-8 and never depend on the C locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace railvane {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values
// past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// True when every byte is below 0x80.
bool is_ascii_text(std::string_view text);

// ASCII classes of one byte, as the C locale has them but without it; the
// text scans call them per byte, so they are inline.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool is_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}
// The first character of an ASCII name: a letter or "_".
constexpr bool is_ascii_name_start(char c) {
  return is_ascii_word(c) && !(c >= '0' && c <= '9');
}
constexpr bool is_ascii_punct(char c) {
  return c > ' ' && c < 0x7F && !is_ascii_word(c);
}

// Offset of the first `word` in `text` at or after `from`, as
// std::string_view::find gives it (an empty word is found at `from`). The
// search stops only at `word`'s byte at
// `key` (pass a byte that is rare in the text), and rejects a place at its
// first differing byte, so a common first letter costs little.
size_t find_word(std::string_view text, std::string_view word, size_t from,
                 size_t key = 0);

// The place in `word` of its byte least common in source code, the key
// where a find_word for it stops least often: the "x" of "express" rather
// than its "e".
size_t rare_byte(std::string_view word);

// Copies `text`, replacing each maximal ill-formed subsequence with U+FFFD
// (the Unicode "substitution of maximal subparts" practice).
std::string to_valid_utf8(std::string_view text);

// Decodes one scalar value at `pos`. On success returns it and sets `len` to
// its byte length; on an ill-formed sequence returns U+FFFD and sets `len` to
// the length of the maximal ill-formed subpart (at least 1).
char32_t decode_utf8(std::string_view text, size_t pos, size_t& len);

// Appends the UTF-8 form of `c` (which must be a scalar value).
void append_utf8(std::string& out, char32_t c);

// Number of scalar values; each ill-formed subpart counts as one.
size_t count_chars(std::string_view text);

// Byte length of the longest prefix holding at most `max_chars` scalar
// values; never cuts inside a well-formed character.
size_t prefix_bytes_for_chars(std::string_view text, size_t max_chars);

// The Unicode White_Space property.
// `text` (valid UTF-8) when it holds at most `max_chars` scalar values;
// otherwise its start and end around "…", `max_chars` values in all.
std::string cut_middle(std::string_view text, size_t max_chars);

bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The offset of the first character at or after `offset` that is not
// White_Space; the text's size when there is none.
size_t skip_white_space(std::string_view text, size_t offset);

// The maximal runs of characters that are not White_Space, in order.
std::vector<std::string_view> split_white_space(std::string_view text);

// ASCII-only case mapping; other bytes are left alone.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace railvane
