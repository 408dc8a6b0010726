/*
 * Translates globs into regular expressions and matches texts against a whole set of them. A glob
 * is decoded into code points, parsed into tokens, and written out token by token as a pattern.
 * Globs that don't parse are left out of the set, so GlobSet keeps the input position of each one
 * it holds and gives its answers in those positions.
 */
#include "analyzers/walk/glob.h"

#include <variant>

#include "analyzers/text/regex_chars.h"
#include "analyzers/walk/glob_regex_set.h"
#include "core/diagnostic.h"
#include "core/text.h"

namespace railvane {
namespace {

// A parsed glob: a sequence of tokens. Alternatives hold sequences that
// hold no alternatives.
struct Token;
using Sequence = std::vector<Token>;

struct Literal {
  char32_t c;
};
struct AnyChar {};
struct AnyText {};          // "*", or "**" not forming a whole segment
struct RecursivePrefix {};  // leading "**/"
struct RecursiveSuffix {};  // trailing "/**"
struct RecursiveMiddle {};  // "/**/"
struct Class {
  bool negated;
  std::vector<CharRange> ranges;
};
struct Alternates {
  std::vector<Sequence> options;
};

// A struct rather than an alias of the variant, so that it can be declared ahead: Alternates holds
// sequences of tokens, and is itself a token.
struct Token {
  std::variant<Literal, AnyChar, AnyText, RecursivePrefix, RecursiveSuffix,
               RecursiveMiddle, Class, Alternates>
      v;
};

// Reads the glob from left to right with one cursor, i_. The first fault fills error_, which ends
// the loops; the sequence returned with a fault is incomplete and must not be used.
class Parser {
 public:
  explicit Parser(std::u32string chars) : s_(std::move(chars)) {}

  // The whole glob, or a description of its fault in `error`.
  Sequence parse(std::string& error) {
    Sequence seq = parse_sequence(false);
    if (error_.empty() && i_ < s_.size()) {
      // Only a stray "}" stops the top-level sequence early.
      error_ = "unopened alternate group; missing '{'";
    }
    error = error_;
    return seq;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }

  // Stops with the cursor still on the "}" or "," that ended the sequence, so that the caller can
  // tell which it was. Outside an alternative a comma is an ordinary character.
  Sequence parse_sequence(bool in_alternative) {
    Sequence seq;
    while (!at_end() && error_.empty()) {
      const char32_t c = s_[i_];
      if (c == '*') {
        parse_stars(seq, in_alternative);
      } else if (c == '?') {
        ++i_;
        seq.push_back({AnyChar{}});
      } else if (c == '[') {
        parse_class(seq);
      } else if (c == '{') {
        if (in_alternative) {
          error_ = "nested alternate groups are not allowed";
          return seq;
        }
        parse_alternates(seq);
      } else if (c == '}' || (c == ',' && in_alternative)) {
        return seq;  // the caller decides
      } else {
        ++i_;
        seq.push_back({Literal{c}});
      }
    }
    return seq;
  }

  static bool is_slash(const Sequence& seq) {
    if (seq.empty()) return false;
    const Literal* lit = std::get_if<Literal>(&seq.back().v);
    return lit != nullptr && lit->c == '/';
  }

  // Picks the token for a run of stars by what stands on either side of it. Two or more stars
  // count alike. They span whole segments only when bounded by slashes or by the ends of the
  // sequence, and inside braces those ends are the alternative's own.
  void parse_stars(Sequence& seq, bool in_alternative) {
    size_t n = 0;
    while (!at_end() && s_[i_] == '*') ++i_, ++n;
    if (n == 1) {
      seq.push_back({AnyText{}});
      return;
    }
    const bool after_start = seq.empty();
    const bool after_slash = is_slash(seq);
    // These tokens have already taken their slash, so is_slash can't see it.
    const bool after_recursive =
        !seq.empty() &&
        (std::holds_alternative<RecursivePrefix>(seq.back().v) ||
         std::holds_alternative<RecursiveMiddle>(seq.back().v));
    const bool before_end =
        at_end() || (in_alternative && (s_[i_] == ',' || s_[i_] == '}'));
    const bool before_slash = !at_end() && s_[i_] == '/';
    if (after_recursive && before_slash) {
      ++i_;  // "**/**/" matches what "**/" matches: a run is one segment
    } else if (after_start && before_end) {
      seq.push_back({AnyText{}});
    } else if (after_start && before_slash) {
      ++i_;
      seq.push_back({RecursivePrefix{}});
    } else if (after_slash && before_end) {
      seq.pop_back();
      seq.push_back({RecursiveSuffix{}});
    } else if (after_slash && before_slash) {
      ++i_;
      seq.pop_back();
      seq.push_back({RecursiveMiddle{}});
    } else {
      seq.push_back({AnyText{}});
    }
  }

  void parse_class(Sequence& seq) {
    ++i_;  // "["
    Class cls{false, {}};
    if (!at_end() && (s_[i_] == '!' || s_[i_] == '^')) {
      cls.negated = true;
      ++i_;
    }
    bool first = true;
    while (true) {
      if (at_end()) {
        error_ = "unclosed character class; missing ']'";
        return;
      }
      const char32_t c = s_[i_];
      // A "]" in first place is a member: "[]a]" holds "]" and "a", while "[]" is unclosed.
      if (c == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      ++i_;
      // "a-z" is a range; "-" first or last is itself.
      if (i_ + 1 < s_.size() && s_[i_] == '-' && s_[i_ + 1] != ']') {
        const char32_t hi = s_[i_ + 1];
        // In "[a-c-e]" this moves on to the second "-", which then stands for itself, as does "e".
        i_ += 2;
        if (hi < c) {
          std::string text;
          append_utf8(text, c);
          text += '-';
          append_utf8(text, hi);
          error_ = "invalid range '" + text + "' in character class";
          return;
        }
        cls.ranges.push_back({c, hi});
      } else {
        cls.ranges.push_back({c, c});
      }
    }
    seq.push_back({std::move(cls)});
  }

  void parse_alternates(Sequence& seq) {
    ++i_;  // "{"
    Alternates alt;
    while (true) {
      // An option may be empty: "{a,}" gives "a" and an empty sequence, written as "(?:a|)".
      alt.options.push_back(parse_sequence(true));
      if (!error_.empty()) return;
      if (at_end()) {
        error_ = "unclosed alternate group; missing '}'";
        return;
      }
      const char32_t c = s_[i_++];
      if (c == '}') break;
      // c == ','
    }
    seq.push_back({std::move(alt)});
  }

  std::u32string s_;
  size_t i_ = 0;
  std::string error_;
};

std::u32string decode_glob(std::string_view glob) {
  std::u32string out = decode_code_points(glob);
  for (char32_t& c : out) {
    if (c == '\\') c = '/';  // a backslash is the separator
  }
  return out;
}

void append_sequence(std::string& re, const Sequence& seq);

// Writes one token as regex text. "*" and "?" aren't held back by a slash, so "*.c" also covers
// "a/b.c".
struct Emitter {
  std::string& re;
  void operator()(const Literal& t) { append_regex_literal(re, t.c); }
  void operator()(const AnyChar&) { re += '.'; }
  void operator()(const AnyText&) { re += ".*"; }
  void operator()(const RecursivePrefix&) { re += "(?:.*/)?"; }
  void operator()(const RecursiveSuffix&) { re += "/.*"; }
  void operator()(const RecursiveMiddle&) { re += "/(?:.*/)?"; }
  void operator()(const Class& t) {
    append_regex_class(re, t.negated, t.ranges);
  }
  void operator()(const Alternates& t) {
    // The group keeps "|" from splitting the whole pattern: "{a,b}c" becomes "(?:a|b)c".
    re += "(?:";
    for (size_t i = 0; i < t.options.size(); ++i) {
      if (i > 0) re += '|';
      append_sequence(re, t.options[i]);
    }
    re += ')';
  }
};

void append_sequence(std::string& re, const Sequence& seq) {
  for (const Token& t : seq) std::visit(Emitter{re}, t.v);
}

// The RE2 pattern of a glob, or nothing when it does not parse.
std::optional<std::string> glob_to_regex(std::string_view glob,
                                         std::string* error) {
  Parser parser(decode_glob(glob));
  std::string fault;
  Sequence seq = parser.parse(fault);
  if (!fault.empty()) {
    if (error != nullptr) *error = std::move(fault);
    return std::nullopt;
  }
  std::string re;
  append_sequence(re, seq);
  return re;
}

}  // namespace

struct GlobSet::Impl {
  Impl(std::vector<std::string> patterns, std::vector<size_t> index,
       int64_t max_mem, int64_t single_max_mem)
      : set(std::move(patterns), max_mem, single_max_mem),
        input_index(std::move(index)) {}
  RegexSet set;
  // For the input "[", "a", "b" the first doesn't parse, so this holds 1 and 2, and set position 0
  // is reported as 1.
  std::vector<size_t> input_index;  // set position -> position in the input
};

// Covers faults of syntax only; a glob that parses but exceeds the budget shows up in
// GlobSet::refused instead.
std::optional<std::string> glob_parse_error(std::string_view glob) {
  std::string error;
  if (glob_to_regex(glob, &error)) return std::nullopt;
  return error;
}

std::optional<GlobSet> compile_glob_set_with_budget(
    const std::vector<std::string>& globs, int64_t max_mem,
    int64_t single_max_mem) {
  std::vector<std::string> patterns;
  std::vector<size_t> index;
  for (size_t i = 0; i < globs.size(); ++i) {
    std::optional<std::string> re = glob_to_regex(globs[i], nullptr);
    if (!re) continue;
    patterns.push_back(std::move(*re));
    index.push_back(i);
  }
  // No set results both from an empty list and from one in which no glob parses.
  if (patterns.empty()) return std::nullopt;
  return GlobSet(std::make_shared<const GlobSet::Impl>(
      std::move(patterns), std::move(index), max_mem, single_max_mem));
}

std::optional<GlobSet> compile_glob_set(const std::vector<std::string>& globs) {
  return compile_glob_set_with_budget(globs, RegexSet::kDefaultMaxMem);
}

bool GlobSet::is_match(std::string_view text) const {
  // The match is made on the repaired text, so malformed bytes are compared as whatever
  // to_valid_utf8 puts in their place.
  if (!is_valid_utf8(text)) return is_match(to_valid_utf8(text));
  return impl_->set.any(text);
}

std::vector<size_t> GlobSet::refused() const {
  std::vector<size_t> out = impl_->set.refused();
  for (size_t& i : out) i = impl_->input_index[i];
  return out;
}

std::vector<Diagnostic> refused_glob_warnings(
    std::string_view key, const std::vector<std::string>& globs,
    const std::optional<GlobSet>& set) {
  std::vector<Diagnostic> warnings;
  if (!set) return warnings;
  // The positions index globs, so it must be the same list, in the same order, that the set was
  // compiled from.
  for (size_t i : set->refused()) {
    warnings.push_back(make_warning(
        "glob-refused", "Skipped the " + std::string(key) + " glob '" +
                            globs[i] + "': it exceeds the pattern budget"));
  }
  return warnings;
}

std::vector<size_t> GlobSet::matches(std::string_view text) const {
  if (!is_valid_utf8(text)) return matches(to_valid_utf8(text));
  std::vector<size_t> out = impl_->set.matches(text);
  // Translated in place from set positions to input positions, as in refused.
  for (size_t& i : out) i = impl_->input_index[i];
  return out;
}

}  // namespace railvane
