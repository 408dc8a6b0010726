#pragma once
// A strict JSON reader (RFC 8259) into an order-preserving value model, plus
// the token-level reader it is built on, for callers that keep their own
// budgets while reading.
//
// The reader never recurses: nesting is tracked on an explicit stack and is
// bounded by JsonOptions::max_depth, so hostile input cannot exhaust the
// call stack. Decoded texts are always valid UTF-8; input that is not valid
// UTF-8 inside a string is an error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace railvane {

// An error of the reader. `line` and `column` are 1-based (the column counts
// characters) and 0 when the error has no position.
struct JsonError {
  std::string message;
  uint32_t line = 0;
  uint32_t column = 0;

  // "{message} at line {line} column {column}", or just the message when
  // the error has no position.
  std::string to_string() const;
};

struct JsonOptions {
  // Most arrays and objects open at once; one more nested level fails.
  // Values are destroyed recursively, so keep this in the hundreds.
  uint32_t max_depth = 128;
  // "//" and "/* */" comments count as white space (tsconfig-style files).
  bool allow_comments = false;
  // A comma may stand before "]" or "}" (tsconfig-style files).
  bool allow_trailing_commas = false;
  // Fail with "duplicate object key '{}'" when an object repeats a key.
  // Otherwise every member is kept and JsonValue::find returns the last.
  bool reject_duplicate_keys = false;
  // Budgets; 0 means unlimited. Nodes are values plus object keys; string
  // bytes are the decoded bytes of all strings and keys.
  uint64_t max_nodes = 0;
  uint64_t max_string_bytes = 0;
};

// How a number text classifies: an unsigned 64-bit integer, a negative
// integer that fits 64 signed bits, or else a double.
enum class JsonNumberKind : uint8_t { Unsigned, Signed, Float };

struct JsonNumber {
  std::string text;  // exactly as written in the source
  JsonNumberKind kind = JsonNumberKind::Unsigned;
  uint64_t u = 0;  // set when kind is Unsigned
  int64_t i = 0;   // set when kind is Signed
  double f = 0;    // always set: the value as a double
};

enum class JsonType : uint8_t { Null, Boolean, Number, String, Array, Object };

struct JsonMember;

class JsonValue {
 public:
  JsonValue() = default;  // null
  static JsonValue boolean(bool b);
  static JsonValue number(JsonNumber n);
  static JsonValue string(std::string s);
  static JsonValue array();
  static JsonValue object();

  JsonType type() const { return type_; }
  bool is_null() const { return type_ == JsonType::Null; }
  bool is_bool() const { return type_ == JsonType::Boolean; }
  bool is_number() const { return type_ == JsonType::Number; }
  bool is_string() const { return type_ == JsonType::String; }
  bool is_array() const { return type_ == JsonType::Array; }
  bool is_object() const { return type_ == JsonType::Object; }

  // Accessors for the held kind; calling one for another kind is a bug.
  bool as_bool() const;
  const JsonNumber& as_number() const;
  const std::string& as_string() const;
  const std::vector<JsonValue>& as_array() const;
  std::vector<JsonValue>& as_array();
  const std::vector<JsonMember>& as_object() const;
  std::vector<JsonMember>& as_object();

  // The value of the last member named `key`, or nullptr (also when this
  // is not an object).
  const JsonValue* find(std::string_view key) const;

 private:
  JsonType type_ = JsonType::Null;
  bool bool_ = false;
  std::string string_;  // String
  JsonNumber number_;   // Number
  std::vector<JsonValue> array_;
  std::vector<JsonMember> object_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Parses exactly one JSON value. Only space, tab, line feed and carriage
// return may surround it (and comments when allowed); a byte-order mark is
// not white space.
Result<JsonValue, JsonError> parse_json(std::string_view text,
                                        const JsonOptions& options = {});

// Token-level reading, for callers that need positions or budgets of their
// own. The tokenizer knows no nesting; it only splits and decodes tokens.
enum class JsonTokenKind : uint8_t {
  BeginArray,   // [
  EndArray,     // ]
  BeginObject,  // {
  EndObject,    // }
  Colon,
  Comma,
  String,  // `text` holds the decoded string
  Number,  // `number` holds the number
  True,
  False,
  Null,
  End,  // only white space (and comments when allowed) remained
};

struct JsonToken {
  JsonTokenKind kind = JsonTokenKind::End;
  std::string text;
  JsonNumber number;
  uint32_t line = 1;  // where the token starts
  uint32_t column = 1;
};

class JsonTokenizer {
 public:
  explicit JsonTokenizer(std::string_view text, bool allow_comments = false);

  // Skips white space and reads the next token.
  Result<JsonToken, JsonError> next();
  // The kind of the next token without consuming it; an error or the end
  // both answer End (next() then reports the error).
  JsonTokenKind peek_kind();
  // Skips white space (and comments when allowed); true when nothing else
  // remains. The end check after a complete value.
  Result<bool, JsonError> at_end();

  // Position after the last token read.
  uint32_t line() const { return line_; }
  uint32_t column() const { return column_; }
  // An error at the current position.
  JsonError error_here(std::string message) const;

 private:
  Status<JsonError> skip_space();
  Result<std::string, JsonError> read_string();
  Result<JsonNumber, JsonError> read_number();
  void advance(size_t bytes);  // moves past ASCII bytes on one line
  JsonError error_at(std::string message, uint32_t line, uint32_t column) const;

  std::string_view text_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  uint32_t column_ = 1;
  bool allow_comments_;
};

}  // namespace railvane
