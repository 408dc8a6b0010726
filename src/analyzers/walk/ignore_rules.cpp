/*
 * Compiles the text of an ignore file into numbered rules and finds the last one that applies to a
 * path. The constructor parses each line and stores a literal name, literal path or "*suffix" rule
 * in a hash table, and any other rule as a regular expression built by translate and
 * translate_class. Each stored rule takes the next position in whitelist_, and the tables and
 * expressions refer to it by that position. match takes the highest matching position and reads
 * whitelist_ there to choose between ignoring and including. The constructor does all the
 * building, and match only looks things up.
 */
#include "analyzers/walk/ignore_rules.h"

#include <algorithm>

#include "analyzers/text/regex_chars.h"
#include "core/text.h"

namespace railvane {
namespace {

// The ASCII ranges of a POSIX class name, or false for an unknown name.
bool posix_class(std::u32string_view name, std::vector<CharRange>& out) {
  auto is = [&](const char* n) {
    size_t len = 0;
    while (n[len] != 0) ++len;
    if (len != name.size()) return false;
    for (size_t i = 0; i < len; ++i) {
      if (name[i] != static_cast<char32_t>(n[i])) return false;
    }
    return true;
  };
  if (is("alnum"))
    out.insert(out.end(), {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}});
  else if (is("alpha"))
    out.insert(out.end(), {{'A', 'Z'}, {'a', 'z'}});
  else if (is("blank"))
    out.insert(out.end(), {{' ', ' '}, {'\t', '\t'}});
  else if (is("cntrl"))
    out.insert(out.end(), {{0x00, 0x1F}, {0x7F, 0x7F}});
  else if (is("digit"))
    out.insert(out.end(), {{'0', '9'}});
  else if (is("graph"))
    out.insert(out.end(), {{0x21, 0x7E}});
  else if (is("lower"))
    out.insert(out.end(), {{'a', 'z'}});
  else if (is("print"))
    out.insert(out.end(), {{0x20, 0x7E}});
  else if (is("punct"))
    out.insert(out.end(),
               {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}});
  else if (is("space"))
    out.insert(out.end(), {{0x09, 0x0D}, {' ', ' '}});
  else if (is("upper"))
    out.insert(out.end(), {{'A', 'Z'}});
  else if (is("xdigit"))
    out.insert(out.end(), {{'0', '9'}, {'A', 'F'}, {'a', 'f'}});
  else
    return false;
  return true;
}

// Translates a character class starting at p[i] == '['. Advances `i`
// behind it; false when the class is malformed (unclosed, a dangling
// escape, an unknown "[:name:]"): git never matches such a pattern.
bool translate_class(const std::u32string& p, size_t& i, std::string& re) {
  ++i;
  bool negated = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negated = true;
    ++i;
  }
  std::vector<CharRange> ranges;
  bool have_prev = false;  // the last item was a single character
  // A "]" directly after "[" or "[!" is an ordinary member, so "[]a]" matches "]" or "a".
  bool first = true;
  while (true) {
    if (i >= p.size()) return false;
    char32_t c = p[i];
    if (c == ']' && !first) {
      ++i;
      break;
    }
    first = false;
    if (c == '\\') {
      if (++i >= p.size()) return false;
      c = p[i];
      ranges.push_back({c, c});
      have_prev = true;
      ++i;
    } else if (c == '-' && have_prev && i + 1 < p.size() && p[i + 1] != ']') {
      char32_t hi = p[++i];
      if (hi == '\\') {
        if (++i >= p.size()) return false;
        hi = p[i];
      }
      // have_prev guarantees that the last range is the single character before the "-". It stays
      // in the list, so "[c-a]" still matches "c".
      const char32_t lo = ranges.back().lo;
      if (lo <= hi)
        ranges.push_back({lo, hi});  // a backwards range adds nothing
      // The end of a range cannot start another one: in "[a-c-e]" the second "-" is an ordinary
      // character.
      have_prev = false;
      ++i;
    } else if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      size_t end = i + 2;
      while (end < p.size() && p[end] != ']') ++end;
      if (end >= p.size()) return false;
      // The length test keeps the opening ":" from also serving as the closing one: in "[[:]" the
      // "[" is an ordinary member.
      if (end - (i + 2) >= 1 && p[end - 1] == ':') {
        std::u32string_view name(p.data() + i + 2, end - 1 - (i + 2));
        if (!posix_class(name, ranges)) return false;
        have_prev = false;
        i = end + 1;
      } else {
        ranges.push_back({'[', '['});  // no ":]": an ordinary "["
        have_prev = true;
        ++i;
      }
    } else {
      ranges.push_back({c, c});
      have_prev = true;
      ++i;
    }
  }
  // A class never matches "/" in a path.
  std::vector<CharRange> kept;
  // Ranges that span "/" are split around it: "+-9" becomes "+" to "." and "0" to "9".
  for (const CharRange& r : ranges) {
    if (r.lo <= '/' && '/' <= r.hi) {
      if (r.lo < '/') kept.push_back({r.lo, '/' - 1});
      if (r.hi > '/') kept.push_back({'/' + 1, r.hi});
    } else {
      kept.push_back(r);
    }
  }
  // In a negated class "/" has to be listed among the excluded characters, or "[!a]" would match
  // it.
  if (negated) kept.push_back({'/', '/'});
  // Reached when the class is not negated and held nothing but "/", as in "[/]". The pattern stays
  // valid but cannot match.
  if (kept.empty()) {
    re += "[^\\x{0}-\\x{10FFFF}]";  // matches nothing
    return true;
  }
  append_regex_class(re, negated, kept);
  return true;
}

// git's wildmatch with WM_PATHNAME, as an RE2 pattern; false when the
// pattern can never match.
bool translate(const std::u32string& p, std::string& re) {
  size_t i = 0;
  while (i < p.size()) {
    const char32_t c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) return false;
      append_regex_literal(re, p[i + 1]);
      i += 2;
    } else if (c == '?') {
      re += "[^/]";
      ++i;
    } else if (c == '*') {
      const size_t start = i;
      while (i < p.size() && p[i] == '*') ++i;
      // A body starts at a boundary too, because parse_ignore_line has already removed a leading
      // "/".
      const bool after_boundary = start == 0 || p[start - 1] == '/';
      const bool at_end = i == p.size();
      const bool slash_next = !at_end && p[i] == '/';
      const bool escaped_slash_next =
          !at_end && p[i] == '\\' && i + 1 < p.size() && p[i + 1] == '/';
      // Two or more stars cross directories only when they fill a whole segment. In "a**b" they
      // act as a single "*".
      if (i - start >= 2 && after_boundary &&
          (at_end || slash_next || escaped_slash_next)) {
        if (at_end) {
          re += ".*";
        } else {
          // Any number of whole directories, none included; "**/**" is
          // "**", so a run is written once.
          if (!std::string_view(re).ends_with("(?:.*/)?")) re += "(?:.*/)?";
          i += slash_next ? 1 : 2;
        }
      } else {
        re += "[^/]*";
      }
    } else if (c == '[') {
      if (!translate_class(p, i, re)) return false;
    } else {
      append_regex_literal(re, c);
      ++i;
    }
  }
  return true;
}

// git's trim_trailing_spaces: drops unescaped trailing blanks.
std::string_view trim_trailing_spaces(std::string_view line) {
  // Start of the current run of spaces, or npos when the last character was no plain space. An
  // escaped space resets it, so "a\" followed by two spaces loses only the second one.
  size_t last_space = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
    } else if (line[i] == '\\') {
      ++i;
      if (i >= line.size()) return line;
      last_space = std::string_view::npos;
    } else {
      last_space = std::string_view::npos;
    }
  }
  return last_space == std::string_view::npos ? line
                                              : line.substr(0, last_space);
}

}  // namespace

IgnoreLine parse_ignore_line(std::string_view line) {
  IgnoreLine out;
  // The "\r" goes first, because it would otherwise hide trailing spaces from the trimming below.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return out;
  // Trimming comes before the test for a final "/", so "build/ " is still a rule for directories
  // only.
  line = trim_trailing_spaces(line);
  if (!line.empty() && line[0] == '!') {
    out.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    out.dir_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return out;
  // A slash anywhere but at the end anchors the pattern at the directory of
  // its file; otherwise it matches a name at any depth.
  out.anchored = line.find('/') != std::string_view::npos;
  if (out.anchored && line[0] == '/') line.remove_prefix(1);
  if (line.empty()) return out;
  // The body is a view into the caller's line, so it is valid only as long as that text is.
  out.body = line;
  out.valid = true;
  return out;
}

std::string ignore_line_to_regex(std::string_view line, bool& negated,
                                 bool& dir_only) {
  const IgnoreLine parsed = parse_ignore_line(line);
  negated = parsed.negated;
  dir_only = parsed.dir_only;
  if (!parsed.valid) return {};
  std::string re = parsed.anchored ? "" : "(?:.*/)?";
  if (!translate(decode_code_points(parsed.body), re)) return {};
  return re;
}

namespace {

// A backslash counts as a wildcard because the tables compare raw bytes: an escaped name has to go
// through translate, which undoes the escape.
bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?[\\") != std::string_view::npos;
}

}  // namespace

void IgnoreRules::add_keyed(Table& table, std::string key, int64_t position,
                            bool dir_only) {
  // Rules arrive in ascending position, so overwriting keeps the last one. With "build" at 0 and
  // "build/" at 1, a directory finds 1 and a file finds 0.
  Last& last = table[std::move(key)];
  last.any = position;
  if (!dir_only) last.file = position;
}

int64_t IgnoreRules::last_in(const Table& table, std::string_view key,
                             bool is_dir) {
  // The -1 for a missing key is below every rule position, so callers can combine results with
  // std::max.
  const auto it = table.find(key);
  if (it == table.end()) return -1;
  return is_dir ? it->second.any : it->second.file;
}

IgnoreRules::IgnoreRules(std::string_view text, IgnoreBudget* budget) {
  IgnoreBudget alone;
  if (budget == nullptr) budget = &alone;
  // A byte-order mark at the start is not part of the first pattern.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> patterns;
  size_t pattern_bytes = 0;
  size_t pattern_lines = 0;
  size_t line_number = 0;
  // From the first rule over a budget on, the rest of the file is dropped
  // unread: a rule never applies without the rules before it.
  bool stop = false;
  auto cut = [&] {
    first_cut_line_ = line_number;
    stop = true;
  };
  while (!text.empty() && !stop) {
    ++line_number;
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const IgnoreLine parsed = parse_ignore_line(line);
    if (!parsed.valid) continue;
    // All limits are tested before anything is stored, which also keeps the unsigned subtractions
    // from the budget below from wrapping around.
    if (whitelist_.size() >= IgnoreBudget::kFileRules || budget->rules == 0 ||
        budget->rule_bytes < parsed.body.size()) {
      cut();
      continue;
    }
    // The index this rule will have in whitelist_, which grows only at the end of the loop body. A
    // line skipped before that takes no position, so nothing may skip the rest once a rule is
    // stored.
    const auto position = static_cast<int64_t>(whitelist_.size());
    const std::string_view body = parsed.body;
    const bool plain = is_valid_utf8(body);
    if (plain && !has_wildcard(body)) {
      add_keyed(parsed.anchored ? paths_ : names_, std::string(body), position,
                parsed.dir_only);
    } else if (plain && !parsed.anchored && body[0] == '*' &&
               !has_wildcard(body.substr(1))) {
      // A lone "*" lands here with an empty suffix of length 0, which every name ends with.
      add_keyed(suffixes_, std::string(body.substr(1)), position,
                parsed.dir_only);
      const size_t length = body.size() - 1;
      const auto at = std::lower_bound(suffix_lengths_.begin(),
                                       suffix_lengths_.end(), length);
      if (at == suffix_lengths_.end() || *at != length)
        suffix_lengths_.insert(at, length);
    } else {
      if (pattern_lines >= IgnoreBudget::kFilePatternRules ||
          budget->pattern_rules == 0) {
        cut();
        continue;
      }
      bool negated = false;
      bool dir_only = false;
      std::string re = ignore_line_to_regex(line, negated, dir_only);
      if (re.empty()) continue;
      // Counted before the size check, so an oversized pattern uses up this file's allowance but
      // not the shared budget.
      ++pattern_lines;
      // A pattern over the size of one is refused, and reported as such; it
      // never matches, so it is not kept.
      if (re.size() > RegexSet::kMaxPatternBytes) {
        oversized_lines_.push_back(line_number);
        continue;
      }
      if (pattern_bytes + re.size() > IgnoreBudget::kFilePatternBytes ||
          budget->pattern_bytes < re.size()) {
        cut();
        continue;
      }
      pattern_bytes += re.size();
      --budget->pattern_rules;
      budget->pattern_bytes -= re.size();
      // These three lists grow in step with patterns, so a position reported by the set indexes
      // all of them. regex_position_ is therefore ascending, and match relies on its last element
      // being the highest.
      lines_.push_back(line_number);
      regex_position_.push_back(position);
      regex_dir_only_.push_back(dir_only);
      any_dir_only_regex_ = any_dir_only_regex_ || dir_only;
      patterns.push_back(std::move(re));
    }
    --budget->rules;
    budget->rule_bytes -= parsed.body.size();
    whitelist_.push_back(parsed.negated);
    any_whitelist_ = any_whitelist_ || parsed.negated;
  }
  // Built even when there are no patterns, because match and refused_lines use the pointer without
  // a null test.
  regex_ = std::make_unique<RegexSet>(std::move(patterns));
}

std::vector<size_t> IgnoreRules::refused_lines() const {
  std::vector<size_t> lines = oversized_lines_;
  // The set reports positions in its own list, and lines_ turns them back into line numbers.
  for (size_t position : regex_->refused()) lines.push_back(lines_[position]);
  std::sort(lines.begin(), lines.end());
  return lines;
}

IgnoreVerdict IgnoreRules::match(std::string_view path, bool is_dir) const {
  if (whitelist_.empty()) return IgnoreVerdict::None;
  const size_t slash = path.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  int64_t last =
      std::max(last_in(names_, name, is_dir), last_in(paths_, path, is_dir));
  // The lengths are ascending, so the first one longer than the name ends the search. Each
  // remaining length costs one lookup, however many suffix rules share it.
  for (size_t length : suffix_lengths_) {
    if (length > name.size()) break;
    last = std::max(
        last, last_in(suffixes_, name.substr(name.size() - length), is_dir));
  }
  // Only a regular expression after the last keyed rule can change the
  // verdict; without "!" rules any match is the verdict.
  if (!regex_->empty() && last < regex_position_.back()) {
    if (!any_whitelist_ && last >= 0) return IgnoreVerdict::Ignore;
    // Here no hit can be discarded for being limited to directories, so knowing that some pattern
    // matches is enough.
    if (!any_whitelist_ && (is_dir || !any_dir_only_regex_)) {
      if (regex_->any(path)) return IgnoreVerdict::Ignore;
    } else if (regex_->any(path)) {
      // Positions are collected only after any() has found a hit. They are ascending, so going
      // backwards the first one that applies to this kind of path is the latest rule.
      const std::vector<size_t> hits = regex_->matches(path);
      for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        if (!is_dir && regex_dir_only_[*it]) continue;
        last = std::max(last, regex_position_[*it]);
        break;
      }
    }
  }
  if (last < 0) return IgnoreVerdict::None;
  // With "*.log" at 0 and "!keep.log" at 1, "a/keep.log" is found under both; 1 is the higher
  // position and is negated, so the verdict is Include.
  return whitelist_[static_cast<size_t>(last)] ? IgnoreVerdict::Include
                                               : IgnoreVerdict::Ignore;
}

}  // namespace railvane
