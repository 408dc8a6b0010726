#pragma once
// The configuration file `.railvane.toml`: its records, their defaults, the
// strict TOML decoding and the validated loading of a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"  // DependencyKind: the map's enum is also a config value
#include "core/result.h"

namespace railvane {

enum class OutputFormat : uint8_t { Svg, Html, Json };
enum class Theme : uint8_t { Auto, Paper, Midnight };

// Lower-case names as written in the file and on the command line; the
// format's name is also its artifact extension.
std::string_view output_format_name(OutputFormat format);
std::string_view theme_name(Theme theme);
std::string_view dependency_kind_config_name(DependencyKind kind);
// Exact, case-sensitive lookups.
std::optional<OutputFormat> parse_output_format(std::string_view name);
std::optional<Theme> parse_theme(std::string_view name);
std::optional<DependencyKind> parse_dependency_kind_name(std::string_view name);

struct OutputConfig {
  std::string base = "railvane";
  std::vector<OutputFormat> formats = {OutputFormat::Svg, OutputFormat::Html};
  Theme theme = Theme::Auto;

  bool operator==(const OutputConfig&) const = default;
};

struct ScanConfig {
  std::vector<std::string> exclude;

  bool operator==(const ScanConfig&) const = default;
};

struct MapConfig {
  std::optional<std::string> title;
  std::string group_by = "path-prefix";
  uint64_t max_lines = 12;
  uint64_t min_line_stations = 2;
  std::vector<std::string> include_routes;
  std::vector<std::string> exclude_routes;

  bool operator==(const MapConfig&) const = default;
};

struct DependencyRule {
  std::string name;
  DependencyKind kind = DependencyKind::Middleware;
  std::vector<std::string> path_globs;
  std::vector<std::string> packages;
  bool pin = false;

  bool operator==(const DependencyRule&) const = default;
};

struct RailvaneConfig {
  uint32_t version = 1;
  std::vector<std::string> frameworks = {"auto"};
  std::vector<std::string> openapi;
  OutputConfig output;
  ScanConfig scan;
  MapConfig map;
  std::vector<DependencyRule> dependency;

  bool operator==(const RailvaneConfig&) const = default;
};

RailvaneConfig default_config();
OutputConfig default_output_config();
MapConfig default_map_config();

// An error of the TOML reader: a syntax error or a decoding failure, with the
// 1-based place of the offending key or value when known. `text()` renders
// the place and the message on one line.
struct TomlError {
  std::string message;
  uint32_t line = 0;    // 0: no position
  uint32_t column = 0;  // in characters

  std::string text() const;
};

// Parses `text` as one TOML document and decodes it strictly (unknown keys,
// wrong kinds and out-of-range integers are errors). No validation.
Result<RailvaneConfig, TomlError> parse_config_text(std::string_view text);

struct ConfigError {
  enum class Kind : uint8_t {
    Read,
    NotRegularFile,
    TooLarge,
    Parse,
    UnsupportedVersion,
    Invalid,
  };
  Kind kind = Kind::Read;
  std::filesystem::path path;  // Read, NotRegularFile, TooLarge, Parse
  std::string detail;          // Read: system error text; Parse: reader text;
                               // Invalid: the validation message
  uint32_t version = 0;        // UnsupportedVersion

  std::string message() const;
};

// Reads, parses, gates on the version and validates a configuration file.
// How the configuration file is opened: a file named by the user may be a
// link or a pipe; the file found automatically must be a regular file itself,
// checked on the open descriptor so it cannot be swapped after a check.
enum class ConfigOpen : uint8_t { FollowAny, RegularFileOnly };

Result<RailvaneConfig, ConfigError> load_config(
    const std::filesystem::path& path,
    ConfigOpen open_mode = ConfigOpen::FollowAny);

// The validation rules in their fixed order; the first failure is returned.
Status<ConfigError> validate_config(const RailvaneConfig& config);

// At most 1000 entries of 1 to 1024 bytes each.
Status<ConfigError> check_config_list(std::string_view label,
                                      std::span<const std::string> entries);

// True when some component is a root directory or "..".
bool has_disallowed_path_component(const std::filesystem::path& path);

// An entry in double quotes with backslash escapes for control, format,
// separator and unassigned characters (how validation messages show it).
std::string quote_config_entry(std::string_view entry);

}  // namespace railvane
