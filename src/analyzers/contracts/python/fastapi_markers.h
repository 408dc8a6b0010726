#pragma once
// FastAPI's parameter markers (Query(...), Path(...), Body(...), Form(...),
// File(...), ...) read from a handler parameter's default or from the extras
// of its Annotated[...] annotation: where the value comes from, whether it
// is required, and the options that change its name or body.

#include <optional>
#include <string>
#include <string_view>

namespace railvane {

enum class MarkerKind { Path, Query, Header, Cookie, Body, Form, File };

struct ParameterMarker {
  MarkerKind kind = MarkerKind::Query;
  bool required = false;             // as FastAPI decides it
  std::optional<std::string> alias;  // alias="..."
  bool embed = false;                // Body(embed=True)
  bool convert_underscores = true;   // Header(convert_underscores=False)
};

// The marker of a parameter annotated `annotation` (as written, Annotated
// included) with `default_value`, if any: a marker call as the default
// decides its required flag from its own arguments; a marker inside
// Annotated[...] is required unless the parameter has a default.
std::optional<ParameterMarker> parameter_marker(
    std::string_view annotation, std::optional<std::string_view> default_value);

// The name a header parameter is read under: underscores become hyphens.
std::string header_name(std::string_view name);

}  // namespace railvane
