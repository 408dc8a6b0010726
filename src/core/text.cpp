/*
 * Scans, counts, trims, cuts and repairs UTF-8 one character at a time. decode_utf8 is the base:
 * it reports a length of at least 1 even for broken bytes, so the loops built on it keep moving
 * forward. Counting and cutting step through the text with that same decoder, which is why a count
 * from one can serve as a limit for the other. Several loops handle ASCII bytes before calling the
 * decoder, to save the call. No state is kept between calls, and the views that trimming and
 * splitting return point into the caller's text, which must outlive them.
 */
#include "core/text.h"

#include <algorithm>
#include <cstring>

namespace railvane {
namespace {

// A plain char may be signed, and a byte such as 0xE2 would then compare as negative; the range
// checks need 0 to 255.
unsigned char byte_at(std::string_view text, size_t i) {
  return static_cast<unsigned char>(text[i]);
}

}  // namespace

// `pos` must be below the text's size, since the lead byte is read unchecked. The lead byte gives
// the number of continuation bytes and the top bits, and each continuation adds six more: E2 82 AC
// gives 0x2, then 0x82, then 0x20AC.
char32_t decode_utf8(std::string_view text, size_t pos, size_t& len) {
  const size_t n = text.size();
  const unsigned char b0 = byte_at(text, pos);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they fall
  // through to the error branch, as does a stray continuation byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // The narrowed second byte shuts out overlong forms after E0 and F0, surrogates after ED, and
    // values past U+10FFFF after F4.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    len = 1;
    return 0xFFFD;
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= n) break;
    const unsigned char b = byte_at(text, pos + i);
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The byte that failed is not consumed, as it may start the next character: for E2 82 41 the
  // length is 2, and the "A" is decoded by the next call.
  if (i <= need) {
    len = i;  // the maximal subpart: lead byte plus the valid continuations
    return 0xFFFD;
  }
  len = need + 1;
  return cp;
}

// Eight bytes at a time: most texts are long and all ASCII.
bool is_ascii_text(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word = 0;
    // memcpy reads at any alignment. The mask tests the top bit of each byte, so the byte order of
    // the machine does not matter.
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080u) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// memchr looks for word[key] only where a whole word can still fit around it. For "express" in "an
// express" with key 1, `last` is 3, so places 1 to 4 are searched; the "x" at 4 gives start 3, and
// the word is compared from there.
size_t find_word(std::string_view text, std::string_view word, size_t from,
                 size_t key) {
  if (from > text.size()) return std::string_view::npos;
  if (word.empty()) return from;  // as std::string_view::find
  // Also keeps the subtraction for `last` from wrapping when the word is longer than the text.
  if (key >= word.size() || text.size() - from < word.size())
    return std::string_view::npos;
  const char* data = text.data();
  const size_t last = text.size() - word.size();  // last possible start
  for (size_t at = from + key; at <= last + key;) {
    const void* hit = std::memchr(data + at, word[key], last + key + 1 - at);
    if (hit == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(hit) - data);
    const size_t start = at - key;
    size_t i = 0;
    while (i < word.size() && data[start + i] == word[i]) ++i;
    if (i == word.size()) return start;
    ++at;
  }
  return std::string_view::npos;
}

// A byte's commonness is its distance from the end of the list, and 0 when it is not listed. In
// "express" the "e" scores 36, "x" 4 and "p" 26, so the result is 1. On a tie the earlier place
// stays, and an empty word gives 0.
size_t rare_byte(std::string_view word) {
  // The bytes of source text (counted on JavaScript), most common first,
  // down to about four in a thousand; any other is rarer.
  constexpr std::string_view kCommon = "etrnosailcpud.hf()=,mg\";{}/*yb:vxk'w";
  size_t key = 0;
  size_t best = std::string_view::npos;
  for (size_t i = 0; i < word.size(); ++i) {
    const size_t found = kCommon.find(word[i]);
    const size_t commonness =
        found == std::string_view::npos ? 0 : kCommon.size() - found;
    if (best == std::string_view::npos || commonness < best) {
      best = commonness;
      key = i;
    }
  }
  return key;
}

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII eight bytes at a time: sources are mostly ASCII.
    if (pos + 8 <= text.size()) {
      uint64_t word = 0;
      std::memcpy(&word, text.data() + pos, 8);
      if ((word & 0x8080808080808080u) == 0) {
        pos += 8;
        continue;
      }
    }
    if (byte_at(text, pos) < 0x80) {
      ++pos;
      continue;
    }
    size_t len;
    // U+FFFD may also be a character properly written in the text, so the three bytes are
    // compared. The length alone would not do: a cut-off four-byte sequence such as F0 9F 98 also
    // has length 3.
    if (decode_utf8(text, pos, len) == 0xFFFD &&
        !(len == 3 && text.substr(pos, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
    pos += len;
  }
  return true;
}

// The lead byte takes the bits left over after six for each continuation byte: U+2028 becomes E2
// 80 A8.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // Only a first guess: a single broken byte grows to three, so the string may still have to grow.
  out.reserve(text.size() + 8);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len;
    const char32_t c = decode_utf8(text, pos, len);
    // A genuine U+FFFD comes this way too and is written back as the same three bytes.
    if (c == 0xFFFD) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

size_t count_chars(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (byte_at(text, pos) < 0x80) {
      ++pos;
    } else {
      size_t len;
      decode_utf8(text, pos, len);
      pos += len;
    }
    ++count;
  }
  return count;
}

size_t prefix_bytes_for_chars(std::string_view text, size_t max_chars) {
  size_t pos = 0;
  for (size_t count = 0; count < max_chars && pos < text.size(); ++count) {
    size_t len = 1;
    if (byte_at(text, pos) >= 0x80) decode_utf8(text, pos, len);
    pos += len;
  }
  return pos;
}

// U+FFFD is not in the set, so broken bytes end a trim or a skip and count as part of a word in
// split_white_space.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  // ASCII bytes are whole characters: only the others need decoding.
  size_t begin = 0;
  while (begin < text.size()) {
    const unsigned char b = byte_at(text, begin);
    if (b < 0x80) {
      if (!is_ascii_space(static_cast<char>(b))) break;
      ++begin;
      continue;
    }
    size_t len;
    const char32_t c = decode_utf8(text, begin, len);
    if (!is_white_space(c)) break;
    begin += len;
  }
  // Walk back from the end one character at a time. A character that starts
  // with a lead byte decodes the same from there as in a forward scan (a
  // broken sequence before it cannot swallow a lead byte), so the last
  // character is the one starting at the nearest non-continuation byte.
  size_t end = text.size();
  while (end > begin) {
    const unsigned char b = byte_at(text, end - 1);
    if (b < 0x80) {
      if (!is_ascii_space(static_cast<char>(b))) break;
      --end;
      continue;
    }
    size_t start = end - 1;
    // Stops at `begin` so as not to re-read what the front scan dropped, and after four bytes, the
    // longest a character can be.
    while (start > begin && end - start < 4 &&
           (byte_at(text, start) & 0xC0) == 0x80) {
      --start;
    }
    size_t len;
    const char32_t c = decode_utf8(text, start, len);
    // The decoded character must end exactly at `end`. In C2 A0 80 the walk back reaches C2, whose
    // no-break space ends one byte early, so the stray 80 stays and trimming stops.
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

size_t skip_white_space(std::string_view text, size_t offset) {
  while (offset < text.size()) {
    const unsigned char b = byte_at(text, offset);
    if (b < 0x80) {
      if (!is_ascii_space(static_cast<char>(b))) break;
      ++offset;
      continue;
    }
    size_t len;
    const char32_t c = decode_utf8(text, offset, len);
    if (!is_white_space(c)) break;
    offset += len;
  }
  // An `offset` already past the end is brought back to the size.
  return std::min(offset, text.size());
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    i = skip_white_space(text, i);
    if (i >= text.size()) break;
    const size_t start = i;
    // The byte at `start` is known not to be white space, so each run holds at least one
    // character.
    while (i < text.size()) {
      size_t len;
      if (is_white_space(decode_utf8(text, i, len))) break;
      i += len;
    }
    out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The ellipsis counts as one of the `max_chars`. Ten characters cut to 6 keep the first 2 and the
// last 3; when the rest is odd, the tail gets the extra one. With a limit of 1 only the ellipsis
// is left.
std::string cut_middle(std::string_view text, size_t max_chars) {
  const size_t chars = count_chars(text);
  if (chars <= max_chars) return std::string(text);
  if (max_chars == 0) return {};
  const size_t head = (max_chars - 1) / 2;
  const size_t tail = max_chars - 1 - head;
  std::string out(text.substr(0, prefix_bytes_for_chars(text, head)));
  out += "\u2026";
  const size_t tail_start = prefix_bytes_for_chars(text, chars - tail);
  out += text.substr(tail_start);
  return out;
}

}  // namespace railvane
