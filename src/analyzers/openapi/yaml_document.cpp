/*
 * Turns one YAML document into a JsonValue by walking libyaml's event stream. run() pulls the
 * events and hands them on: a start event pushes a Frame, and scalars, aliases and finished
 * containers enter the frame on top through take_key() or attach(). A value attached while the
 * stack is empty becomes the root. Anchored values are copied into a table, from which aliases
 * copy them again. Counters for events, nodes, scalar bytes, comments, anchors and aliases are
 * held against YamlLimits, so a short text cannot expand without bound.
 */
#include "analyzers/openapi/yaml_document.h"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analyzers/openapi/message_text.h"
#include "core/text.h"

namespace railvane {

namespace {

// Counted in characters on each side of the problem column.
constexpr size_t kSnippetRadius = 64;
// The full form to which libyaml expands the tag "!!str".
constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

// False for empty text, so a bare "-" or "0x" does not pass as a number without digits.
bool all_of(std::string_view s, bool (*pred)(char)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}
bool is_dec(char c) {
  return c >= '0' && c <= '9';
}
bool is_oct(char c) {
  return c >= '0' && c <= '7';
}
bool is_hex(char c) {
  return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const size_t int_start = i;
  while (i < s.size() && is_dec(s[i])) ++i;
  const bool int_digits = i > int_start;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t frac_start = i;
    while (i < s.size() && is_dec(s[i])) ++i;
    // Digits are needed on at least one side of the dot: "5." and ".5" pass, "." does not.
    if (!int_digits && i == frac_start) return false;
  } else if (!int_digits) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const size_t exp_start = i;
    while (i < s.size() && is_dec(s[i])) ++i;
    // An exponent mark without digits, as in "1e" or "1e+", makes the whole text a string.
    if (i == exp_start) return false;
  }
  // Anything left over disqualifies the text, so "1.2.3" is no float.
  return i == s.size();
}

JsonValue float_value(std::string_view text, double f) {
  JsonNumber n;
  // The spelling is kept beside the parsed value, here and for the integers.
  n.text = std::string(text);
  n.kind = JsonNumberKind::Float;
  n.f = f;
  return JsonValue::number(std::move(n));
}

// An unsigned integer in `base`, or a float when it does not fit 64 bits.
JsonValue radix_value(std::string_view text, std::string_view digits,
                      int base) {
  JsonNumber n;
  n.text = std::string(text);
  auto r =
      std::from_chars(digits.data(), digits.data() + digits.size(), n.u, base);
  // The caller has checked the digits, so the one failure left is a value beyond 64 bits.
  if (r.ec == std::errc()) {
    n.kind = JsonNumberKind::Unsigned;
    n.f = static_cast<double>(n.u);
    return JsonValue::number(std::move(n));
  }
  double f = 0;
  for (char c : digits) {
    // Setting bit 0x20 folds "A" to "a". "0x1F" as a float would run 1, then 1 * 16 + 15 = 31.
    const int d = is_dec(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    f = f * base + d;
  }
  return float_value(text, f);
}

// Resolves a plain scalar by the core schema; an error text for numbers
// that are not finite.
Result<JsonValue, std::string> plain_scalar(std::string_view s) {
  // The tests run from the narrowest spelling to the widest, and what matches none of them is a
  // string. An empty plain scalar, as after "key:", is null.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
    return JsonValue();
  }
  if (s == "true" || s == "True" || s == "TRUE")
    return JsonValue::boolean(true);
  if (s == "false" || s == "False" || s == "FALSE") {
    return JsonValue::boolean(false);
  }
  std::string_view unsigned_part = s;
  // std::from_chars accepts a leading "-" but no "+", so a positive number is parsed without its
  // sign and a negative one from the full text.
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+'))
    unsigned_part.remove_prefix(1);
  // A leading zero does not mean octal here: "017" is 17, and only "0o17" is 15.
  if (all_of(unsigned_part, is_dec)) {
    JsonNumber n;
    n.text = std::string(s);
    if (!negative) {
      auto r =
          std::from_chars(unsigned_part.data(),
                          unsigned_part.data() + unsigned_part.size(), n.u);
      if (r.ec == std::errc()) {
        n.kind = JsonNumberKind::Unsigned;
        n.f = static_cast<double>(n.u);
        return JsonValue::number(std::move(n));
      }
    } else {
      auto r = std::from_chars(s.data(), s.data() + s.size(), n.i);
      if (r.ec == std::errc()) {
        n.kind = JsonNumberKind::Signed;
        n.f = static_cast<double>(n.i);
        return JsonValue::number(std::move(n));
      }
    }
    // Too long for 64 bits: a float, as in JSON.
  }
  // Compared with the signed text, so "-0x10" matches neither prefix and stays a string.
  if (s.size() > 2 && s.substr(0, 2) == "0o" && all_of(s.substr(2), is_oct)) {
    return radix_value(s, s.substr(2), 8);
  }
  if (s.size() > 2 && s.substr(0, 2) == "0x" && all_of(s.substr(2), is_hex)) {
    return radix_value(s, s.substr(2), 16);
  }
  // Also catches decimal integers that overflowed above, since plain digits fit the float pattern:
  // 18446744073709551616 becomes a float of about 1.8e19.
  if (is_core_float(s)) {
    // strtod needs a terminating NUL, which a string_view does not promise.
    std::string copy(s);
    errno = 0;
    const double f = std::strtod(copy.c_str(), nullptr);
    // A text such as "1e400" fits the pattern but overflows to infinity.
    if (!std::isfinite(f))
      return unexpected(std::string("YAML numbers must be finite"));
    return float_value(s, f);
  }
  // Infinity may carry a sign, so it is compared without one; "-.nan" is not a number form and
  // falls through to a string.
  std::string_view special = unsigned_part;
  if (special == ".inf" || special == ".Inf" || special == ".INF" ||
      s == ".nan" || s == ".NaN" || s == ".NAN") {
    return unexpected(std::string("YAML numbers must be finite"));
  }
  return JsonValue::string(std::string(s));
}

// A table entry for one anchor name: a full copy of the value with what that copy costs, so an
// alias can be checked against the budgets before anything is copied. The default state, open with
// zero costs, marks a container that has started but not ended.
struct Anchor {
  bool open = true;
  JsonValue value;
  // Set for scalars only. An alias used as a mapping key needs this spelling, and its absence
  // tells that the anchor is a container.
  std::optional<std::string> scalar_text;  // the scalar as written
  uint64_t nodes = 0;
  uint64_t events = 0;  // replayed ones included
  uint64_t scalar_bytes = 0;
  uint32_t height = 0;   // levels below the anchored value
  uint32_t nesting = 0;  // alias replays nested inside it
};

// A sequence or mapping whose end event has not come yet. The "at_start" fields are counter
// readings taken when it opened; subtracting them at the end gives the cost of the container with
// everything inside it.
struct Frame {
  bool is_map = false;
  JsonValue value;
  std::optional<std::string> anchor;
  uint64_t nodes_at_start = 0;
  uint64_t events_at_start = 0;
  uint64_t bytes_at_start = 0;
  uint32_t height = 0;
  uint32_t nesting = 0;
  // Mappings: the key waiting for its value, the keys written explicitly,
  // and the mappings a "<<" key merges in at the end.
  std::optional<std::string> key;
  bool key_is_merge = false;
  // Holds every key of the mapping so far, for the duplicate check and later to decide which
  // merged members are still wanted.
  std::unordered_set<std::string> keys;
  std::vector<JsonValue> merges;
};

// A finished value on its way into its parent.
struct Node {
  JsonValue value;
  uint32_t height = 0;
  uint32_t nesting = 0;
};

// Reads one document in a single run(). It keeps a view of the text and a reference to the limits,
// so both must outlive it.
class YamlReader {
 public:
  YamlReader(std::string_view text, const YamlLimits& limits)
      : text_(text), limits_(limits) {
    // libyaml skips a byte-order mark without counting it in its marks.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") cursor_bytes_ = 3;
  }
  ~YamlReader() {
    if (initialised_) yaml_parser_delete(&parser_);
  }
  // A copy would hold the same libyaml buffers, and both destructors would delete them.
  YamlReader(const YamlReader&) = delete;
  YamlReader& operator=(const YamlReader&) = delete;

  Result<JsonValue, std::string> run();

 private:
  using Status_ = Status<std::string>;

  std::string at(const yaml_mark_t& mark, std::string_view message) const {
    // libyaml counts lines and columns from zero, messages from one.
    return fmt::format("{} at line {} column {}", message,
                       std::min<size_t>(mark.line + 1, UINT32_MAX),
                       std::min<size_t>(mark.column + 1, UINT32_MAX));
  }
  Status_ fail(const yaml_mark_t& mark, std::string_view message) const {
    return unexpected(at(mark, message));
  }
  std::string parser_error() const;
  size_t byte_of(size_t char_index);
  Status_ count_comments(const yaml_event_t& event);
  Status_ count_nodes(uint64_t n, const yaml_mark_t& mark);
  Status_ count_bytes(uint64_t n, const yaml_mark_t& mark);
  Status_ check_level(uint32_t height, const yaml_mark_t& mark) const;
  Status_ define_anchor(const yaml_event_t& event);
  // Keeps `anchor` under `name` for later aliases, counting its copy.
  Status_ keep_anchor(const std::string& name, Anchor anchor,
                      const yaml_mark_t& mark);
  Status_ on_scalar(const yaml_event_t& event);
  Status_ on_alias(const yaml_event_t& event);
  Status_ on_start(const yaml_event_t& event, bool is_map);
  Status_ on_end(const yaml_event_t& event);
  Status_ take_key(std::string key, bool plain, const yaml_mark_t& mark);
  Status_ attach(Node node, const yaml_mark_t& mark);
  // Events as if every alias had been written out in full; anchors measure their size with this.
  uint64_t expanded_events() const { return events_ + replayed_; }
  bool expects_key() const {
    // In a mapping, a key is due whenever none is waiting for its value.
    return !stack_.empty() && stack_.back().is_map && !stack_.back().key;
  }

  std::string_view text_;
  const YamlLimits& limits_;
  yaml_parser_t parser_{};
  bool initialised_ = false;

  // Its size is the current nesting level, which check_level compares with the limit.
  std::vector<Frame> stack_;
  std::map<std::string, Anchor, std::less<>> anchors_;
  // Optional, so that a document whose value is null differs from no document at all.
  std::optional<JsonValue> root_;
  uint64_t events_ = 0;
  uint64_t replayed_ = 0;
  uint64_t nodes_ = 0;
  uint64_t scalar_bytes_ = 0;
  uint64_t comment_bytes_ = 0;
  // Nodes and scalar bytes of the copies that the anchor table keeps.
  uint64_t held_nodes_ = 0;
  uint64_t held_bytes_ = 0;
  uint64_t aliases_ = 0;
  uint64_t anchor_count_ = 0;
  uint64_t merge_keys_ = 0;
  uint64_t documents_ = 0;
  // Character index (libyaml's marks) to byte offset, moving forward only.
  size_t cursor_chars_ = 0;
  size_t cursor_bytes_ = 0;
  size_t scanned_to_ = 0;  // characters already searched for comments
};

std::string YamlReader::parser_error() const {
  std::string problem =
      parser_.problem != nullptr ? parser_.problem : "invalid YAML";
  if (parser_.context != nullptr) {
    problem = fmt::format("{} {}", problem, parser_.context);
  }
  yaml_mark_t mark = parser_.problem_mark;
  if (parser_.error == YAML_READER_ERROR) {
    // Reader errors have a byte offset only.
    const size_t offset = std::min(parser_.problem_offset, text_.size());
    const std::string_view before = text_.substr(0, offset);
    mark.line =
        static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t line_start = before.rfind('\n');
    mark.column = count_chars(before.substr(
        line_start == std::string_view::npos ? 0 : line_start + 1));
  }
  std::string message = at(mark, message_text(problem));
  // A cropped piece of the line around the problem.
  size_t line_start = 0;
  for (size_t line = 0; line < mark.line && line_start < text_.size(); ++line) {
    const size_t nl = text_.find('\n', line_start);
    if (nl == std::string_view::npos) {
      // The mark lies past the last line, so the snippet becomes empty and is left out below.
      line_start = text_.size();
      break;
    }
    line_start = nl + 1;
  }
  size_t line_end = text_.find('\n', line_start);
  if (line_end == std::string_view::npos) line_end = text_.size();
  std::string_view line = text_.substr(line_start, line_end - line_start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The window starts up to 64 characters before the problem and holds at most 128. For column 100
  // it begins at character 36; offsets in characters are turned into bytes before cutting.
  const size_t from_chars =
      mark.column > kSnippetRadius ? mark.column - kSnippetRadius : 0;
  const size_t from = prefix_bytes_for_chars(line, from_chars);
  line.remove_prefix(from);
  line = line.substr(0, prefix_bytes_for_chars(line, 2 * kSnippetRadius));
  if (!trim_white_space(line).empty()) {
    message += fmt::format(": near \"{}\"", message_text(line));
  }
  return message;
}

size_t YamlReader::byte_of(size_t char_index) {
  // The cursor continues from the last call, so all calls together walk the text once. Callers
  // must ask for indexes that do not decrease: a smaller one returns the present position, not its
  // own.
  while (cursor_chars_ < char_index && cursor_bytes_ < text_.size()) {
    size_t len = 1;
    decode_utf8(text_, cursor_bytes_, len);
    cursor_bytes_ += len;
    ++cursor_chars_;
  }
  return cursor_bytes_;
}

// Comments lie only between the spans of events (libyaml drops them), so
// the gaps before each event are searched for them.
YamlReader::Status_ YamlReader::count_comments(const yaml_event_t& event) {
  const size_t start = event.start_mark.index;
  if (start > scanned_to_) {
    // The nearer index has to be asked first, because the cursor cannot go back for it.
    const size_t from = byte_of(scanned_to_);
    const size_t to = byte_of(start);
    std::string_view gap = text_.substr(from, to - from);
    // A gap "  # ab" followed by a newline adds 4 bytes, from the "#" to just before the line
    // break. The search resumes at that break, so a second "#" in the same comment is not counted
    // twice.
    for (size_t hash = gap.find('#'); hash != std::string_view::npos;
         hash = gap.find('#', hash)) {
      size_t end = gap.find_first_of("\r\n", hash);
      if (end == std::string_view::npos) end = gap.size();
      comment_bytes_ += end - hash;
      hash = end;
    }
    if (comment_bytes_ > limits_.comment_bytes) {
      return fail(
          event.start_mark,
          fmt::format("YAML document exceeds the {}-byte comment budget",
                      limits_.comment_bytes));
    }
  }
  // Covers the event's own span, so a "#" inside a scalar is not taken for a comment, and does not
  // move back when an event's marks lie before it.
  scanned_to_ = std::max({scanned_to_, start, event.end_mark.index});
  return Ok{};
}

YamlReader::Status_ YamlReader::count_nodes(uint64_t n,
                                            const yaml_mark_t& mark) {
  // Copies kept for aliases count too, so nested anchors cannot multiply
  // the memory held.
  const uint64_t held = nodes_ + held_nodes_;
  // Checking `n` by itself first keeps the subtraction from wrapping. With a limit of 10 and 8
  // held, 2 more pass (8 is not above 8) and 3 fail (8 is above 7).
  if (n > limits_.nodes || held > limits_.nodes - n) {
    return fail(mark, fmt::format("YAML document exceeds the {}-node budget",
                                  limits_.nodes));
  }
  nodes_ += n;
  return Ok{};
}

YamlReader::Status_ YamlReader::count_bytes(uint64_t n,
                                            const yaml_mark_t& mark) {
  const uint64_t held = scalar_bytes_ + held_bytes_;
  if (n > limits_.scalar_bytes || held > limits_.scalar_bytes - n) {
    return fail(mark,
                fmt::format("YAML document exceeds the {}-byte scalar budget",
                            limits_.scalar_bytes));
  }
  scalar_bytes_ += n;
  return Ok{};
}

// A value whose deepest part lies `height` levels below it, placed at the
// current level.
YamlReader::Status_ YamlReader::check_level(uint32_t height,
                                            const yaml_mark_t& mark) const {
  // With a limit of 3 and two containers open, an alias to a value of height 1 fits, while height
  // 2 would reach level 4 and fails. The sum also covers parts that are copied without events of
  // their own.
  if (stack_.size() + height > limits_.depth) {
    return fail(mark,
                fmt::format("YAML document exceeds the {}-level depth budget",
                            limits_.depth));
  }
  return Ok{};
}

YamlReader::Status_ YamlReader::define_anchor(const yaml_event_t& event) {
  // Counts definitions, not names: redefining an anchor uses up the budget again.
  if (++anchor_count_ > limits_.anchors) {
    return fail(event.start_mark,
                fmt::format("YAML document exceeds the {}-anchor budget",
                            limits_.anchors));
  }
  return Ok{};
}

YamlReader::Status_ YamlReader::keep_anchor(const std::string& name,
                                            Anchor anchor,
                                            const yaml_mark_t& mark) {
  auto found = anchors_.find(name);
  // Also the normal path for a container, whose open placeholder from on_start is replaced here
  // when on_end brings the finished value.
  if (found != anchors_.end()) {
    // A redefined anchor frees the copy it held.
    held_nodes_ -= found->second.open ? 0 : found->second.nodes;
    held_bytes_ -= found->second.open ? 0 : found->second.scalar_bytes;
    anchors_.erase(found);
  }
  if (auto c = count_nodes(anchor.nodes, mark); !c) return c;
  if (auto c = count_bytes(anchor.scalar_bytes, mark); !c) return c;
  // The copy was charged to the live counters just to test it against the limits. It now moves to
  // the held ones, because open frames later subtract their start readings from the live counters
  // and must not find the table's copies in them.
  nodes_ -= anchor.nodes;
  scalar_bytes_ -= anchor.scalar_bytes;
  held_nodes_ += anchor.nodes;
  held_bytes_ += anchor.scalar_bytes;
  anchors_.emplace(name, std::move(anchor));
  return Ok{};
}

YamlReader::Status_ YamlReader::take_key(std::string key, bool plain,
                                         const yaml_mark_t& mark) {
  Frame& top = stack_.back();
  // A quoted "<<" or one reached through an alias is an ordinary key. Merge keys stay out of
  // `keys`, so a mapping may hold several.
  if (plain && key == "<<") {
    if (++merge_keys_ > limits_.merge_keys) {
      return fail(mark, fmt::format("YAML document exceeds the {}-merge-key "
                                    "budget",
                                    limits_.merge_keys));
    }
    top.key_is_merge = true;
    top.key = std::move(key);
    return Ok{};
  }
  // Keys are compared by their text, so 1 and "1" in one mapping are duplicates. The insertion
  // copies the key, which is moved into the frame afterwards.
  if (!top.keys.insert(key).second) {
    return fail(mark,
                fmt::format("duplicate mapping key '{}'", message_text(key)));
  }
  top.key_is_merge = false;
  top.key = std::move(key);
  return Ok{};
}

YamlReader::Status_ YamlReader::attach(Node node, const yaml_mark_t& mark) {
  if (stack_.empty()) {
    root_ = std::move(node.value);
    return Ok{};
  }
  Frame& top = stack_.back();
  // A scalar has height 0, a list of scalars 1, and a mapping holding that list 2.
  top.height = std::max(top.height, node.height + 1);
  // Taken over without adding one, since containers do not deepen alias nesting; on_alias adds the
  // level.
  top.nesting = std::max(top.nesting, node.nesting);
  if (!top.is_map) {
    top.value.as_array().push_back(std::move(node.value));
    return Ok{};
  }
  // A key is waiting here: the handlers send a value to take_key or refuse it when a key is due,
  // and a container's key has been waiting since before its start.
  std::string key = std::move(*top.key);
  top.key.reset();
  if (!top.key_is_merge) {
    top.value.as_object().push_back(
        JsonMember{std::move(key), std::move(node.value)});
    return Ok{};
  }
  auto bad_merge = [&] {
    return fail(mark,
                "YAML merge key '<<' needs a mapping or a sequence of "
                "mappings");
  };
  // Merged mappings are set aside until the mapping ends, because explicit keys after the "<<"
  // must still win over them.
  if (node.value.is_object()) {
    top.merges.push_back(std::move(node.value));
    return Ok{};
  }
  if (!node.value.is_array()) return bad_merge();
  for (JsonValue& m : node.value.as_array()) {
    if (!m.is_object()) return bad_merge();
    top.merges.push_back(std::move(m));
  }
  return Ok{};
}

YamlReader::Status_ YamlReader::on_scalar(const yaml_event_t& event) {
  const auto& s = event.data.scalar;
  // Built with the length, so a NUL inside a quoted scalar does not cut the text short.
  std::string text(reinterpret_cast<const char*>(s.value), s.length);
  if (auto c = check_level(0, event.start_mark); !c) return c;
  if (auto c = count_nodes(1, event.start_mark); !c) return c;
  if (auto c = count_bytes(text.size(), event.start_mark); !c) return c;
  const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
  if (s.anchor != nullptr) {
    if (auto c = define_anchor(event); !c) return c;
  }
  std::optional<std::string> anchor_name;
  if (s.anchor != nullptr) {
    anchor_name = reinterpret_cast<const char*>(s.anchor);
  }
  // Read before take_key runs, since that call changes the answer.
  const bool is_key = expects_key();
  JsonValue value;
  const std::string_view tag =
      s.tag != nullptr ? reinterpret_cast<const char*>(s.tag) : "";
  // Quoted scalars and those tagged "!" or "!!str" stay strings. An unanchored key needs no typed
  // value, but an anchored one does: after "&n 5: x", the alias *n gives the number 5 as a value
  // and the text "5" as a key.
  if (plain && tag != "!" && tag != kStrTag && (!is_key || anchor_name)) {
    auto v = plain_scalar(text);
    if (v) {
      value = std::move(v).value();
    } else if (is_key) {
      value = JsonValue::string(text);  // keys are texts as written
    } else {
      return fail(event.start_mark, v.error());
    }
  } else {
    value = JsonValue::string(text);
  }
  if (anchor_name) {
    Anchor a;
    a.open = false;
    // Copied, as `value` or `text` is still moved on into the parent below.
    a.value = value;
    a.scalar_text = text;
    a.nodes = 1;
    a.events = 1;
    a.scalar_bytes = text.size();
    if (auto c = keep_anchor(*anchor_name, std::move(a), event.start_mark);
        !c) {
      return c;
    }
  }
  if (is_key) return take_key(std::move(text), plain, event.start_mark);
  return attach(Node{std::move(value), 0, 0}, event.start_mark);
}

YamlReader::Status_ YamlReader::on_alias(const yaml_event_t& event) {
  const std::string name(
      reinterpret_cast<const char*>(event.data.alias.anchor));
  const yaml_mark_t& mark = event.start_mark;
  // The checks run before the anchor's value is copied, so a refused alias costs no expansion.
  if (++aliases_ > limits_.aliases) {
    return fail(mark, fmt::format("YAML document exceeds the {}-alias budget",
                                  limits_.aliases));
  }
  auto found = anchors_.find(name);
  if (found == anchors_.end()) {
    return fail(mark, fmt::format("YAML alias '*{}' names no anchor",
                                  message_text(name)));
  }
  Anchor& anchor = found->second;
  if (anchor.open) {
    return fail(mark, fmt::format("YAML alias '*{}' refers to a node that "
                                  "contains it",
                                  message_text(name)));
  }
  // With "&b [*a]" over a plain list a, b has nesting 1, and a later *b makes 2. This bounds
  // chains of anchors built on one another.
  if (anchor.nesting + 1 > limits_.replay_nesting) {
    return fail(mark, fmt::format("YAML aliases nest deeper than {} levels",
                                  limits_.replay_nesting));
  }
  if (anchor.events > limits_.replayed_events ||
      replayed_ > limits_.replayed_events - anchor.events) {
    return fail(mark,
                fmt::format("YAML document exceeds the {}-event alias replay "
                            "budget",
                            limits_.replayed_events));
  }
  // Enclosing anchors include this in their own size. "&a [x, y]" is 4 events, so "&b [*a, *a]"
  // counts 4 of its own plus 8 replayed, 12 in all.
  replayed_ += anchor.events;
  if (auto c = check_level(anchor.height, mark); !c) return c;
  // Charged for the whole copy: each alias to that list a costs 3 nodes, the same as writing it
  // again.
  if (auto c = count_nodes(anchor.nodes, mark); !c) return c;
  if (auto c = count_bytes(anchor.scalar_bytes, mark); !c) return c;
  if (expects_key()) {
    if (!anchor.scalar_text) {
      return fail(mark, "YAML mapping keys must be scalars");
    }
    // Passed as not plain, so an anchored "<<" used through an alias does not start a merge.
    return take_key(*anchor.scalar_text, false, mark);
  }
  // Copies the value and leaves the table's own for further aliases, even when the copy is taken
  // apart as a merge.
  return attach(Node{anchor.value, anchor.height, anchor.nesting + 1}, mark);
}

YamlReader::Status_ YamlReader::on_start(const yaml_event_t& event,
                                         bool is_map) {
  // This container would itself be the key, which a JSON object cannot hold.
  if (expects_key()) {
    return fail(event.start_mark, "YAML mapping keys must be scalars");
  }
  if (auto c = check_level(0, event.start_mark); !c) return c;
  if (auto c = count_nodes(1, event.start_mark); !c) return c;
  const yaml_char_t* anchor = is_map ? event.data.mapping_start.anchor
                                     : event.data.sequence_start.anchor;
  Frame frame;
  frame.is_map = is_map;
  frame.value = is_map ? JsonValue::object() : JsonValue::array();
  if (anchor != nullptr) {
    if (auto c = define_anchor(event); !c) return c;
    frame.anchor = reinterpret_cast<const char*>(anchor);
    // An alias met before the end refers to a node still open.
    if (auto c = keep_anchor(*frame.anchor, Anchor{}, event.start_mark); !c) {
      return c;
    }
  }
  // One less than now, because this container and its start event are already counted and belong
  // to its size. Its bytes need no such step: a container has none of its own.
  frame.nodes_at_start = nodes_ - 1;
  frame.events_at_start = expanded_events() - 1;
  frame.bytes_at_start = scalar_bytes_;
  stack_.push_back(std::move(frame));
  return Ok{};
}

YamlReader::Status_ YamlReader::on_end(const yaml_event_t& event) {
  // libyaml pairs each end event with a start, so the stack is not empty here. The frame leaves it
  // first, which makes its parent the top for attach().
  Frame frame = std::move(stack_.back());
  stack_.pop_back();
  if (frame.is_map) {
    // Explicit keys win over merged ones; earlier merged mappings win over
    // later ones.
    for (JsonValue& merged : frame.merges) {
      for (JsonMember& member : merged.as_object()) {
        // {a: 1, <<: [{a: 2, b: 3}, {b: 4, c: 5}]} ends as a: 1, b: 3, c: 5. Merged members go
        // behind the explicit ones.
        if (frame.keys.insert(member.key).second) {
          frame.value.as_object().push_back(std::move(member));
        }
      }
    }
  }
  // Comes after the merge, so aliases see the merged members, and before attach(), which takes the
  // value away.
  if (frame.anchor) {
    Anchor a;
    a.open = false;
    a.value = frame.value;
    a.nodes = nodes_ - frame.nodes_at_start;
    a.events = expanded_events() - frame.events_at_start;
    a.scalar_bytes = scalar_bytes_ - frame.bytes_at_start;
    a.height = frame.height;
    a.nesting = frame.nesting;
    if (auto c = keep_anchor(*frame.anchor, std::move(a), event.start_mark);
        !c) {
      return c;
    }
  }
  return attach(Node{std::move(frame.value), frame.height, frame.nesting},
                event.start_mark);
}

Result<JsonValue, std::string> YamlReader::run() {
  if (!yaml_parser_initialize(&parser_)) {
    return unexpected(std::string("YAML reader could not start"));
  }
  // Set only after success, since the destructor deletes the parser on this flag.
  initialised_ = true;
  yaml_parser_set_input_string(
      &parser_, reinterpret_cast<const unsigned char*>(text_.data()),
      text_.size());
  // No encoding is set: libyaml then skips a byte-order mark without
  // counting it in its marks, as the comment cursor expects.
  while (true) {
    yaml_event_t event;
    // A failed parse leaves no event to free, so the guard is set up after this check.
    if (!yaml_parser_parse(&parser_, &event)) {
      return unexpected(parser_error());
    }
    // Frees the event on each way out of the loop body, including the early returns. The handlers
    // therefore copy what they keep of its text.
    struct EventGuard {
      yaml_event_t* e;
      ~EventGuard() { yaml_event_delete(e); }
    } guard{&event};
    if (++events_ > limits_.events) {
      return unexpected(
          at(event.start_mark,
             fmt::format("YAML document exceeds the {}-event budget",
                         limits_.events)));
    }
    Status_ step = count_comments(event);
    if (!step) return unexpected(std::move(step).error());
    switch (event.type) {
      case YAML_STREAM_END_EVENT:
        // Empty input and input made of comments alone have no document. A bare "---" does have
        // one, holding an empty scalar, and gives null.
        if (documents_ == 0 || !root_) {
          return unexpected(
              at(event.start_mark, "YAML input holds no document"));
        }
        return std::move(*root_);
      case YAML_DOCUMENT_START_EVENT:
        // Refused at the start of the second document, before its value could replace the root.
        if (++documents_ > 1) {
          return unexpected(at(event.start_mark,
                               "YAML input must hold exactly one document"));
        }
        break;
      case YAML_SCALAR_EVENT:
        step = on_scalar(event);
        break;
      case YAML_ALIAS_EVENT:
        step = on_alias(event);
        break;
      case YAML_SEQUENCE_START_EVENT:
        step = on_start(event, false);
        break;
      case YAML_MAPPING_START_EVENT:
        step = on_start(event, true);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        step = on_end(event);
        break;
      // The stream start and the document end carry nothing to store.
      default:
        break;
    }
    if (!step) return unexpected(std::move(step).error());
  }
}

}  // namespace

Result<JsonValue, std::string> read_yaml_document(std::string_view text,
                                                  const YamlLimits& limits) {
  return YamlReader(text, limits).run();
}

}  // namespace railvane
