// Strict decoding of the parsed TOML tree into a RailvaneConfig. toml++ only
// parses; the key, kind and range rules and their messages are ours.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/config/config.h"
#include "core/config/enum_names.h"
#include "core/config/nesting_guard.h"
#include "core/text.h"

namespace railvane {

namespace {

// Carries one decoding error from the leaf decoders up to `parse_config_text`. Each level either
// passes it on unchanged or returns its value, so the first error found ends the whole decoding,
// and `make_error` finally turns it into the public `TomlError`. `place` is the start of the
// offending key or value.
struct Failure {
  std::string message;
  toml::source_position place;
};

template <class T>
using Decoded = Result<T, Failure>;

// Returns the error wrapper rather than a `Decoded`, so the same call can end a decoder of any
// result type.
Unexpected<Failure> fail(std::string message,
                         const toml::source_region& where) {
  return unexpected(Failure{std::move(message), where.begin});
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// The shortest form of a whole number has no point, so 3.0 formats as "3" and would read like an
// integer in a message; it becomes "3.0". A text with an exponent, such as "1e+20", is already
// clearly a float and stays as it is.
std::string float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// How a found value is named in "invalid type" and "invalid value" messages.
std::string describe(const toml::node& node) {
  // Each case has established the node's type, which is why the optionals from `value` are
  // dereferenced without a test.
  switch (node.type()) {
    case toml::node_type::string:
      return fmt::format("string {}",
                         quote_config_entry(*node.value<std::string_view>()));
    case toml::node_type::integer:
      return fmt::format("integer `{}`", *node.value<int64_t>());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`",
                         float_text(*node.value<double>()));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`",
                         *node.value<bool>() ? "true" : "false");
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::table:
      return "map";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "datetime";
    case toml::node_type::none:
      break;
  }
  return "value";
}

Unexpected<Failure> invalid_type(const toml::node& node,
                                 std::string_view expected) {
  return fail(
      fmt::format("invalid type: {}, expected {}", describe(node), expected),
      node.source());
}

// `expected` only words the error, so paths and plain strings share this decoder and differ in
// what the message asks for.
Decoded<std::string> decode_text(const toml::node& node,
                                 std::string_view expected) {
  if (const auto* s = node.as_string()) return s->get();
  return invalid_type(node, expected);
}

Decoded<bool> decode_bool(const toml::node& node) {
  if (const auto* b = node.as_boolean()) return b->get();
  return invalid_type(node, "a boolean");
}

// TOML integers arrive as signed 64-bit values. A float is refused by kind even when it is whole:
// 12.0 gives "invalid type: floating point `12.0`".
Decoded<uint64_t> decode_unsigned(const toml::node& node, uint64_t max,
                                  std::string_view expected) {
  const auto* i = node.as_integer();
  if (!i) return invalid_type(node, expected);
  int64_t value = i->get();
  // The sign is tested before the cast, since -1 cast to unsigned would be the largest 64-bit
  // value and would pass a limit of `kU64Max`. With that limit only the sign can fail.
  if (value < 0 || static_cast<uint64_t>(value) > max) {
    return fail(
        fmt::format("invalid value: {}, expected {}", describe(node), expected),
        node.source());
  }
  return static_cast<uint64_t>(value);
}

// Decodes items in array order and stops at the first failing one, returning that item's own
// message and place; the items decoded so far are dropped. An empty array gives an empty list.
template <class T, class Fn>
Decoded<std::vector<T>> decode_list(const toml::node& node, Fn&& element) {
  const auto* array = node.as_array();
  if (!array) return invalid_type(node, "a sequence");
  std::vector<T> out;
  out.reserve(array->size());
  for (const toml::node& item : *array) {
    auto decoded = element(item);
    if (!decoded) return unexpected(std::move(decoded).error());
    out.push_back(std::move(*decoded));
  }
  return out;
}

Decoded<std::vector<std::string>> decode_texts(
    const toml::node& node, std::string_view expected = "a string") {
  return decode_list<std::string>(node, [&](const toml::node& item) {
    return decode_text(item, expected);
  });
}

// An enum is a string naming one value, or a one-entry table whose key names
// it and whose value is empty.
template <class E>
Decoded<E> decode_enum(const toml::node& node,
                       std::span<const std::string_view> names) {
  // The caller passes the place, because the name may come from a string value or from a table's
  // key, and the error should point at whichever was written.
  auto lookup = [&](std::string_view name,
                    const toml::source_region& where) -> Decoded<E> {
    if (auto value = detail::find_enum_name<E>(names, name)) return *value;
    return fail(fmt::format("unknown variant `{}`, expected {}", name,
                            expected_names(names)),
                where);
  };
  // Both `theme = "paper"` and `theme = { paper = {} }` reach the same lookup and give the same
  // value.
  if (const auto* s = node.as_string()) return lookup(s->get(), node.source());
  if (const auto* table = node.as_table()) {
    if (table->size() != 1) {
      return fail(fmt::format("wanted exactly 1 element, found {} elements",
                              table->size()),
                  node.source());
    }
    auto entry = table->begin();  // the iterator owns the entry's proxy
    const toml::key& key = entry->first;
    const toml::node& value = entry->second;
    // The value is judged before the name, so `{ other = 1 }` is reported for its value and not as
    // an unknown variant.
    bool empty = (value.is_table() && value.as_table()->empty()) ||
                 (value.is_array() && value.as_array()->empty());
    if (!empty)
      return fail("expected an empty table or array as the variant's value",
                  value.source());
    return lookup(key.str(), key.source());
  }
  return fail("wanted string or table", node.source());
}

// A record decoder sees each present field once, by its index in the key
// list, and applies defaults for the rest itself.
using FieldFn = std::function<std::optional<Failure>(size_t index,
                                                     const toml::node& value)>;

// Decodes a table by keys (byte order) or an array by position. Returns which
// fields were present.
Decoded<std::vector<bool>> visit_fields(const toml::node& node,
                                        std::span<const std::string_view> keys,
                                        std::string_view struct_name,
                                        const FieldFn& field) {
  // Indexed like `keys`. It is returned only when every visited field decoded, so a caller can use
  // it to find missing required fields.
  std::vector<bool> present(keys.size(), false);
  if (const auto* table = node.as_table()) {
    // The table iterates in key order, not file order. When both `theme` and `base` are wrong,
    // `base` is the one reported, wherever it stands in the file.
    for (const auto& [key, value] : *table) {
      // `keys.size()` means "not found", as no key has that index.
      size_t index = keys.size();
      for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key.str()) index = i;
      }
      if (index == keys.size()) {
        return fail(fmt::format("unknown field `{}`, expected {}", key.str(),
                                expected_names(keys)),
                    key.source());
      }
      if (auto failure = field(index, value))
        return unexpected(std::move(*failure));
      present[index] = true;
    }
    return present;
  }
  if (const auto* array = node.as_array()) {
    // The smaller size keeps `i` valid for both the array and the key list. A short array leaves
    // the later fields absent: for the output record, `["x", ["svg"]]` sets `base` and `formats`,
    // and `theme` keeps its default.
    size_t count = std::min(array->size(), keys.size());
    for (size_t i = 0; i < count; ++i) {
      if (auto failure = field(i, *array->get(i)))
        return unexpected(std::move(*failure));
      present[i] = true;
    }
    return present;
  }
  return invalid_type(node, struct_name);
}

// Runs a decoder and stores its value, or yields its failure.
template <class T, class D>
std::optional<Failure> store(T& target, D&& decoded) {
  if (!decoded) return std::move(decoded).error();
  target = std::move(*decoded);
  return std::nullopt;
}

// The order of each key list is a contract: the index is what the matching visitor's `switch`
// selects on, and it is also the field's position in the array form. Reordering a list means
// changing its `switch` as well.
constexpr std::string_view kOutputKeys[] = {"base", "formats", "theme"};
constexpr std::string_view kScanKeys[] = {"exclude"};
constexpr std::string_view kMapKeys[] = {"title",          "group_by",
                                         "max_lines",      "min_line_stations",
                                         "include_routes", "exclude_routes"};
// The two required fields must stay first: `visit_dependency_rule` tests indices 0 and 1, and its
// minimum array length of 2 relies on the same order.
constexpr std::string_view kRuleKeys[] = {"name", "kind", "path_globs",
                                          "packages", "pin"};
constexpr std::string_view kConfigKeys[] = {
    "version", "frameworks", "openapi", "output", "scan", "map", "dependency"};

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Starts from the defaults and overwrites only the fields present. A present list replaces the
// default list as a whole, so `formats = ["json"]` yields JSON alone.
Decoded<OutputConfig> visit_output_config(const toml::node& node) {
  OutputConfig out = default_output_config();
  auto present = visit_fields(
      node, kOutputKeys, "struct OutputConfig",
      [&](size_t i, const toml::node& v) -> std::optional<Failure> {
        switch (i) {
          case 0:
            return store(out.base, decode_text(v, "path string"));
          case 1:
            return store(out.formats,
                         decode_list<OutputFormat>(v, [](const toml::node& e) {
                           return decode_enum<OutputFormat>(
                               e, detail::kOutputFormatNames);
                         }));
          // Stands for the last key, since `visit_fields` passes only indices inside the key list.
          // A key added to the list needs its own case, or its value would be decoded as the
          // theme.
          default:
            return store(out.theme, decode_enum<Theme>(v, detail::kThemeNames));
        }
      });
  if (!present) return unexpected(std::move(present).error());
  return out;
}

Decoded<ScanConfig> visit_scan_config(const toml::node& node) {
  ScanConfig out;
  // With a single key the index can only be 0, so it is ignored.
  auto present =
      visit_fields(node, kScanKeys, "struct ScanConfig",
                   [&](size_t, const toml::node& v) -> std::optional<Failure> {
                     return store(out.exclude, decode_texts(v));
                   });
  if (!present) return unexpected(std::move(present).error());
  return out;
}

Decoded<MapConfig> visit_map_config(const toml::node& node) {
  MapConfig out = default_map_config();
  auto present = visit_fields(
      node, kMapKeys, "struct MapConfig",
      [&](size_t i, const toml::node& v) -> std::optional<Failure> {
        switch (i) {
          case 0:
            return store(out.title, decode_text(v, "a string"));
          case 1:
            return store(out.group_by, decode_text(v, "a string"));
          case 2:
            return store(
                out.max_lines,
                decode_unsigned(v, kU64Max, "unsigned 64-bit integer"));
          case 3:
            return store(
                out.min_line_stations,
                decode_unsigned(v, kU64Max, "unsigned 64-bit integer"));
          case 4:
            return store(out.include_routes, decode_texts(v));
          default:
            return store(out.exclude_routes, decode_texts(v));
        }
      });
  if (!present) return unexpected(std::move(present).error());
  return out;
}

Decoded<DependencyRule> visit_dependency_rule(const toml::node& node) {
  // An array this short cannot hold both required fields, so it is refused by its length before
  // any element is decoded. Tables skip this test and are checked for missing fields below.
  if (const auto* array = node.as_array(); array && array->size() < 2) {
    return fail(
        fmt::format(
            "invalid length {}, expected struct DependencyRule with 5 elements",
            array->size()),
        node.source());
  }
  DependencyRule out;
  auto present = visit_fields(
      node, kRuleKeys, "struct DependencyRule",
      [&](size_t i, const toml::node& v) -> std::optional<Failure> {
        switch (i) {
          case 0:
            return store(out.name, decode_text(v, "a string"));
          case 1:
            return store(out.kind,
                         decode_enum<DependencyKind>(v, kDependencyKindNames));
          case 2:
            return store(out.path_globs, decode_texts(v));
          case 3:
            return store(out.packages, decode_texts(v));
          default:
            return store(out.pin, decode_bool(v));
        }
      });
  if (!present) return unexpected(std::move(present).error());
  // `kind` has a default in the struct, yet a rule must state it. `name` is tested first, so a
  // rule lacking both reports `name`. Only presence counts here: an empty `name` passes.
  for (size_t required : {size_t{0}, size_t{1}}) {
    if (!(*present)[required]) {
      return fail(fmt::format("missing field `{}`", kRuleKeys[required]),
                  node.source());
    }
  }
  return out;
}

Decoded<RailvaneConfig> visit_railvane_config(const toml::node& node) {
  RailvaneConfig out = default_config();
  auto present = visit_fields(
      node, kConfigKeys, "struct RailvaneConfig",
      [&](size_t i, const toml::node& v) -> std::optional<Failure> {
        switch (i) {
          case 0: {
            // `store` is not used because the value must be narrowed. The range test makes the
            // cast lossless: 4294967296 is refused instead of wrapping to 0. Whether the version
            // is supported is decided later, in `load_config`.
            auto version =
                decode_unsigned(v, kU32Max, "unsigned 32-bit integer");
            if (!version) return std::move(version).error();
            out.version = static_cast<uint32_t>(*version);
            return std::nullopt;
          }
          case 1:
            return store(out.frameworks, decode_texts(v));
          case 2:
            return store(out.openapi, decode_texts(v, "path string"));
          case 3:
            return store(out.output, visit_output_config(v));
          case 4:
            return store(out.scan, visit_scan_config(v));
          case 5:
            return store(out.map, visit_map_config(v));
          // Repeated `[[dependency]]` headers arrive as one array and keep their file order. A
          // single `[dependency]` is a table and fails with "invalid type: map, expected a
          // sequence".
          default:
            return store(out.dependency,
                         decode_list<DependencyRule>(v, visit_dependency_rule));
        }
      });
  if (!present) return unexpected(std::move(present).error());
  return out;
}

// The message can quote keys and values from the file, so it is made valid UTF-8 here, the one
// exit for both reader and decoder errors. An unset place leaves line and column at 0, which
// `TomlError::text` takes as no position.
TomlError make_error(std::string message, const toml::source_position& place) {
  TomlError error;
  error.message = to_valid_utf8(message);
  if (place) {
    error.line = place.line;
    error.column = place.column;
  }
  return error;
}

// toml++ words a repeated key as a redefinition; the file format calls it a
// duplicate key.
std::string reader_message(std::string_view description) {
  constexpr std::string_view kRedefine = "cannot redefine existing ";
  size_t at = description.find(kRedefine);
  if (at == std::string_view::npos) return std::string(description);
  size_t open = description.find('\'', at);
  // Without the test, `open + 1` would wrap to 0 when no quote was found, and the search would
  // restart at the beginning of the text.
  size_t close =
      open == std::string_view::npos ? open : description.find('\'', open + 1);
  if (close == std::string_view::npos) return "duplicate key";
  // A description containing "cannot redefine existing table 'a.b'" becomes "duplicate key `a.b`";
  // the quotes themselves are cut off.
  return fmt::format("duplicate key `{}`",
                     description.substr(open + 1, close - open - 1));
}

}  // namespace

std::string TomlError::text() const {
  if (line == 0) return message;
  return fmt::format("TOML parse error at line {}, column {}: {}", line, column,
                     message);
}

Result<RailvaneConfig, TomlError> parse_config_text(std::string_view text) {
  // The reader recurses once per level; refuse deep texts before it runs.
  if (auto place = detail::find_excess_nesting(text)) {
    TomlError error;
    error.message = fmt::format(
        "exceeded maximum nesting depth of {} (tables, arrays and dotted keys)",
        detail::kMaxTomlNesting);
    error.line = place->line;
    error.column = place->column;
    return unexpected(std::move(error));
  }
  toml::table root;
  try {
    // The reader reports syntax errors by throwing; they are caught here so that callers see them
    // only as a returned `TomlError`.
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return unexpected(
        make_error(reader_message(error.description()), error.source().begin));
  }
  // The decoders copy strings out of the tree, so the result stays valid after `root` is destroyed
  // on return.
  auto decoded = visit_railvane_config(root);
  if (!decoded) {
    return unexpected(
        make_error(std::move(decoded.error().message), decoded.error().place));
  }
  return std::move(*decoded);
}

}  // namespace railvane
