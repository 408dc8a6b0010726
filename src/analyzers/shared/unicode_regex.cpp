/*
 * Gives \s, \w and \b their Unicode meaning on top of RE2. Compiling first rewrites the pattern:
 * class escapes become explicit character sets, and a \b at either end is cut off and kept as a
 * flag. A search then takes a candidate match from RE2 and tests those flags itself, by looking at
 * the characters around the candidate's ends. Offsets are bytes into the whole text, even when a
 * search starts partway.
 */
#include "analyzers/shared/unicode_regex.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"

namespace railvane {
namespace {

// Unicode White_Space, as bracket-class contents.
constexpr std::string_view kSpaceClass =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";
// Alphabetic, marks, decimal digits, connector punctuation, join controls.
// Alphabetic is letters, letter numbers and Other_Alphabetic, whose members
// outside the marks are the circled and squared Latin letters listed here.
constexpr std::string_view kWordClass =
    "\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\p{Nl}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}"
    "\\x{1F130}-\\x{1F149}\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}";

// RE2's own \b knows just ASCII word characters, so a \b at either end is left out of the pattern
// and held as a flag.
struct Translation {
  std::string pattern;
  bool leading_boundary = false;
  bool trailing_boundary = false;
};

// Length of the leading "(?flags)" groups, which a leading \b may follow.
size_t leading_flags_end(std::string_view p) {
  size_t i = 0;
  while (i + 2 < p.size() && p[i] == '(' && p[i + 1] == '?') {
    size_t j = i + 2;
    while (j < p.size() && (std::isalpha(static_cast<unsigned char>(p[j])) ||
                            p[j] == '-')) {
      ++j;
    }
    // A group counts when it closes right after at least one flag: "(?i)\bx" gives 4, while "(?:"
    // and "(?)" stay ordinary pattern text.
    if (j >= p.size() || p[j] != ')' || j == i + 2) break;
    i = j + 1;
  }
  return i;
}

// Copies the pattern left to right, replacing escapes on the way: "(?i)\bid\b" becomes "(?i)id"
// with both flags set. Syntax errors not caught here are left for RE2 to report.
Result<Translation, std::string> translate(std::string_view p) {
  Translation t;
  const size_t flags_end = leading_flags_end(p);
  t.pattern.append(p.substr(0, flags_end));
  size_t i = flags_end;
  if (p.substr(i, 2) == "\\b") {
    t.leading_boundary = true;
    i += 2;
  }
  bool in_class = false;
  size_t class_start = 0;  // where the class's items begin
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) return unexpected(std::string("trailing backslash"));
      const char e = p[i + 1];
      if (e == 's' || e == 'w') {
        std::string_view items = e == 's' ? kSpaceClass : kWordClass;
        // Bare items are spliced in, so that "[\s,]" stays one class.
        if (in_class) {
          t.pattern.append(items);
        } else {
          t.pattern += '[';
          t.pattern.append(items);
          t.pattern += ']';
        }
      } else if (e == 'S' || e == 'W') {
        // "^" negates a whole class, so a negated set cannot be spliced in as items.
        if (in_class) {
          return unexpected(std::string("\\S and \\W are not supported inside a class"));
        }
        t.pattern += "[^";
        t.pattern.append(e == 'S' ? kSpaceClass : kWordClass);
        t.pattern += ']';
      } else if (e == 'b' && !in_class) {
        // Boundaries are tested at the two ends of a finished match; one in the middle would have
        // no known position to test.
        if (i + 2 != p.size()) {
          return unexpected(std::string("\\b is supported only at the start or the end"));
        }
        t.trailing_boundary = true;
      } else if (e == 'B' && !in_class) {
        return unexpected(std::string("\\B is not supported"));
      } else {
        // Both bytes go over together, so an escaped "[" or "]" does not open or close a class in
        // this scan.
        t.pattern += c;
        t.pattern += e;
      }
      i += 2;
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
        // POSIX class such as [:alpha:], copied whole.
        size_t close = p.find(":]", i + 2);
        if (close == std::string_view::npos) {
          return unexpected(std::string("unterminated POSIX class"));
        }
        t.pattern.append(p.substr(i, close + 2 - i));
        i = close + 2;
        continue;
      }
      if (c == ']' && i > class_start) in_class = false;
      t.pattern += c;
      ++i;
      continue;
    }
    if (c == '[') {
      in_class = true;
      t.pattern += c;
      ++i;
      if (i < p.size() && p[i] == '^') {
        t.pattern += '^';
        ++i;
      }
      class_start = i;  // a "]" right here is a literal
      continue;
    }
    t.pattern += c;
    ++i;
  }
  return t;
}

// `any` tells the start of the text from a real U+0000, since both return 0. For "é" (C3 A9) and
// pos 2, start steps back from 1 to 0, and the two bytes decoded there end exactly at pos.
char32_t char_before(std::string_view text, size_t pos, bool& any) {
  any = pos > 0;
  if (!any) return 0;
  size_t start = pos - 1;
  while (start > 0 && pos - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  size_t len = 0;
  char32_t c = decode_utf8(text, start, len);
  if (start + len != pos) {
    // Not a well-formed character ending at pos: the last byte stands alone.
    return decode_utf8(text, pos - 1, len);
  }
  return c;
}

bool word_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  size_t len = 0;
  return is_unicode_word_char(decode_utf8(text, pos, len));
}

bool word_before(std::string_view text, size_t pos) {
  bool any = false;
  char32_t c = char_before(text, pos, any);
  return any && is_unicode_word_char(c);
}

// True when exactly one side is a word character. Both ends of the text count as non-word, so an
// empty text has no boundary.
bool at_boundary(std::string_view text, size_t pos) {
  return word_before(text, pos) != word_at(text, pos);
}

// Moves at least one byte, and past the end of the text once there, which is what ends the search
// loops.
size_t next_char(std::string_view text, size_t pos) {
  if (pos >= text.size()) return pos + 1;
  size_t len = 0;
  decode_utf8(text, pos, len);
  return pos + (len == 0 ? 1 : len);
}

}  // namespace

// Must accept the same characters as kWordClass, or \b would disagree with \w. The ranges tested
// by hand are those the categories below do not cover.
bool is_unicode_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_';
  }
  if (c == 0x200C || c == 0x200D || (c >= 0x24B6 && c <= 0x24E9) ||
      (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) ||
      (c >= 0x1F170 && c <= 0x1F189)) {
    return true;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_PC:
      return true;
    default:
      return false;
  }
}

Result<UnicodeRegex, std::string> UnicodeRegex::compile(std::string_view pattern) {
  auto translated = translate(pattern);
  if (!translated) return unexpected(std::move(translated).error());
  RE2::Options options;
  options.set_log_errors(false);
  // 64 << 20 is 67,108,864 bytes; a pattern that needs more to compile fails the ok() check.
  options.set_max_mem(int64_t{64} << 20);
  auto re = std::make_shared<const re2::RE2>(translated->pattern, options);
  if (!re->ok()) return unexpected(re->error());
  UnicodeRegex out;
  out.re_ = std::move(re);
  out.leading_boundary_ = translated->leading_boundary;
  out.trailing_boundary_ = translated->trailing_boundary;
  return out;
}

size_t UnicodeRegex::group_count() const {
  return static_cast<size_t>(re_->NumberOfCapturingGroups());
}

namespace {

// RE2 gets the whole text and a start offset, not a substring, so "^" still means the start of the
// text.
bool run(const re2::RE2& re, std::string_view text, size_t from,
         re2::RE2::Anchor anchor, RegexMatch& out) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> pieces(static_cast<size_t>(n));
  if (!re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(),
                anchor, pieces.data(), n)) {
    return false;
  }
  out.groups.assign(static_cast<size_t>(n), RegexGroup{});
  for (int g = 0; g < n; ++g) {
    const auto& piece = pieces[static_cast<size_t>(g)];
    // A null piece is a group that took no part and keeps its default: "(a)|(b)" on "b" fills
    // groups 0 and 2.
    if (piece.data() == nullptr) continue;
    const size_t start = static_cast<size_t>(piece.data() - text.data());
    out.groups[static_cast<size_t>(g)] = {start, start + piece.size(), true};
  }
  return true;
}

}  // namespace

std::optional<RegexMatch> UnicodeRegex::find(std::string_view text, size_t from) const {
  size_t pos = from;
  RegexMatch m;
  while (pos <= text.size()) {
    if (!run(*re_, text, pos, re2::RE2::UNANCHORED, m)) return std::nullopt;
    const bool ok = (!leading_boundary_ || at_boundary(text, m.start())) &&
                    (!trailing_boundary_ || at_boundary(text, m.end()));
    if (ok) return m;
    // Resumes one character after the rejected start, not at its end, so overlapping candidates
    // are still tried. "\bcat" in "concat cat" rejects 3, goes on from 4 and accepts 7.
    pos = next_char(text, m.start());
  }
  return std::nullopt;
}

std::vector<RegexMatch> UnicodeRegex::find_all(std::string_view text) const {
  std::vector<RegexMatch> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    auto m = find(text, pos);
    if (!m) break;
    // An empty match must still advance, or the loop would find it forever: "a*" on "ba" gives
    // [0,0), [1,2) and [2,2). Computed before m is moved from.
    pos = m->end() > m->start() ? m->end() : next_char(text, m->end());
    out.push_back(std::move(*m));
  }
  return out;
}

// There is one possible start, so a failed boundary ends the attempt with no retry.
std::optional<RegexMatch> UnicodeRegex::match_prefix(std::string_view text) const {
  RegexMatch m;
  if (!run(*re_, text, 0, re2::RE2::ANCHOR_START, m)) return std::nullopt;
  if (leading_boundary_ && !at_boundary(text, 0)) return std::nullopt;
  if (trailing_boundary_ && !at_boundary(text, m.end())) return std::nullopt;
  return m;
}

// Compiles at the first call; threads arriving meanwhile wait for it. A pattern that does not
// compile aborts the process, so callers get no error to handle.
const UnicodeRegex& FixedRegex::get() const {
  std::call_once(once_, [this] {
    auto compiled = UnicodeRegex::compile(pattern_);
    if (!compiled) {
      std::fprintf(stderr, "railvane: %s: %s\n", name_, compiled.error().c_str());
      std::abort();
    }
    regex_ = std::make_unique<UnicodeRegex>(std::move(*compiled));
  });
  return *regex_;
}

// The escapes QuoteMeta writes pass through translate() unchanged, so the result can be built into
// a pattern: "a.b" becomes "a\.b".
std::string escape_regex(std::string_view text) {
  return re2::RE2::QuoteMeta(re2::StringPiece(text.data(), text.size()));
}

}  // namespace railvane
