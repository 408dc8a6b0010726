#pragma once
// The value of a router prefix written as an expression rather than a string
// literal, as far as the text fixes it: a module-level name bound once to
// such a value (followed through imports), an f-string or "+" of such
// pieces, or `obj.NAME` when exactly one class of the project declares NAME
// with a string default (a settings class).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analyzers/python/index.h"
#include "core/once_slot.h"

namespace railvane {

struct PrefixValue {
  std::string text;
  bool inferred = false;  // not a plain string literal
};

class PrefixEvaluator {
 public:
  // The names of a module, and the class-level assignments of all of them,
  // are read on first use: most projects write few prefixes as names.
  explicit PrefixEvaluator(const PyModuleIndex& index);

  // `expression` as written in `module`; none when the text does not fix
  // its value. Safe for concurrent use.
  std::optional<PrefixValue> evaluate(const PyModule& module,
                                      std::string_view expression) const;

 private:
  std::optional<std::string> value(const PyModule& module,
                                   std::string_view expression, unsigned depth,
                                   size_t& steps) const;
  std::optional<std::string> name_value(const PyModule& module,
                                        std::string_view name, unsigned depth,
                                        size_t& steps) const;
  std::optional<std::string> attribute_value(const PyModule& module,
                                             std::string_view expression,
                                             unsigned depth,
                                             size_t& steps) const;
  std::optional<std::string> f_string_value(const PyModule& module,
                                            std::string_view body,
                                            unsigned depth,
                                            size_t& steps) const;

  const PyModuleIndex& index_;
  struct ClassAttribute {
    const PyModule* module = nullptr;
    Span value;
    size_t count = 0;  // classes that declare the name
  };
  using ClassAttributes = std::map<std::string, ClassAttribute, std::less<>>;
  const ClassAttributes& class_attributes() const;
  OnceSlot<ClassAttributes> class_attributes_;
  // A module-level name: its assignments (the first one's value), else the
  // first import that binds it.
  struct NameBinding {
    size_t assignments = 0;
    Span value;
    const ImportRecord* record = nullptr;
    const ImportBinding* binding = nullptr;
  };
  // Looked up, never walked in order: hashed.
  using ModuleNames = std::unordered_map<std::string_view, NameBinding>;
  const ModuleNames* names_of(const PyModule& module) const;
  std::unordered_map<const PyModule*, OnceSlot<ModuleNames>> names_;
};

}  // namespace railvane
