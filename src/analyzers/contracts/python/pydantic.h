#pragma once
// The fields of a Pydantic model class and the members of an Enum class,
// read from the class's text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace railvane {

// One annotated field line of a model class.
struct PydanticField {
  std::string_view name;
  std::string_view annotation;                    // trimmed
  std::optional<std::string_view> default_value;  // trimmed

  friend bool operator==(const PydanticField&, const PydanticField&) = default;
};

// The `name: annotation [= default]` lines at the body indent of a class
// declaration (the lines after its first), in order: annotated assignments
// inside methods, lines inside strings, private names, model_config,
// ClassVar attributes and SQLModel relationships are left out.
std::vector<PydanticField> pydantic_fields(std::string_view declaration);

// Without a default or with `...`, required unless the annotation says
// Optional[ or | None; with a `Field(` call, as marker_call_required.
bool pydantic_field_required(const PydanticField& field);

// `Field(...)` or a FastAPI marker (`Query(...)`, `Body(...)`, ...) called
// with these arguments (the text between its parentheses) requires a value:
// it has no default (first positional argument or `default=`) nor a
// `default_factory=`, or its default is `...`.
bool marker_call_required(std::string_view arguments);

// `NAME = literal` members at the body indent of an Enum class, in order;
// members whose value is no literal (`auto()`) are left out.
std::vector<Literal> enum_members(std::string_view declaration);

}  // namespace railvane
