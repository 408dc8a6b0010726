/*
 * Turns a handler parameter's default and annotation text into a marker, or nothing when neither
 * holds one. The default is tried first, then the extras of Annotated, and the first marker call
 * found wins. Both paths share the same call matching and keyword reading and differ in how they
 * decide whether a value is required.
 */
#include "analyzers/contracts/python/fastapi_markers.h"

#include <vector>

#include "analyzers/contracts/python/annotation_text.h"
#include "analyzers/contracts/python/pydantic.h"
#include "analyzers/fastapi/call_text.h"
#include "core/text.h"

namespace railvane {

namespace {

// The arguments are a view into the text that was parsed, so that text must outlive this value.
struct MarkerCall {
  MarkerKind kind;
  std::string_view arguments;  // between the parentheses
};

// `Query(...)`, also written `fastapi.Query(...)` or `params.Query(...)`.
std::optional<MarkerCall> marker_call(std::string_view text) {
  text = trim_white_space(text);
  const size_t open = text.find('(');
  if (open == std::string_view::npos || !text.ends_with(")")) {
    return std::nullopt;
  }
  std::string_view callee = trim_white_space(text.substr(0, open));
  // Only the part after the last dot is compared, so the module prefix is not checked: `a.b.Query`
  // counts as `Query`.
  if (const size_t dot = callee.rfind('.'); dot != std::string_view::npos) {
    callee = callee.substr(dot + 1);
  }
  struct Row {
    std::string_view name;
    MarkerKind kind;
  };
  static constexpr Row kRows[] = {
      {"Path", MarkerKind::Path},     {"Query", MarkerKind::Query},
      {"Header", MarkerKind::Header}, {"Cookie", MarkerKind::Cookie},
      {"Body", MarkerKind::Body},     {"Form", MarkerKind::Form},
      {"File", MarkerKind::File},
  };
  for (const Row& row : kRows) {
    if (row.name != callee) continue;
    // The call must close at the end: `Query(1) + x` is no marker.
    const std::optional<size_t> close =
        find_closing_parenthesis(text, open, text.size());
    // `Query(1) + f(2)` passes the earlier test for a final parenthesis and is rejected here,
    // because its first call closes before the end.
    if (!close || *close + 1 != text.size()) return std::nullopt;
    return MarkerCall{row.kind, text.substr(open + 1, *close - open - 1)};
  }
  return std::nullopt;
}

// Positional arguments are skipped, and options not given keep the defaults of the struct.
void read_options(std::string_view arguments, ParameterMarker& marker) {
  for (std::string_view argument : split_call_arguments(arguments)) {
    const std::optional<size_t> eq = find_top_level(argument, '=');
    if (!eq) continue;
    const std::string_view keyword = trim_white_space(argument.substr(0, *eq));
    const std::string_view value = trim_white_space(argument.substr(*eq + 1));
    if (keyword == "alias") {
      if (auto text = unquote_python_string(value)) marker.alias = *text;
    } else if (keyword == "embed") {
      // Only the literal `True` turns embedding on, while below only the literal `False` turns
      // conversion off; other expressions keep the default.
      marker.embed = value == "True";
    } else if (keyword == "convert_underscores") {
      marker.convert_underscores = value != "False";
    }
  }
}

}  // namespace

std::optional<ParameterMarker> parameter_marker(
    std::string_view annotation,
    std::optional<std::string_view> default_value) {
  if (default_value) {
    if (auto call = marker_call(*default_value)) {
      ParameterMarker marker;
      marker.kind = call->kind;
      marker.required = marker_call_required(call->arguments);
      read_options(call->arguments, marker);
      return marker;
    }
  }
  if (auto inner = generic_argument_text(annotation, {"Annotated"})) {
    const std::vector<std::string_view> pieces = split_call_arguments(*inner);
    // Piece 0 is the type itself, so the extras start at 1.
    for (size_t i = 1; i < pieces.size(); ++i) {
      auto call = marker_call(pieces[i]);
      if (!call) continue;
      ParameterMarker marker;
      marker.kind = call->kind;
      // `Annotated[int, Query()] = 5` is optional; with no default or with `= ...` it is required.
      marker.required =
          !default_value || trim_white_space(*default_value) == "...";
      read_options(call->arguments, marker);
      return marker;
    }
  }
  return std::nullopt;
}

std::string header_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

}  // namespace railvane
