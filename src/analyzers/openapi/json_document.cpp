/*
 * Builds a JsonValue tree by recursive descent over a JsonTokenizer and charges the budgets as it
 * reads, so that an oversized document is refused part-way and not after it has been built.
 * read_json_document starts one reader and one set of counters, reads the top value and then
 * demands the end of the text. read_budgeted_json takes one token and passes arrays and objects to
 * their own readers, which call it again one level deeper with the same counters. The first error
 * at any level ends the whole read.
 */
#include "analyzers/openapi/json_document.h"

#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "analyzers/openapi/message_text.h"

namespace railvane {

namespace {

// The reader's own nesting limit; the depth budget is always reached first.
constexpr uint32_t kReaderNestingLimit = 128;
// Raising the depth budget to 128 or more stops the build here.
static_assert(kJsonDepthBudget < kReaderNestingLimit);

// Compares before it adds, so exactly kJsonNodeBudget nodes pass and the next one fails. Keys and
// values count separately: {"a":1} costs three nodes, for the object, the key and the number.
Status<JsonError> count_node(JsonReadBudget& budget,
                             const JsonTokenizer& reader) {
  if (budget.nodes >= kJsonNodeBudget) {
    return unexpected(reader.error_here(fmt::format(
        "JSON document exceeds the {}-node budget", kJsonNodeBudget)));
  }
  ++budget.nodes;
  return Ok{};
}

Status<JsonError> count_scalar_bytes(JsonReadBudget& budget, uint64_t bytes,
                                     const JsonToken& at) {
  // Tested by subtraction, because a sum that wrapped round would come out small and pass the
  // budget check below.
  if (budget.scalar_bytes > UINT64_MAX - bytes) {
    return unexpected(
        JsonError{"JSON scalar byte accounting overflowed the supported budget",
                  at.line, at.column});
  }
  budget.scalar_bytes += bytes;
  if (budget.scalar_bytes > kJsonScalarByteBudget) {
    return unexpected(
        JsonError{fmt::format("JSON document exceeds the {}-byte scalar budget",
                              kJsonScalarByteBudget),
                  at.line, at.column});
  }
  return Ok{};
}

// Running out of input gets its own message, whatever was expected; any other token is reported
// with the caller's text.
JsonError unexpected_token(const JsonToken& t, std::string_view expected) {
  return JsonError{t.kind == JsonTokenKind::End ? "unexpected end of input"
                                                : std::string(expected),
                   t.line, t.column};
}

// Entered with the '[' already taken; on success the ']' has been taken too. `depth` is the
// array's own level, so its elements are read at depth + 1.
Result<JsonValue, JsonError> read_array(JsonReadBudget& budget, uint32_t depth,
                                        JsonTokenizer& reader) {
  JsonValue array = JsonValue::array();
  // Only peeks, because the first token of an element has to be left for read_budgeted_json. This
  // is also the one place where ']' may stand instead of an element: after a comma the loop reads
  // a value at once, so "[1,]" is refused.
  if (reader.peek_kind() == JsonTokenKind::EndArray) {
    (void)reader.next();
    return array;
  }
  while (true) {
    auto element = read_budgeted_json(budget, depth + 1, reader);
    if (!element) return element;
    array.as_array().push_back(std::move(element).value());
    auto t = reader.next();
    if (!t) return unexpected(std::move(t).error());
    if (t->kind == JsonTokenKind::EndArray) return array;
    if (t->kind != JsonTokenKind::Comma) {
      return unexpected(unexpected_token(*t, "expected ',' or ']'"));
    }
  }
}

// Entered with the '{' already taken. Members are appended in text order; the list itself would
// accept a repeated key, so a set of the keys seen so far is kept beside it.
Result<JsonValue, JsonError> read_object(JsonReadBudget& budget, uint32_t depth,
                                         JsonTokenizer& reader) {
  JsonValue object = JsonValue::object();
  if (reader.peek_kind() == JsonTokenKind::EndObject) {
    (void)reader.next();
    return object;
  }
  std::unordered_set<std::string> keys;
  while (true) {
    auto key = reader.next();
    if (!key) return unexpected(std::move(key).error());
    if (key->kind != JsonTokenKind::String) {
      return unexpected(unexpected_token(*key, "expected string key"));
    }
    // The key is charged here, as it does not pass through read_budgeted_json; its value is
    // charged there.
    if (auto s = count_node(budget, reader); !s) {
      return unexpected(std::move(s).error());
    }
    if (auto s = count_scalar_bytes(budget, key->text.size(), *key); !s) {
      return unexpected(std::move(s).error());
    }
    // The set takes a copy of the key, since the text is still needed for the message and is moved
    // into the member further down.
    if (!keys.insert(key->text).second) {
      return unexpected(JsonError{
          fmt::format("duplicate object key '{}'", message_text(key->text)),
          key->line, key->column});
    }
    auto colon = reader.next();
    if (!colon) return unexpected(std::move(colon).error());
    if (colon->kind != JsonTokenKind::Colon) {
      return unexpected(unexpected_token(*colon, "expected ':'"));
    }
    auto value = read_budgeted_json(budget, depth + 1, reader);
    if (!value) return value;
    object.as_object().push_back(
        JsonMember{std::move(key->text), std::move(value).value()});
    auto t = reader.next();
    if (!t) return unexpected(std::move(t).error());
    if (t->kind == JsonTokenKind::EndObject) return object;
    if (t->kind != JsonTokenKind::Comma) {
      return unexpected(unexpected_token(*t, "expected ',' or '}'"));
    }
  }
}

}  // namespace

Result<JsonValue, JsonError> read_budgeted_json(JsonReadBudget& budget,
                                                uint32_t depth,
                                                JsonTokenizer& reader) {
  // Levels 0 to 64 are accepted. Of nested arrays, 65 pass if the innermost is empty, because an
  // empty array makes no deeper call; a value inside the 65th would be at level 65 and fail.
  // Testing before a token is taken also bounds the recursion.
  if (depth > kJsonDepthBudget) {
    return unexpected(reader.error_here(fmt::format(
        "JSON document exceeds the {}-level depth budget", kJsonDepthBudget)));
  }
  if (auto s = count_node(budget, reader); !s) {
    return unexpected(std::move(s).error());
  }
  auto token = reader.next();
  if (!token) return unexpected(std::move(token).error());
  switch (token->kind) {
    case JsonTokenKind::BeginArray:
      return read_array(budget, depth, reader);
    case JsonTokenKind::BeginObject:
      return read_object(budget, depth, reader);
    case JsonTokenKind::String: {
      if (auto s = count_scalar_bytes(budget, token->text.size(), *token); !s) {
        return unexpected(std::move(s).error());
      }
      return JsonValue::string(std::move(token->text));
    }
    case JsonTokenKind::Number:
      // The tokenizer already refuses numbers that are not finite.
      return JsonValue::number(std::move(token->number));
    case JsonTokenKind::True:
      return JsonValue::boolean(true);
    case JsonTokenKind::False:
      return JsonValue::boolean(false);
    case JsonTokenKind::Null:
      return JsonValue();
    case JsonTokenKind::End:
      return unexpected(
          JsonError{"unexpected end of input", token->line, token->column});
    // A comma, a colon or a closing bracket where a value is due.
    default:
      return unexpected(
          JsonError{"expected value", token->line, token->column});
  }
}

Result<JsonValue, std::string> read_json_document(std::string_view text) {
  JsonTokenizer reader(text);
  JsonReadBudget budget;
  auto value = read_budgeted_json(budget, 0, reader);
  if (!value) return unexpected(value.error().to_string());
  // Two different failures: `end` without a value is the reader's own error, while a false value
  // means that more text follows, as in "1 2".
  auto end = reader.at_end();
  if (!end) return unexpected(end.error().to_string());
  if (!*end) {
    return unexpected(reader.error_here("trailing characters").to_string());
  }
  return std::move(value).value();
}

}  // namespace railvane
