// Defaults, enum names and the error messages of the configuration.

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <utf8proc.h>

#include "core/config/config.h"
#include "core/config/enum_names.h"
#include "core/limits.h"
#include "core/text.h"

namespace railvane {

namespace {

// Characters shown as \u{..} in quoted entries: controls, format, surrogate,
// private-use, unassigned and separator characters (the space excepted), and
// grapheme extenders.
bool needs_unicode_escape(char32_t c) {
  if (c == U' ') return false;
  auto cp = static_cast<utf8proc_int32_t>(c);
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
      return true;
    default:
      break;
  }
  // Grapheme_Cluster_Break=Extend is Grapheme_Extend plus the emoji
  // modifiers, which are not Grapheme_Extend.
  if (c >= 0x1F3FB && c <= 0x1F3FF) return false;
  // Catches combining marks, which pass the switch: U+0301 is a nonspacing mark with break class
  // Extend, so it is escaped instead of joining the character before it.
  return utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

}  // namespace

// The enum value is the table index, with no range check: the name table must keep the order of
// the enumerators.
std::string_view output_format_name(OutputFormat format) {
  return detail::kOutputFormatNames[static_cast<size_t>(format)];
}
std::string_view theme_name(Theme theme) {
  return detail::kThemeNames[static_cast<size_t>(theme)];
}
std::string_view dependency_kind_config_name(DependencyKind kind) {
  return kDependencyKindNames[static_cast<size_t>(kind)];
}
// Searches the table that output_format_name indexes, so one edit to a name changes both
// directions.
std::optional<OutputFormat> parse_output_format(std::string_view name) {
  return detail::find_enum_name<OutputFormat>(detail::kOutputFormatNames, name);
}
std::optional<Theme> parse_theme(std::string_view name) {
  return detail::find_enum_name<Theme>(detail::kThemeNames, name);
}
std::optional<DependencyKind> parse_dependency_kind_name(
    std::string_view name) {
  return detail::find_enum_name<DependencyKind>(kDependencyKindNames, name);
}

// The values come from the type's own definition, so a default is changed there and not here.
RailvaneConfig default_config() {
  return RailvaneConfig{};
}
OutputConfig default_output_config() {
  return OutputConfig{};
}
MapConfig default_map_config() {
  return MapConfig{};
}

// Only the member that a kind needs goes into its text: UnsupportedVersion reads version, Invalid
// reads detail, and neither shows the path.
std::string ConfigError::message() const {
  std::string shown = to_valid_utf8(path.native());
  switch (kind) {
    case Kind::Read:
      return fmt::format("failed to read configuration at {}: {}", shown,
                         detail);
    case Kind::NotRegularFile:
      return fmt::format("configuration must be a regular file: {}", shown);
    case Kind::TooLarge:
      return fmt::format("configuration exceeds the {} input budget: {}",
                         byte_size_text(kConfigBudget), shown);
    case Kind::Parse:
      return fmt::format("failed to parse configuration at {}: {}", shown,
                         detail);
    case Kind::UnsupportedVersion:
      return fmt::format(
          "unsupported configuration version {}; expected version 1", version);
    case Kind::Invalid:
      return fmt::format("invalid configuration: {}", detail);
  }
  // Reached only when kind holds none of the listed values. The switch has no default, so
  // compilers can warn when a new Kind is left out.
  return detail;
}

std::string quote_config_entry(std::string_view entry) {
  std::string out = "\"";
  for (size_t pos = 0; pos < entry.size();) {
    size_t len = 0;
    char32_t c = decode_utf8(entry, pos, len);
    // Advances before the switch because its cases continue the loop, which has no step of its
    // own. The loop ends only if len is at least 1 each time.
    pos += len;
    switch (c) {
      case U'\\':
        out += "\\\\";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
      append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace railvane
