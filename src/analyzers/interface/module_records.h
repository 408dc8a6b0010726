#pragma once
// Records shared by the JavaScript/TypeScript and the Python module indexes:
// imports, call sites and alias assignments of one source module.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace railvane {

// A half-open byte range [start, end) of a module's source text.
struct Span {
  uint64_t start = 0;
  uint64_t end = 0;

  uint64_t width() const { return end - start; }
  bool contains(uint64_t offset) const {
    return start <= offset && offset < end;
  }
  friend bool operator==(const Span&, const Span&) = default;
  friend auto operator<=>(const Span&, const Span&) = default;
};

// One name brought in by an import.
struct ImportBinding {
  std::string imported;  // "default" for a default import, "*" for a namespace
  std::string local;     // the name bound in the importing module

  friend bool operator==(const ImportBinding&, const ImportBinding&) = default;
};

// One import of a module.
struct ImportRecord {
  std::string specifier;  // the module text as written
  std::vector<std::string>
      local_names;  // the `local` of every binding, in order
  std::vector<ImportBinding> bindings;  // sorted by `local`, one per local
  std::optional<std::filesystem::path> resolved;  // canonical local file
  uint32_t line = 1;                              // 1-based line of the match

  friend bool operator==(const ImportRecord&, const ImportRecord&) = default;
};

// One call (or construction) expression.
struct CallSite {
  std::optional<Span>
      enclosing_function;           // innermost function; none at top level
  std::vector<std::string> callee;  // member chain, one text per segment
  uint64_t offset = 0;              // start of the callee expression
  uint32_t line = 1;
  uint32_t column = 1;  // characters from the line start, plus one (JavaScript)
  bool computed = false;  // the callee involves a computed member

  friend bool operator==(const CallSite&, const CallSite&) = default;
};

// One alias assignment: a local name bound to a call, a construction or a
// member of another name.
struct AliasRecord {
  std::optional<Span> enclosing_function;
  std::string local;
  std::string target;
  uint64_t offset = 0;  // first byte of the assignment's text match

  friend bool operator==(const AliasRecord&, const AliasRecord&) = default;
};

}  // namespace railvane
