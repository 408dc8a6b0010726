#include "analyzers/text/unicode_regex.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exit_memory.h"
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

// Their members below U+0080: on ASCII text a pattern written out with
// these matches exactly what one written out with the full classes does.
constexpr std::string_view kAsciiSpaceClass = "\\t-\\r ";
constexpr std::string_view kAsciiWordClass = "0-9A-Za-z_";

struct Translation {
  std::string pattern;
  bool leading_boundary = false;
  bool trailing_boundary = false;
  // No written-out class inside brackets is followed by a "-" that makes
  // its last member the start of a range: only then do the ASCII and the
  // Unicode forms agree on ASCII text.
  bool ascii_exact = true;
};

// Length of the leading "(?flags)" groups, which a leading \b may follow.
size_t leading_flags_end(std::string_view p) {
  size_t i = 0;
  while (i + 2 < p.size() && p[i] == '(' && p[i + 1] == '?') {
    size_t j = i + 2;
    while (j < p.size() &&
           (std::isalpha(static_cast<unsigned char>(p[j])) || p[j] == '-')) {
      ++j;
    }
    if (j >= p.size() || p[j] != ')' || j == i + 2) break;
    i = j + 1;
  }
  return i;
}

// `ascii`: \s and \w as their ASCII members only.
Result<Translation, std::string> translate(std::string_view p, bool ascii) {
  const std::string_view space = ascii ? kAsciiSpaceClass : kSpaceClass;
  const std::string_view word = ascii ? kAsciiWordClass : kWordClass;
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
      if (i + 1 >= p.size())
        return unexpected(std::string("trailing backslash"));
      const char e = p[i + 1];
      if (e == 's' || e == 'w') {
        std::string_view items = e == 's' ? space : word;
        if (in_class) {
          if (p.substr(i + 2, 1) == "-" && p.substr(i + 3, 1) != "]") {
            t.ascii_exact = false;
          }
          t.pattern.append(items);
        } else {
          t.pattern += '[';
          t.pattern.append(items);
          t.pattern += ']';
        }
      } else if (e == 'S' || e == 'W') {
        if (in_class) {
          return unexpected(
              std::string("\\S and \\W are not supported inside a class"));
        }
        t.pattern += "[^";
        t.pattern.append(e == 'S' ? space : word);
        t.pattern += ']';
      } else if (e == 'b' && !in_class) {
        if (i + 2 != p.size()) {
          return unexpected(
              std::string("\\b is supported only at the start or the end"));
        }
        t.trailing_boundary = true;
      } else if (e == 'B' && !in_class) {
        return unexpected(std::string("\\B is not supported"));
      } else {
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

// What the first character of every match of a pattern piece is known to be:
// always a word character; a word character unless the match is empty; the
// first character of one bracket class of ASCII members, some of them word
// characters and some not (its text at [class_start, class_end)); or
// anything.
struct First {
  enum Kind { Word, WordOrEmpty, MixedClass, Other } kind = Other;
  size_t class_start = 0;
  size_t class_end = 0;
};

// Index just past the bracket class that opens at `i`, or npos.
size_t skip_class(std::string_view p, size_t i) {
  size_t j = i + 1;
  if (j < p.size() && p[j] == '^') ++j;
  if (j < p.size() && p[j] == ']') ++j;  // a literal "]" first
  while (j < p.size()) {
    if (p[j] == '\\') {
      j += 2;
    } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      size_t close = p.find(":]", j + 2);
      if (close == std::string_view::npos) return close;
      j = close + 2;
    } else if (p[j] == ']') {
      return j + 1;
    } else {
      ++j;
    }
  }
  return std::string_view::npos;
}

// Index just past the group that opens at `i`, or npos.
size_t skip_group(std::string_view p, size_t i) {
  size_t depth = 0;
  for (size_t j = i; j < p.size();) {
    if (p[j] == '\\') {
      j += 2;
    } else if (p[j] == '[') {
      j = skip_class(p, j);
      if (j == std::string_view::npos) return j;
    } else {
      if (p[j] == '(') ++depth;
      if (p[j] == ')' && --depth == 0) return j + 1;
      ++j;
    }
  }
  return std::string_view::npos;
}

// The top-level alternatives of p[begin, end).
std::vector<std::pair<size_t, size_t>> alternatives(std::string_view p,
                                                    size_t begin, size_t end) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t start = begin;
  for (size_t j = begin; j < end;) {
    if (p[j] == '\\') {
      j += 2;
    } else if (p[j] == '[') {
      j = std::min(skip_class(p, j), end);
    } else if (p[j] == '(') {
      j = std::min(skip_group(p, j), end);
    } else if (p[j] == '|') {
      out.emplace_back(start, j);
      start = ++j;
    } else {
      ++j;
    }
  }
  out.emplace_back(start, end);
  return out;
}

// The members of a plain bracket class p[i, close), split into the texts of
// its word and non-word members (each usable inside a new class). False for
// a negated class or one with members this cannot sort (escapes other than
// an escaped punctuation character, ranges across the two kinds, non-ASCII).
bool split_class(std::string_view p, size_t i, size_t close, std::string& word,
                 std::string& non_word) {
  size_t j = i + 1;
  const size_t last = close - 1;  // the "]"
  if (j >= last || p[j] == '^') return false;
  while (j < last) {
    char c = p[j];
    size_t len = 1;
    if (c == '\\') {
      if (j + 1 >= last || !is_ascii_punct(p[j + 1])) return false;
      c = p[j + 1];
      len = 2;
      if (j + 3 < last && p[j + 2] == '-') return false;  // a range from it
    } else if (!is_ascii_word(c) && !is_ascii_punct(c)) {
      return false;
    }
    if (len == 1 && j + 2 < last && p[j + 1] == '-') {
      const char a = c, b = p[j + 2];
      if (b == '\\' || a > b) return false;
      const bool words = (a >= '0' && b <= '9') ||
                         (a >= 'A' && b <= 'Z' && a <= 'Z') ||
                         (a >= 'a' && b <= 'z' && a <= 'z');
      bool any_word = false;
      for (char x = a;; ++x) {
        any_word = any_word || is_ascii_word(x);
        if (x == b) break;
      }
      if (!words && any_word) return false;
      std::string& out = words ? word : non_word;
      if (words) {
        out.append(p.substr(j, 3));
      } else {
        out.append({'\\', a, '-', '\\', b});
      }
      j += 3;
      continue;
    }
    if (is_ascii_word(c)) {
      word += c;
    } else {
      non_word += '\\';
      non_word += c;
    }
    j += len;
  }
  return true;
}

First first_of_alternatives(std::string_view p, size_t begin, size_t end);

First first_of_class(std::string_view p, size_t i, size_t close) {
  std::string word, non_word;
  if (!split_class(p, i, close, word, non_word) || word.empty()) return {};
  if (non_word.empty()) return {First::Word};
  return {First::MixedClass, i, close};
}

// One item of a sequence at `i`: what it starts with and the index past it.
First first_of_item(std::string_view p, size_t i, size_t end, size_t& next) {
  const char c = p[i];
  if (c == '(') {
    next = skip_group(p, i);
    if (next == std::string_view::npos || next > end) return {};
    size_t content = i + 1;
    if (p.substr(i, 3) == "(?:") {
      content = i + 3;
    } else if (p.substr(i, 4) == "(?P<" || p.substr(i, 3) == "(?<") {
      content = p.find('>', i);
      if (content == std::string_view::npos || content >= next) return {};
      ++content;
    } else if (p.substr(i, 2) == "(?") {
      return {};  // flags change what the group matches
    }
    return first_of_alternatives(p, content, next - 1);
  }
  if (c == '[') {
    next = skip_class(p, i);
    if (next == std::string_view::npos || next > end) return {};
    return first_of_class(p, i, next);
  }
  if (c == '\\') {
    next = i + 2;
    return i + 1 < end && p[i + 1] == 'w' ? First{First::Word} : First{};
  }
  next = i + 1;
  return is_ascii_word(c) ? First{First::Word} : First{};
}

First first_of_sequence(std::string_view p, size_t i, size_t end) {
  bool after_optional = false;
  while (i < end) {
    size_t next = i;
    const First item = first_of_item(p, i, end, next);
    if (item.kind == First::Other) return {};
    bool optional = false;
    const size_t item_end = next;
    if (next < end && (p[next] == '?' || p[next] == '*')) {
      optional = true;
      ++next;
    } else if (next < end && p[next] == '+') {
      ++next;
    } else if (next < end && p[next] == '{') {
      size_t close = p.find('}', next);
      if (close == std::string_view::npos || close >= end) return {};
      optional = p[next + 1] == '0' || p[next + 1] == ',';
      next = close + 1;
    }
    if (next < end && p[next] == '?') ++next;  // lazy
    if (item.kind == First::MixedClass) {
      // Only a class that certainly supplies the first character, once: the
      // class is cut down to one kind of member, which must not change
      // what a repetition of it matches.
      return next != item_end || after_optional ? First{} : item;
    }
    if (item.kind == First::Word && !optional) return item;
    after_optional = true;  // the next item may supply the first character
    i = next;
  }
  return {First::WordOrEmpty};
}

First first_of_alternatives(std::string_view p, size_t begin, size_t end) {
  const auto alts = alternatives(p, begin, end);
  First out{First::Word};
  for (auto [a, b] : alts) {
    const First f = first_of_sequence(p, a, b);
    if (f.kind == First::Other) return {};
    if (f.kind == First::MixedClass) {
      if (alts.size() != 1) return {};
      return f;
    }
    if (f.kind == First::WordOrEmpty) out.kind = First::WordOrEmpty;
  }
  return out;
}

// What a leading \b means for `rest`: when every match starts with a word
// character, "no word character before"; when the first character comes
// from one mixed class, that for its word members and "a word character
// before" for the others. Other for everything else (a top-level
// alternation included, since \b binds only its first alternative).
First leading_boundary_plan(std::string_view rest) {
  if (alternatives(rest, 0, rest.size()).size() != 1) return {};
  First f = first_of_sequence(rest, 0, rest.size());
  if (f.kind == First::WordOrEmpty) return {};
  return f;
}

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

bool at_boundary(std::string_view text, size_t pos) {
  return word_before(text, pos) != word_at(text, pos);
}

size_t next_char(std::string_view text, size_t pos) {
  if (pos >= text.size()) return pos + 1;
  size_t len = 0;
  decode_utf8(text, pos, len);
  return pos + (len == 0 ? 1 : len);
}

// The members of \s: the Unicode White_Space characters, as kSpaceClass
// lists them.
bool is_unicode_space_char(char32_t c) {
  if (c < 0x80) return is_ascii_space(static_cast<char>(c));
  return c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool ascii_classes_suffice(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII are skipped eight bytes at a time.
    uint64_t word = 0;
    if (i + 8 <= text.size()) {
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    const char32_t c = decode_utf8(text, i, len);
    // A byte that is not part of a well-formed character is left to the
    // Unicode forms, as is every word or space character.
    const bool ill_formed =
        c == 0xFFFD && text.substr(i, len) != "\xEF\xBF\xBD";
    if (ill_formed || is_unicode_word_char(c) || is_unicode_space_char(c))
      return false;
    i += len;
  }
  return true;
}

bool is_unicode_word_char(char32_t c) {
  if (c < 0x80) return is_ascii_word(static_cast<char>(c));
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

Result<UnicodeRegex::Programs, std::string> UnicodeRegex::compile_programs(
    std::string_view pattern, bool ascii) {
  auto translated = translate(pattern, ascii);
  if (!translated) return unexpected(std::move(translated).error());
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(int64_t{64} << 20);
  auto re = std::make_shared<const re2::RE2>(translated->pattern, options);
  if (!re->ok()) return unexpected(re->error());
  Programs out;
  out.re = std::move(re);
  if (!translated->leading_boundary) return out;
  const size_t flags_end = leading_flags_end(pattern);
  const std::string_view rest = pattern.substr(flags_end + 2);
  const First plan = leading_boundary_plan(rest);
  const std::string flags(pattern.substr(0, flags_end));
  const std::string_view word_class = ascii ? kAsciiWordClass : kWordClass;
  std::string word = "[";
  word.append(word_class).append("]");
  std::string non_word = "[^";
  non_word.append(word_class).append("]");
  auto make = [&](const std::string& text)
      -> Result<std::shared_ptr<const re2::RE2>, std::string> {
    auto part = std::make_shared<const re2::RE2>(text, options);
    if (!part->ok()) return unexpected(part->error());
    return part;
  };
  // The rest with its first class cut down to `members`, translated.
  auto rest_with =
      [&](const std::string& members) -> Result<std::string, std::string> {
    std::string text(rest);
    if (plan.kind == First::MixedClass) {
      text = std::string(rest.substr(0, plan.class_start)) + "[" + members +
             "]" + std::string(rest.substr(plan.class_end));
    }
    auto t = translate(text, ascii);
    if (!t) return unexpected(std::move(t).error());
    return std::move(t->pattern);
  };
  std::string word_members, non_word_members;
  if (plan.kind == First::MixedClass) {
    split_class(rest, plan.class_start, plan.class_end, word_members,
                non_word_members);
  }
  if (plan.kind == First::Word || plan.kind == First::MixedClass) {
    auto word_rest = rest_with(word_members);
    if (!word_rest) return unexpected(std::move(word_rest).error());
    auto inner = make(flags + non_word + "(" + *word_rest + ")");
    if (!inner) return unexpected(std::move(inner).error());
    out.lead_inner = std::move(*inner);
  }
  if (plan.kind == First::MixedClass) {
    auto other_rest = rest_with(non_word_members);
    if (!other_rest) return unexpected(std::move(other_rest).error());
    auto after_word = make(flags + word + "(" + *other_rest + ")");
    if (!after_word) return unexpected(std::move(after_word).error());
    out.lead_after_word = std::move(*after_word);
  }
  return out;
}

Result<UnicodeRegex, std::string> UnicodeRegex::compile(
    std::string_view pattern) {
  // The Unicode forms first: their fault is the one reported.
  auto unicode = std::make_shared<Deferred>(std::string(pattern));
  std::string fault;
  unicode->compile(fault);
  if (!fault.empty()) return unexpected(std::move(fault));
  return compile_deferred(pattern, std::move(unicode));
}

Result<UnicodeRegex, std::string> UnicodeRegex::compile_deferred(
    std::string_view pattern, std::shared_ptr<Deferred> unicode) {
  auto translated = translate(pattern, true);
  if (!translated) return unexpected(std::move(translated).error());
  UnicodeRegex out;
  if (translated->ascii_exact) {
    // Where these do not compile, the Unicode forms answer every search.
    if (auto ascii = compile_programs(pattern, true)) {
      out.ascii_ = std::move(*ascii);
    }
  }
  out.unicode_ = unicode ? std::move(unicode)
                         : std::make_shared<Deferred>(std::string(pattern));
  out.leading_boundary_ = translated->leading_boundary;
  out.trailing_boundary_ = translated->trailing_boundary;
  if (translated->leading_boundary) {
    const First plan =
        leading_boundary_plan(pattern.substr(leading_flags_end(pattern) + 2));
    out.start_needs_word_ = plan.kind == First::MixedClass;
  }
  return out;
}

const UnicodeRegex::Programs& UnicodeRegex::Deferred::compile(
    std::string& fault) {
  std::call_once(once, [&] {
    auto compiled = compile_programs(pattern, false);
    if (compiled) {
      programs = std::move(*compiled);
    } else {
      error = std::move(compiled).error();
    }
  });
  fault = error;
  return programs;
}

const UnicodeRegex::Programs& UnicodeRegex::unicode() const {
  std::string fault;
  const Programs& programs = unicode_->compile(fault);
  if (!fault.empty()) {
    // Only a fixed pattern defers this compile, and every fixed pattern is
    // valid: a failure here is a programming error.
    std::fprintf(stderr, "railvane: pattern %s: %s\n",
                 unicode_->pattern.c_str(), fault.c_str());
    std::abort();
  }
  return programs;
}

size_t UnicodeRegex::group_count() const {
  const Programs& programs = ascii_.re ? ascii_ : unicode();
  return static_cast<size_t>(programs.re->NumberOfCapturingGroups());
}

namespace {

// `shift` capture groups in front of the match are left out of `out`.
bool run(const re2::RE2& re, std::string_view text, size_t from,
         re2::RE2::Anchor anchor, RegexMatch& out, int shift = 0) {
  const int n = re.NumberOfCapturingGroups() + 1;
  // Patterns here have a few groups: their pieces stay off the heap.
  constexpr int kOnStack = 16;
  re2::StringPiece on_stack[kOnStack];
  std::vector<re2::StringPiece> on_heap;
  re2::StringPiece* pieces = on_stack;
  if (n > kOnStack) {
    on_heap.resize(static_cast<size_t>(n));
    pieces = on_heap.data();
  }
  if (!re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(),
                anchor, pieces, n)) {
    return false;
  }
  out.groups.assign(static_cast<size_t>(n - shift), RegexGroup{});
  for (int g = shift; g < n; ++g) {
    const auto& piece = pieces[static_cast<size_t>(g)];
    if (piece.data() == nullptr) continue;
    const size_t start = static_cast<size_t>(piece.data() - text.data());
    out.groups[static_cast<size_t>(g - shift)] = {start, start + piece.size(),
                                                  true};
  }
  return true;
}

// Start of the character that ends just before `pos` (> 0).
size_t char_start_before(std::string_view text, size_t pos) {
  size_t start = pos - 1;
  while (start > 0 && pos - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return start;
}

// Searches that may read this many bytes or fewer are checked for ASCII
// text before they run; longer ones, which a caller may repeat from point
// after point, would pay the check again each time.
constexpr size_t kAsciiCheckLimit = 4096;

}  // namespace

const UnicodeRegex::Programs& UnicodeRegex::programs_for(std::string_view text,
                                                         size_t from,
                                                         size_t limit) const {
  if (ascii_.re) {
    // A search reads from the character before `from` on.
    const size_t begin = std::min(text.size(), from < 4 ? 0 : from - 4);
    if (text.size() - begin <= limit &&
        ascii_classes_suffice(text.substr(begin))) {
      return ascii_;
    }
  }
  return unicode();
}

std::optional<RegexMatch> UnicodeRegex::find_leading(const Programs& programs,
                                                     std::string_view text,
                                                     size_t from,
                                                     LeadCache& cache) const {
  // Each variant's last answer stays right while its match starts at or
  // after the position searched from (and "none" stays right for good), so
  // a run of searches scans the text about once per variant.
  auto search = [&](bool word_first, const re2::RE2& inner, size_t pos,
                    bool& done, std::optional<RegexMatch>& slot) {
    if (done && (!slot || slot->start() >= pos)) return;
    done = true;
    slot.emplace();
    // Nothing comes before the text, so a match right at its start, which
    // begins with a word character, is the leftmost. The first character
    // of a mixed class is ASCII.
    if (pos == 0 && word_first &&
        (!start_needs_word_ || (!text.empty() && is_ascii_word(text[0]))) &&
        run(*programs.re, text, 0, re2::RE2::ANCHOR_START, *slot)) {
      return;
    }
    // The character before `pos` is consumed by the boundary, so the match
    // itself still starts at or after `pos`.
    const size_t begin = pos == 0 ? 0 : char_start_before(text, pos);
    const bool found = run(inner, text, begin, re2::RE2::UNANCHORED, *slot, 1);
    if (!found) slot.reset();
  };
  size_t pos = from;
  while (pos <= text.size()) {
    std::optional<RegexMatch>* best = nullptr;
    bool* best_done = nullptr;
    if (programs.lead_inner) {
      search(true, *programs.lead_inner, pos, cache.word_done, cache.word);
      if (cache.word) {
        best = &cache.word;
        best_done = &cache.word_done;
      }
    }
    if (programs.lead_after_word) {
      search(false, *programs.lead_after_word, pos, cache.other_done,
             cache.other);
      if (cache.other &&
          (best == nullptr || cache.other->start() < (*best)->start())) {
        best = &cache.other;
        best_done = &cache.other_done;
      }
    }
    if (best == nullptr) return std::nullopt;
    if (!trailing_boundary_ || at_boundary(text, (*best)->end())) {
      // The next search starts past this match's start, where this answer
      // no longer holds: it is handed over, not copied.
      std::optional<RegexMatch> out = std::move(*best);
      best->reset();
      *best_done = false;
      return out;
    }
    pos = next_char(text, (*best)->start());
  }
  return std::nullopt;
}

std::optional<RegexMatch> UnicodeRegex::find_with(const Programs& programs,
                                                  std::string_view text,
                                                  size_t from) const {
  if (programs.leading()) {
    LeadCache cache;
    return find_leading(programs, text, from, cache);
  }
  size_t pos = from;
  RegexMatch m;
  while (pos <= text.size()) {
    if (!run(*programs.re, text, pos, re2::RE2::UNANCHORED, m)) {
      return std::nullopt;
    }
    const bool ok = (!leading_boundary_ || at_boundary(text, m.start())) &&
                    (!trailing_boundary_ || at_boundary(text, m.end()));
    if (ok) return m;
    pos = next_char(text, m.start());
  }
  return std::nullopt;
}

std::optional<RegexMatch> UnicodeRegex::find(std::string_view text,
                                             size_t from) const {
  return find_with(programs_for(text, from, kAsciiCheckLimit), text, from);
}

std::vector<RegexMatch> UnicodeRegex::find_all(std::string_view text) const {
  // Every search reads on to the end at most: one check for all of them.
  const Programs& programs = programs_for(text, 0, SIZE_MAX);
  std::vector<RegexMatch> out;
  size_t pos = 0;
  LeadCache cache;
  while (pos <= text.size()) {
    auto m = programs.leading() ? find_leading(programs, text, pos, cache)
                                : find_with(programs, text, pos);
    if (!m) break;
    pos = m->end() > m->start() ? m->end() : next_char(text, m->end());
    out.push_back(std::move(*m));
  }
  return out;
}

std::optional<RegexMatch> UnicodeRegex::match_prefix(
    std::string_view text) const {
  const Programs& programs = programs_for(text, 0, kAsciiCheckLimit);
  RegexMatch m;
  if (!run(*programs.re, text, 0, re2::RE2::ANCHOR_START, m)) {
    return std::nullopt;
  }
  if (leading_boundary_ && !at_boundary(text, 0)) return std::nullopt;
  if (trailing_boundary_ && !at_boundary(text, m.end())) return std::nullopt;
  return m;
}

namespace {

// Filled while the program's globals are constructed, read-only after.
std::vector<const FixedRegex*>& family_list(PatternFamily family) {
  static std::vector<const FixedRegex*> lists[3];
  return lists[static_cast<size_t>(family)];
}

}  // namespace

FixedRegex::FixedRegex(const char* name, const char* pattern,
                       PatternFamily family)
    : name_(name), pattern_(pattern) {
  family_list(family).push_back(this);
}

FixedRegex::~FixedRegex() {
  release(std::shared_ptr<UnicodeRegex>(std::move(regex_)));
}

std::vector<const FixedRegex*> fixed_patterns(PatternFamily family) {
  return family_list(family);
}

void FixedRegex::warm(Forms forms) const {
  const UnicodeRegex& regex = get();
  // Searches run the compiled-in boundary programs when there are any, and
  // the plain one only anchored, where no reverse program is needed.
  auto warm_programs = [](const UnicodeRegex::Programs& programs) {
    for (const auto* re :
         {programs.leading() ? nullptr : programs.re.get(),
          programs.lead_inner.get(), programs.lead_after_word.get()}) {
      if (re) (void)re->ReverseProgramSize();
    }
  };
  warm_programs(regex.ascii_);
  if (forms == Forms::All) warm_programs(regex.unicode());
}

const UnicodeRegex& FixedRegex::get() const {
  std::call_once(once_, [this] {
    auto compiled = UnicodeRegex::compile_deferred(pattern_);
    if (!compiled) {
      std::fprintf(stderr, "railvane: %s: %s\n", name_,
                   compiled.error().c_str());
      std::abort();
    }
    regex_ = std::make_unique<UnicodeRegex>(std::move(*compiled));
  });
  return *regex_;
}

std::string escape_regex(std::string_view text) {
  return re2::RE2::QuoteMeta(re2::StringPiece(text.data(), text.size()));
}

}  // namespace railvane
