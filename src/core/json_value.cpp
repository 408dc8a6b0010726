/*
 * Turns JSON text into a tree of JsonValue, checking grammar, UTF-8 and the caller's limits in one
 * pass. The tokenizer walks the text with a byte position, a line and a column that advance
 * together, and hands out one token per call with its starting place. The parser pulls those
 * tokens and keeps its open containers on a heap stack, attaching each finished value to the
 * container on top. The first error stops the run and is returned with a position, and no partial
 * tree is handed back.
 */
#include "core/json_value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/text.h"

namespace railvane {

std::string JsonError::to_string() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// The factories start from a default value and set the tag with its one matching field, which
// keeps the two in step. Null needs no factory: it is the default value.
JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.type_ = JsonType::Boolean;
  v.bool_ = b;
  return v;
}

JsonValue JsonValue::number(JsonNumber n) {
  JsonValue v;
  v.type_ = JsonType::Number;
  v.number_ = std::move(n);
  return v;
}

JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.type_ = JsonType::String;
  v.string_ = std::move(s);
  return v;
}

// Starts empty; the parser appends the elements later through the mutable as_array().
JsonValue JsonValue::array() {
  JsonValue v;
  v.type_ = JsonType::Array;
  return v;
}

JsonValue JsonValue::object() {
  JsonValue v;
  v.type_ = JsonType::Object;
  return v;
}

// None of these accessors looks at type_. Called on a value of another kind, one returns the field
// that kind leaves unused instead of failing, so test the type first.
bool JsonValue::as_bool() const {
  return bool_;
}
const JsonNumber& JsonValue::as_number() const {
  return number_;
}
const std::string& JsonValue::as_string() const {
  return string_;
}
const std::vector<JsonValue>& JsonValue::as_array() const {
  return array_;
}
std::vector<JsonValue>& JsonValue::as_array() {
  return array_;
}
const std::vector<JsonMember>& JsonValue::as_object() const {
  return object_;
}
std::vector<JsonMember>& JsonValue::as_object() {
  return object_;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  // Searches from the back so that the last of several equal keys wins: in {"a":1,"a":2},
  // find("a") gives 2. The scan is linear, and a value that is not an object has no members and
  // yields nullptr.
  for (auto it = object_.rbegin(); it != object_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Tokenizer

namespace {

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for anything that is not a hex digit, which read_hex4 relies on to reject an escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a decimal number text that overflowed a double is huge (as
// opposed to so tiny that it rounds to zero). Only its order of magnitude
// matters: leading digits before the point, or zeros after it, plus the
// exponent.
bool magnitude_is_huge(std::string_view text) {
  // Expects text that read_number has already accepted: it is not empty, and digits follow any
  // 'e'. The indexing here and after the exponent mark depends on that.
  size_t i = text[0] == '-' ? 1 : 0;
  int64_t magnitude = 0;
  bool nonzero = false;
  size_t int_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  std::string_view int_part = text.substr(int_start, i - int_start);
  size_t first = int_part.find_first_not_of('0');
  if (first != std::string_view::npos) {
    nonzero = true;
    // With magnitude m the number lies from 10^(m-1) up to, but not including, 10^m. So 123 gives
    // 3, and a lone 0 before the point leaves the choice to the fraction.
    magnitude = static_cast<int64_t>(int_part.size() - first);
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    int64_t zeros = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (!nonzero) {
        if (text[i] == '0') {
          ++zeros;
        } else {
          nonzero = true;
          // The first nonzero fraction digit settles the magnitude: 0.001 has two zeros after the
          // point and gives -2. Later digits cannot change it.
          magnitude = -zeros;
        }
      }
      ++i;
    }
  }
  // A number made of zeros stays zero whatever its exponent, so 0e999 is not huge.
  if (!nonzero) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    int64_t exponent = 0;
    for (; i < text.size(); ++i) {
      // Saturate: any exponent this large decides on its own.
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  // The sign is enough because the caller already knows the value is out of a double's range:
  // 1e400 gives 1 + 400 = 401, huge, while 1e-400 gives 1 - 400 = -399, tiny.
  return magnitude > 0;
}

}  // namespace

JsonTokenizer::JsonTokenizer(std::string_view text, bool allow_comments)
    : text_(text), allow_comments_(allow_comments) {}

JsonError JsonTokenizer::error_at(std::string message, uint32_t line,
                                  uint32_t column) const {
  return JsonError{std::move(message), line, column};
}

JsonError JsonTokenizer::error_here(std::string message) const {
  return error_at(std::move(message), line_, column_);
}

// The caller guarantees that `bytes` more bytes exist. Going byte by byte keeps line and column
// right for error messages: a line feed starts a new line at column 1, and a two-byte character
// moves the column by one.
void JsonTokenizer::advance(size_t bytes) {
  const size_t end = pos_ + bytes;
  for (; pos_ < end; ++pos_) {
    const unsigned char b = static_cast<unsigned char>(text_[pos_]);
    if (b == '\n') {
      ++line_;
      column_ = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++column_;  // count characters: every byte but continuation bytes
    }
  }
}

Status<JsonError> JsonTokenizer::skip_space() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (is_json_space(c)) {
      advance(1);
      continue;
    }
    // A slash that opens no comment is left in place, so next() reports it as "expected value".
    if (!allow_comments_ || c != '/' || pos_ + 1 >= text_.size()) break;
    const char d = text_[pos_ + 1];
    if (d == '/') {
      // The line feed itself is not part of the comment; the next round takes it as white space.
      size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      advance(end - pos_);
    } else if (d == '*') {
      const uint32_t line = line_, column = column_;
      const size_t end = text_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) {
        return unexpected(error_at("unterminated comment", line, column));
      }
      advance(end + 2 - pos_);
    } else {
      break;
    }
  }
  return Ok{};
}

// Call with the position on the opening quote. Returns the decoded text without quotes; each round
// copies a plain run and then deals with the one byte that ended it.
Result<std::string, JsonError> JsonTokenizer::read_string() {
  advance(1);  // the opening quote
  std::string out;
  while (true) {
    // Copy the longest run of plain ASCII in one go.
    size_t run = pos_;
    while (run < text_.size()) {
      const unsigned char b = static_cast<unsigned char>(text_[run]);
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
      ++run;
    }
    out.append(text_.substr(pos_, run - pos_));
    // The column can be raised directly, without advance(), because the run holds no line feeds
    // and no multi-byte characters.
    column_ += static_cast<uint32_t>(run - pos_);
    pos_ = run;
    if (pos_ >= text_.size()) {
      return unexpected(error_here("unexpected end of input in string"));
    }
    const unsigned char b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') {
      advance(1);
      return out;
    }
    // A raw line feed or tab is refused here too; such characters must be written as escapes.
    if (b < 0x20) {
      return unexpected(error_here("control character in string"));
    }
    if (b >= 0x80) {
      size_t len;
      const char32_t c = decode_utf8(text_, pos_, len);
      // U+FFFD may be the decoder's sign of bad bytes or a real character in the input. Comparing
      // the source bytes with the encoding of U+FFFD tells them apart, so a genuine one is kept.
      if (c == 0xFFFD && text_.substr(pos_, len) != "\xEF\xBF\xBD") {
        return unexpected(error_here("invalid UTF-8 in string"));
      }
      out.append(text_.substr(pos_, len));
      advance(len);
      continue;
    }
    // A backslash escape.
    const uint32_t line = line_, column = column_;
    if (pos_ + 1 >= text_.size()) {
      return unexpected(error_here("unexpected end of input in string"));
    }
    const char e = text_[pos_ + 1];
    char simple = 0;
    switch (e) {
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case '/':
        simple = '/';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u':
        break;
      default:
        return unexpected(error_here("invalid escape in string"));
    }
    if (simple != 0) {
      out.push_back(simple);
      advance(2);
      continue;
    }
    // Reads four hex digits at `at`, checking the bounds first. On false, `value` may be unset or
    // half built and must not be used.
    auto read_hex4 = [&](size_t at, uint32_t& value) {
      if (at + 4 > text_.size()) return false;
      value = 0;
      for (size_t k = 0; k < 4; ++k) {
        const int h = hex_value(text_[at + k]);
        if (h < 0) return false;
        value = value * 16 + static_cast<uint32_t>(h);
      }
      return true;
    };
    uint32_t unit;
    if (!read_hex4(pos_ + 2, unit)) {
      return unexpected(error_here("invalid \\u escape in string"));
    }
    size_t consumed = 6;
    char32_t c = unit;
    // A low half is valid just after a high half, and that pairing is consumed below, so one met
    // here stands alone.
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return unexpected(error_at("lone surrogate in \\u escape", line, column));
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low;
      // The order matters: the length test guards both character reads, and `low` is compared
      // after read_hex4 has filled it.
      if (pos_ + 7 >= text_.size() || text_[pos_ + 6] != '\\' ||
          text_[pos_ + 7] != 'u' || !read_hex4(pos_ + 8, low) || low < 0xDC00 ||
          low > 0xDFFF) {
        return unexpected(
            error_at("lone surrogate in \\u escape", line, column));
      }
      c = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      consumed = 12;
    }
    append_utf8(out, c);
    advance(consumed);
  }
}

// Call with the position on '-' or a digit. The scan uses its own index and moves the tokenizer at
// the very end, so errors point to the start of the number.
Result<JsonNumber, JsonError> JsonTokenizer::read_number() {
  const size_t start = pos_;
  size_t i = pos_;
  auto digits = [&] {
    const size_t from = i;
    while (i < text_.size() && is_digit(text_[i])) ++i;
    return i > from;
  };
  bool integer = true;
  if (text_[i] == '-') ++i;
  // A leading 0 ends the integer part. In "01" the number is 0, and the 1 is left over for the
  // parser to refuse.
  if (i < text_.size() && text_[i] == '0') {
    ++i;
  } else if (!digits()) {
    return unexpected(error_here("invalid number"));
  }
  if (i < text_.size() && text_[i] == '.') {
    ++i;
    integer = false;
    if (!digits()) return unexpected(error_here("invalid number"));
  }
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    ++i;
    integer = false;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (!digits()) return unexpected(error_here("invalid number"));
  }
  JsonNumber n;
  // The exact spelling is kept beside the parsed value, so digits that a double would round are
  // still available.
  n.text = std::string(text_.substr(start, i - start));
  const char* first = n.text.data();
  const char* last = first + n.text.size();
  bool parsed = false;
  // Integers are tried in an exact type first: u without a minus sign, i with one. f is filled as
  // well, so it can be read whichever kind is set.
  if (integer && n.text[0] != '-') {
    auto r = std::from_chars(first, last, n.u);
    if (r.ec == std::errc()) {
      n.kind = JsonNumberKind::Unsigned;
      n.f = static_cast<double>(n.u);
      parsed = true;
    }
  } else if (integer) {
    auto r = std::from_chars(first, last, n.i);
    if (r.ec == std::errc()) {
      n.kind = JsonNumberKind::Signed;
      n.f = static_cast<double>(n.i);
      parsed = true;
    }
  }
  // Reached by fractions, exponents and integers too large for their exact type, such as a 1
  // followed by thirty zeros, which becomes a Float instead of an error.
  if (!parsed) {
    n.kind = JsonNumberKind::Float;
    auto r = std::from_chars(first, last, n.f);
    // from_chars reports the same error for too large and too small and leaves n.f unset, so the
    // text has to decide: 1e400 is refused, 1e-400 becomes 0 and -1e-400 becomes -0.
    if (r.ec == std::errc::result_out_of_range) {
      if (magnitude_is_huge(n.text)) {
        return unexpected(error_here("JSON numbers must be finite"));
      }
      n.f = n.text[0] == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || !std::isfinite(n.f)) {
      return unexpected(error_here("JSON numbers must be finite"));
    }
  }
  advance(i - start);
  return n;
}

Result<JsonToken, JsonError> JsonTokenizer::next() {
  // White space goes first so that the line and column stored below are those of the token itself.
  if (auto s = skip_space(); !s) return unexpected(std::move(s).error());
  JsonToken token;
  token.line = line_;
  token.column = column_;
  if (pos_ >= text_.size()) {
    token.kind = JsonTokenKind::End;
    return token;
  }
  const char c = text_[pos_];
  auto single = [&](JsonTokenKind kind) {
    token.kind = kind;
    advance(1);
    return token;
  };
  auto word = [&](std::string_view w,
                  JsonTokenKind kind) -> Result<JsonToken, JsonError> {
    // substr stops at the end of the text, so a cut-off "tru" simply compares unequal. What
    // follows the word is not checked here: in "nullx" the x fails as the next token.
    if (text_.substr(pos_, w.size()) != w) {
      return unexpected(error_here("expected value"));
    }
    token.kind = kind;
    advance(w.size());
    return token;
  };
  switch (c) {
    case '[':
      return single(JsonTokenKind::BeginArray);
    case ']':
      return single(JsonTokenKind::EndArray);
    case '{':
      return single(JsonTokenKind::BeginObject);
    case '}':
      return single(JsonTokenKind::EndObject);
    case ':':
      return single(JsonTokenKind::Colon);
    case ',':
      return single(JsonTokenKind::Comma);
    case 't':
      return word("true", JsonTokenKind::True);
    case 'f':
      return word("false", JsonTokenKind::False);
    case 'n':
      return word("null", JsonTokenKind::Null);
    case '"': {
      auto s = read_string();
      if (!s) return unexpected(std::move(s).error());
      token.kind = JsonTokenKind::String;
      token.text = std::move(s).value();
      return token;
    }
    default:
      break;
  }
  if (c == '-' || is_digit(c)) {
    auto n = read_number();
    if (!n) return unexpected(std::move(n).error());
    token.kind = JsonTokenKind::Number;
    token.number = std::move(n).value();
    return token;
  }
  return unexpected(error_here("expected value"));
}

// Reads a full token and then puts position, line and column back, so a long string is decoded
// again by the following next(). A token that fails to read looks like End; calling next() gives
// the actual error.
JsonTokenKind JsonTokenizer::peek_kind() {
  const size_t pos = pos_;
  const uint32_t line = line_, column = column_;
  auto t = next();
  pos_ = pos;
  line_ = line;
  column_ = column;
  return t ? t->kind : JsonTokenKind::End;
}

// Moves past trailing space and allowed comments, and fails if one of those comments is not
// closed.
Result<bool, JsonError> JsonTokenizer::at_end() {
  if (auto s = skip_space(); !s) return unexpected(std::move(s).error());
  return pos_ >= text_.size();
}

// ---------------------------------------------------------------------------
// Parser: an explicit stack of open containers, so nesting costs heap, not
// call stack.

namespace {

// One open container. The key waits here because the member's value may itself be a container that
// finishes many tokens later.
struct Frame {
  JsonValue value;
  std::string key;  // key of the member being read (objects)
  std::unordered_set<std::string> keys;  // only with reject_duplicate_keys
};

// Builds one document. The counters and the tokenizer are used up by run(), so each text needs a
// new Parser, and the options are held by reference and must outlive it.
class Parser {
 public:
  Parser(std::string_view text, const JsonOptions& options)
      : tokens_(text, options.allow_comments), options_(options) {}

  Result<JsonValue, JsonError> run();

 private:
  Status<JsonError> count_node(const JsonToken& at);
  Status<JsonError> count_bytes(const JsonToken& at, size_t bytes);
  // Reads a key, its colon and the first token of the member value.
  Result<JsonToken, JsonError> read_member_start(JsonToken key_token);
  // The first token of an element's value: `first` itself in an array, the
  // token after the key and its colon in an object.
  Result<JsonToken, JsonError> read_element_start(JsonToken first,
                                                  bool in_array) {
    // In an array the token passes through unchecked; run() rejects it if it cannot start a value.
    if (in_array) return first;
    return read_member_start(std::move(first));
  }
  static JsonError error_at(const JsonToken& t, std::string message) {
    return JsonError{std::move(message), t.line, t.column};
  }
  // `t` is not what the grammar wants here.
  static JsonError unexpected_token(const JsonToken& t,
                                    std::string_view expected) {
    // Running out of text gets its own message in place of the expected symbol, which would
    // mislead on a truncated document.
    return error_at(t, t.kind == JsonTokenKind::End ? "unexpected end of input"
                                                    : std::string(expected));
  }

  JsonTokenizer tokens_;
  const JsonOptions& options_;
  std::vector<Frame> stack_;
  uint64_t nodes_ = 0;
  uint64_t string_bytes_ = 0;
};

Status<JsonError> Parser::count_node(const JsonToken& at) {
  // Testing before counting lets exactly max_nodes nodes through; 0 means no limit. Keys count
  // too, so {"a":1} costs three: object, key and number.
  if (options_.max_nodes != 0 && nodes_ >= options_.max_nodes) {
    return unexpected(
        error_at(at, fmt::format("JSON document exceeds the {}-node budget",
                                 options_.max_nodes)));
  }
  ++nodes_;
  return Ok{};
}

Status<JsonError> Parser::count_bytes(const JsonToken& at, size_t bytes) {
  string_bytes_ += bytes;  // cannot wrap: bounded by the input length
  if (options_.max_string_bytes != 0 &&
      string_bytes_ > options_.max_string_bytes) {
    return unexpected(error_at(
        at, fmt::format("JSON document exceeds the {}-byte scalar budget",
                        options_.max_string_bytes)));
  }
  return Ok{};
}

// Works on the innermost open container, so that object's frame must already be on the stack.
Result<JsonToken, JsonError> Parser::read_member_start(JsonToken key) {
  if (key.kind != JsonTokenKind::String) {
    return unexpected(unexpected_token(key, "expected string key"));
  }
  if (auto s = count_node(key); !s) return unexpected(std::move(s).error());
  if (auto s = count_bytes(key, key.text.size()); !s) {
    return unexpected(std::move(s).error());
  }
  Frame& top = stack_.back();
  if (options_.reject_duplicate_keys && !top.keys.insert(key.text).second) {
    return unexpected(
        error_at(key, fmt::format("duplicate object key '{}'", key.text)));
  }
  top.key = std::move(key.text);
  auto colon = tokens_.next();
  if (!colon) return colon;
  if (colon->kind != JsonTokenKind::Colon) {
    return unexpected(unexpected_token(*colon, "expected ':'"));
  }
  return tokens_.next();
}

// The outer loop starts a value, the inner one attaches finished values. For {"a":[1]} the object
// and array are pushed in turn; 1 is appended to the array, ']' makes the array the finished
// value, it is stored under "a", and '}' makes the object the result.
Result<JsonValue, JsonError> Parser::run() {
  auto first = tokens_.next();
  if (!first) return unexpected(std::move(first).error());
  JsonToken token = std::move(first).value();
  JsonValue result;
  while (true) {
    // `token` starts a value.
    JsonValue value;
    bool have_value = true;
    switch (token.kind) {
      case JsonTokenKind::BeginArray:
      case JsonTokenKind::BeginObject: {
        // Checked before the push, so max_depth containers may be open at once: with 2, [[1]]
        // passes and [[[1]]] fails. With 0 no container is accepted.
        if (stack_.size() >= options_.max_depth) {
          return unexpected(
              error_at(token, fmt::format("JSON nesting exceeds {} levels",
                                          options_.max_depth)));
        }
        if (auto s = count_node(token); !s) {
          return unexpected(std::move(s).error());
        }
        const bool is_array = token.kind == JsonTokenKind::BeginArray;
        stack_.push_back(
            Frame{is_array ? JsonValue::array() : JsonValue::object(), {}, {}});
        // One token is read ahead to recognise an empty container, which is finished at once and
        // never waits for an element.
        auto t = tokens_.next();
        if (!t) return unexpected(std::move(t).error());
        const JsonTokenKind close =
            is_array ? JsonTokenKind::EndArray : JsonTokenKind::EndObject;
        if (t->kind == close) {
          value = std::move(stack_.back().value);
          stack_.pop_back();
          break;
        }
        auto v = read_element_start(std::move(t).value(), is_array);
        if (!v) return unexpected(std::move(v).error());
        token = std::move(v).value();
        // The container stays open and `token` now starts its first element, so the outer loop
        // begins again without attaching anything.
        have_value = false;
        break;
      }
      case JsonTokenKind::String:
        if (auto s = count_node(token); !s) {
          return unexpected(std::move(s).error());
        }
        if (auto s = count_bytes(token, token.text.size()); !s) {
          return unexpected(std::move(s).error());
        }
        value = JsonValue::string(std::move(token.text));
        break;
      case JsonTokenKind::Number:
      case JsonTokenKind::True:
      case JsonTokenKind::False:
      case JsonTokenKind::Null:
        if (auto s = count_node(token); !s) {
          return unexpected(std::move(s).error());
        }
        if (token.kind == JsonTokenKind::Number) {
          value = JsonValue::number(std::move(token.number));
        } else if (token.kind != JsonTokenKind::Null) {
          // Null is left out because `value` is already the default null.
          value = JsonValue::boolean(token.kind == JsonTokenKind::True);
        }
        break;
      case JsonTokenKind::End:
        return unexpected(error_at(token, "unexpected end of input"));
      default:
        return unexpected(error_at(token, "expected value"));
    }
    if (!have_value) continue;

    // Attach the finished value to its container; close containers that end
    // here, until one continues with another element.
    while (true) {
      if (stack_.empty()) {
        result = std::move(value);
        break;
      }
      // Fetched anew each round, since a push or pop on the stack can leave an older reference
      // dangling.
      Frame& top = stack_.back();
      const bool is_array = top.value.is_array();
      if (is_array) {
        top.value.as_array().push_back(std::move(value));
      } else {
        top.value.as_object().push_back(
            JsonMember{std::move(top.key), std::move(value)});
      }
      auto t = tokens_.next();
      if (!t) return unexpected(std::move(t).error());
      const JsonTokenKind close =
          is_array ? JsonTokenKind::EndArray : JsonTokenKind::EndObject;
      if (t->kind == JsonTokenKind::Comma) {
        auto n = tokens_.next();
        if (!n) return unexpected(std::move(n).error());
        // With trailing commas allowed, a closing token after the comma falls through to the close
        // below. Otherwise it is taken as an element start and refused: [1,] gives "expected
        // value" and {"a":1,} gives "expected string key".
        if (!(options_.allow_trailing_commas && n->kind == close)) {
          auto v = read_element_start(std::move(n).value(), is_array);
          if (!v) return unexpected(std::move(v).error());
          token = std::move(v).value();
          break;
        }
      } else if (t->kind != close) {
        return unexpected(unexpected_token(
            *t, is_array ? "expected ',' or ']'" : "expected ',' or '}'"));
      }
      // The value must be moved out before pop_back() destroys the frame. It then goes round again
      // as a finished value for the container outside it.
      value = std::move(top.value);
      stack_.pop_back();
    }
    // The inner loop leaves an empty stack when the root value is complete; otherwise `token`
    // holds the start of another element.
    if (stack_.empty()) break;
  }
  // Asks for the end rather than another token, so anything left over is reported as trailing
  // characters even if it would not form a token.
  auto end = tokens_.at_end();
  if (!end) return unexpected(std::move(end).error());
  if (!*end) return unexpected(tokens_.error_here("trailing characters"));
  return result;
}

}  // namespace

Result<JsonValue, JsonError> parse_json(std::string_view text,
                                        const JsonOptions& options) {
  return Parser(text, options).run();
}

}  // namespace railvane
