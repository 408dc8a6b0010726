// The validation rules of a decoded configuration, in their fixed order.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/config/config.h"
#include "core/framework.h"
#include "core/limits.h"
#include "core/text.h"

namespace railvane {

namespace {

// Exactly 1000 entries still pass; the check refuses from 1001 on.
constexpr size_t kMaxListEntries = 1000;
// Measured with size(), so in bytes: 400 characters of three bytes each make 1200 and are refused.
constexpr size_t kMaxEntryBytes = 1024;
constexpr size_t kMaxNameChars = 256;
constexpr size_t kMaxRules = 512;

Unexpected<ConfigError> invalid(std::string message) {
  ConfigError error;
  error.kind = ConfigError::Kind::Invalid;
  error.detail = std::move(message);
  return unexpected(std::move(error));
}

// Keeps one seen flag per format, indexed by its enum value, so values must stay within 0 to 2; a
// fourth OutputFormat needs a larger array.
bool has_duplicate(const std::vector<OutputFormat>& formats) {
  bool seen[3] = {false, false, false};
  for (OutputFormat format : formats) {
    bool& slot = seen[static_cast<size_t>(format)];
    if (slot) return true;
    slot = true;
  }
  return false;
}

}  // namespace

// Looks at each component by itself and does not normalize, so "a/../b" is refused although it
// stays inside its start. An empty path has no components and gives false.
bool has_disallowed_path_component(const std::filesystem::path& path) {
  for (const auto& component : path) {
    if (component == "..") return true;
    if (component.has_root_name() || component.has_root_directory())
      return true;
  }
  return false;
}

// Checks the count before the entries, then stops at the first bad entry, which the message names.
// An empty list passes.
Status<ConfigError> check_config_list(std::string_view label,
                                      std::span<const std::string> entries) {
  if (entries.size() > kMaxListEntries) {
    return invalid(fmt::format("{} cannot contain more than {} entries", label,
                               kMaxListEntries));
  }
  for (const std::string& entry : entries) {
    if (entry.empty() || entry.size() > kMaxEntryBytes) {
      return invalid(fmt::format(
          "{} entries must contain between 1 and {} bytes; invalid entry: {}",
          label, kMaxEntryBytes, quote_config_entry(entry)));
    }
  }
  return Ok{};
}

// Returns at the first rule that fails, so a configuration with several mistakes reports one, and
// reordering the checks changes which message the user sees.
Status<ConfigError> validate_config(const RailvaneConfig& config) {
  if (config.frameworks.empty() ||
      config.frameworks.size() > kMaxConfigFrameworks) {
    return invalid(
        fmt::format("frameworks must contain between 1 and {} entries",
                    kMaxConfigFrameworks));
  }
  if (config.openapi.size() > kMaxOpenApiDocuments) {
    return invalid(fmt::format("openapi cannot contain more than {} files",
                               kMaxOpenApiDocuments));
  }
  if (config.output.formats.empty()) {
    return invalid("output.formats must contain at least one format");
  }
  if (has_duplicate(config.output.formats)) {
    return invalid("output.formats cannot contain duplicates");
  }
  // Must come before the path checks: an empty path is not absolute and has no components, so it
  // would pass them.
  if (config.output.base.empty()) return invalid("output.base cannot be empty");
  std::filesystem::path base(config.output.base);
  if (base.is_absolute() || has_disallowed_path_component(base)) {
    return invalid(
        "output.base must be a root-relative path without '..' components");
  }
  if (config.map.group_by != "path-prefix") {
    return invalid(fmt::format("map.group_by must be 'path-prefix', got '{}'",
                               config.map.group_by));
  }
  if (config.map.max_lines == 0 || config.map.max_lines > 100) {
    return invalid("map.max_lines must be between 1 and 100");
  }
  if (config.map.min_line_stations == 0 ||
      config.map.min_line_stations > 100000) {
    return invalid("map.min_line_stations must be between 1 and 100000");
  }
  if (config.map.title && count_chars(*config.map.title) > kMaxNameChars) {
    return invalid(
        fmt::format("map.title cannot exceed {} characters", kMaxNameChars));
  }
  if (auto s = check_config_list("scan.exclude", config.scan.exclude); !s)
    return s;
  if (auto s =
          check_config_list("map.include_routes", config.map.include_routes);
      !s)
    return s;
  if (auto s =
          check_config_list("map.exclude_routes", config.map.exclude_routes);
      !s)
    return s;
  if (config.dependency.size() > kMaxRules) {
    return invalid(
        fmt::format("dependency cannot contain more than {} rules", kMaxRules));
  }
  // Only tests that the name is known; the parsed value is dropped. ASCII case is ignored, so
  // "NextJS" passes as "nextjs".
  for (const std::string& framework : config.frameworks) {
    if (!parse_framework(framework)) {
      return invalid(fmt::format("unsupported framework '{}'", framework));
    }
  }
  for (const DependencyRule& rule : config.dependency) {
    // Blankness is judged on the trimmed name but length on the untrimmed one, so 250 letters with
    // 10 spaces around them count as 260 and are refused.
    if (trim_white_space(rule.name).empty() ||
        count_chars(rule.name) > kMaxNameChars) {
      return invalid(fmt::format(
          "dependency.name must contain between 1 and {} characters",
          kMaxNameChars));
    }
    // One of the two lists is enough; the list checks below accept an empty one, so the case of
    // both being empty must be caught here.
    if (rule.path_globs.empty() && rule.packages.empty()) {
      return invalid(fmt::format("dependency '{}' needs path_globs or packages",
                                 rule.name));
    }
    if (auto s = check_config_list("dependency.path_globs", rule.path_globs);
        !s)
      return s;
    if (auto s = check_config_list("dependency.packages", rule.packages); !s)
      return s;
  }
  return Ok{};
}

}  // namespace railvane
