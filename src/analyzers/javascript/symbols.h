#pragma once
// Definitions of a JavaScript module found by name: from the syntax tree's
// spans, else by a text fallback over the declarations.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/interface/module_records.h"
#include "analyzers/javascript/index.h"
#include "core/once_slot.h"

namespace railvane {

// Non-empty; first character "$", "_" or an ASCII letter, the others also
// ASCII digits. No letters outside ASCII.
bool is_js_identifier(std::string_view text);

// False only when no declaration in `source` can name `name`: a declared
// name follows white space and is followed, after white space, by "(" or
// "=". Bytes outside ASCII count as white space, so it never misses one.
bool js_may_declare(std::string_view source, std::string_view name);

class JsTextDefinitions;

// The source text of the definition of `name`: the syntax tree's span from
// `functions`, else the text fallback of find_js_symbol_span (answered by
// `text`, the module's definitions, when given).
std::optional<std::string> js_symbol_source(
    const JsModule& module, std::string_view name,
    const JsTextDefinitions* text = nullptr);

// Text fallback: the span of the definition of `name` ("default" for the
// default export), from the declaration keyword to its closing brace.
std::optional<Span> find_js_symbol_span(std::string_view source,
                                        std::string_view name);

// The declarations the text fallback reads, found once in `source` (which
// must outlive it) for many look-ups: find() answers as find_js_symbol_span.
// Any number of threads may look up at once.
class JsTextDefinitions {
 public:
  explicit JsTextDefinitions(std::string_view source);
  std::optional<Span> find(std::string_view name) const;
  // The whole statement of a module-level `const name = value` (not inside
  // any of `function_spans`), for values that find() does not answer: a
  // client made by a call, `const db = drizzle(pool)`.
  std::optional<Span> find_value(std::string_view name,
                                 const std::vector<Span>& function_spans) const;
  // The statement of a module-level default value made by an expression,
  // `module.exports = mongoose.model("User", schema)`: what a member of it
  // that the module does not define reaches. `function_spans` must be the
  // module's own at every call: the text is read once for all of them.
  std::optional<Span> find_default_value(
      const std::vector<Span>& function_spans) const;
  // False only when neither find() nor find_value() can answer for `name`,
  // "default" aside (as js_may_declare); answered from a table of the
  // module's names read once, for modules asked for many names.
  bool may_declare(std::string_view name) const;

  // A name of identifier characters that a declaration may give, and the
  // kinds of declaration that may give it.
  struct DeclarableName {
    std::string_view name;
    bool function = false;  // after "function"
    bool variable = false;  // after "const", "let" or "var"
  };
  // The names that may_declare() accepts, sorted, each once (it accepts
  // every name of other characters).
  const std::vector<DeclarableName>& declarable_names() const;

 private:
  struct Declaration {
    std::string_view name;
    size_t start = 0;
    size_t end = 0;  // of the declaration's head
  };
  using Declarations = std::vector<Declaration>;  // in source order
  Declarations read_functions() const;
  Declarations read_variables() const;
  // find() of a name other than "default".
  std::optional<Span> find_named(std::string_view name) const;

  std::string_view source_;
  // Each kind is read at the first look-up that needs it.
  OnceSlot<Declarations> functions_;
  OnceSlot<Declarations> variables_;
  OnceSlot<std::optional<Span>> default_value_;
  OnceSlot<std::optional<Span>> default_export_;
  // Sorted, without repeats: most modules hold a few dozen such names, and
  // a hashed set that small is searched one name after the other.
  OnceSlot<std::vector<DeclarableName>> declarable_;

  // Searches answered from the text before the table is read.
  mutable std::atomic<uint32_t> searches_{0};

  // What declarable_names() holds of `name`, or nothing.
  std::optional<DeclarableName> declarable(std::string_view name) const;

  std::optional<Span> read_default_value(
      const std::vector<Span>& function_spans) const;
};

// Offset of the "}" matching the "{" at `open`; strings skipped, no comments.
std::optional<size_t> find_matching_brace(std::string_view text, size_t open);

}  // namespace railvane
