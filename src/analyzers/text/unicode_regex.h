#pragma once
// RE2 with Unicode-aware \s, \w and \b.
//
// RE2 runs in linear time, which matters on large untrusted files, but its
// \s, \w and \b are ASCII-only. Patterns compiled here have \s, \S, \w and \W
// written out as Unicode classes (White_Space; alphabetic, mark, decimal
// digit, connector punctuation, join control). A \b at the very start or the
// very end of a pattern (after leading flags such as "(?m)") is checked
// against the characters around each match; on failure the search starts
// again one character later. When every match of the rest of the pattern
// starts with a word character, or with a member of one ASCII class such as
// [A-Za-z_$], a leading \b is instead compiled into the pattern (the right
// kind of character, or the start of the text, before the match), which
// keeps the search linear on text such as "xexport{xexport{..." or "$$$$...". A
// \b anywhere else, and \S or \W inside a bracket class, are rejected when
// compiling. Everything else is RE2 syntax and semantics: leftmost-first, "."
// excludes a line feed, "(?m)" where written.
//
// Text that is all ASCII (within what a search reads), or whose other
// characters are none of them word or space characters, is searched with a
// second form of the pattern whose \s and \w hold only their ASCII members:
// it answers exactly as the Unicode form there, compiles in a fraction of
// the time and searches faster. A fixed pattern compiles its Unicode form
// on first need.
//
// Offsets are byte offsets into the text given to each call. That text is
// the whole haystack: "^" and a leading \b see nothing before its first byte,
// so passing a slice anchors "^" at the slice's start.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace re2 {
class RE2;
}

namespace railvane {

// One capture group of a match; `matched` is false for a group that did not
// take part.
struct RegexGroup {
  size_t start = 0;
  size_t end = 0;
  bool matched = false;
};

struct RegexMatch {
  std::vector<RegexGroup> groups;  // groups[0] is the whole match

  size_t start() const { return groups[0].start; }
  size_t end() const { return groups[0].end; }
  bool has(size_t i) const { return i < groups.size() && groups[i].matched; }
  // The text of group `i` in `text` (the text that was searched); empty when
  // the group did not take part.
  std::string_view group(std::string_view text, size_t i) const {
    if (!has(i)) return {};
    return text.substr(groups[i].start, groups[i].end - groups[i].start);
  }
};

class UnicodeRegex {
 public:
  // Compiles `pattern`; the error is a readable reason.
  static Result<UnicodeRegex, std::string> compile(std::string_view pattern);

  // The leftmost match that starts at or after `from`. Characters before
  // `from` still count for "^" and a leading \b.
  std::optional<RegexMatch> find(std::string_view text, size_t from = 0) const;

  // Every match, left to right, not overlapping. An empty match moves the
  // next search one character on.
  std::vector<RegexMatch> find_all(std::string_view text) const;

  // A match that starts exactly at the start of `text`.
  std::optional<RegexMatch> match_prefix(std::string_view text) const;

  // True when some match exists.
  bool contains(std::string_view text) const { return find(text).has_value(); }

  // Number of capture groups, not counting the whole match.
  size_t group_count() const;

 private:
  // The compiled forms of the pattern for one reading of \s and \w.
  struct Programs {
    std::shared_ptr<const re2::RE2> re;
    // A leading \b compiled in. Matches starting with a word character:
    // `re` anchored at the start of the text, else "[^\w](rest)". Matches
    // starting with another character of a mixed first class: "[\w](rest)".
    // Group 1 is the match. Both null when the \b is checked after each
    // match instead.
    std::shared_ptr<const re2::RE2> lead_inner;
    std::shared_ptr<const re2::RE2> lead_after_word;

    bool leading() const { return lead_inner || lead_after_word; }
  };
  // The Unicode forms, compiled on their first use (safe across threads).
  struct Deferred {
    explicit Deferred(std::string text) : pattern(std::move(text)) {}
    // The programs, or a reason in `fault`.
    const Programs& compile(std::string& fault);

    std::string pattern;
    std::once_flag once;
    Programs programs;
    std::string error;
  };

  // The last match of each compiled-in variant, reused while still ahead.
  struct LeadCache {
    bool word_done = false;
    std::optional<RegexMatch> word;
    bool other_done = false;
    std::optional<RegexMatch> other;
  };

  // Both forms but the Unicode one's compile, which waits for first use.
  // `unicode`, when given, holds them compiled already.
  static Result<UnicodeRegex, std::string> compile_deferred(
      std::string_view pattern, std::shared_ptr<Deferred> unicode = nullptr);
  // `ascii`: \s and \w hold only their ASCII members.
  static Result<Programs, std::string> compile_programs(
      std::string_view pattern, bool ascii);

  const Programs& unicode() const;
  // The programs for a search of `text` reading from `from` on: the ASCII
  // ones when they exist and every byte they could read is ASCII (checked
  // only up to `limit` bytes), else the Unicode ones.
  const Programs& programs_for(std::string_view text, size_t from,
                               size_t limit) const;

  std::optional<RegexMatch> find_with(const Programs& programs,
                                      std::string_view text, size_t from) const;
  std::optional<RegexMatch> find_leading(const Programs& programs,
                                         std::string_view text, size_t from,
                                         LeadCache& cache) const;

  friend class FixedRegex;  // builds deferred; warm() reaches the programs

  // \s and \w written out with their ASCII members only: on ASCII text
  // these match exactly what the Unicode forms match, and they are much
  // smaller, so they compile and search faster. Empty when a pattern uses
  // a class as the start of a range, where the two forms could differ.
  Programs ascii_;
  std::shared_ptr<Deferred> unicode_;
  // The first class is mixed: a match at the start of the text must begin
  // with one of its word members.
  bool start_needs_word_ = false;
  bool leading_boundary_ = false;
  bool trailing_boundary_ = false;
};

// The sources a fixed pattern reads, so that a run compiles ahead of time
// only the patterns its files can use. JavaScriptIndex patterns are read in
// every JavaScript module while the index is built, the other JavaScript
// ones after it.
enum class PatternFamily { JavaScriptIndex, JavaScript, Python };

// A pattern with a fixed text, compiled once on first use (safe across
// threads). A pattern that does not compile is a programming error: the
// program stops with the pattern's name. Every fixed pattern is listed in its
// family (see fixed_patterns), so it is defined once, at namespace scope.
class FixedRegex {
 public:
  FixedRegex(const char* name, const char* pattern, PatternFamily family);
  // The compiled programs are released (core/exit_memory.h): when the
  // program ends, freeing the automata the searches built costs more than
  // anything left to do.
  ~FixedRegex();
  FixedRegex(const FixedRegex&) = delete;
  FixedRegex& operator=(const FixedRegex&) = delete;

  const UnicodeRegex& get() const;
  const UnicodeRegex* operator->() const { return &get(); }

  // The forms to compile ahead of use: the one for ASCII text, or both.
  enum class Forms { Ascii, All };

  // Compiles the pattern now, with the reverse programs its searches would
  // otherwise build on their first match.
  void warm(Forms forms = Forms::All) const;

 private:
  const char* name_;
  const char* pattern_;
  mutable std::once_flag once_;
  mutable std::unique_ptr<UnicodeRegex> regex_;
};

// Every fixed pattern of `family` linked into this program. Compiling a
// pattern costs milliseconds (the Unicode classes are large), so a large run
// warms these on spare threads instead of on the first thread that needs one.
std::vector<const FixedRegex*> fixed_patterns(PatternFamily family);

// Escapes every character that has a meaning in a pattern, for embedding a
// looked-up name.
std::string escape_regex(std::string_view text);

// The Unicode word-character test behind \w and \b here.
bool is_unicode_word_char(char32_t c);

// Whether searches of `text` may run the forms whose \s and \w hold only
// their ASCII members: true when every character is ASCII or neither a word
// nor a space character (punctuation, symbols, emoji without a joiner or
// a variation selector). The two forms' classes differ only on non-ASCII
// word and space characters, so on such text they answer alike.
bool ascii_classes_suffice(std::string_view text);

}  // namespace railvane
