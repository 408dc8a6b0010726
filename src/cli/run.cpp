/*
 * Carries one command from a root directory to an exit code. It finds the configuration, lays the
 * command-line options over it, analyses the root, prints the diagnostics and renders the
 * artifacts. Both commands share that path, so a check compares against what a generate with the
 * same input would write. The strict gate and each failed step return before write_artifacts is
 * reached.
 */
#include "cli/run.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "cli/artifacts.h"
#include "cli/terminal.h"
#include "core/config/config.h"
#include "core/exit_memory.h"
#include "core/fs_path.h"
#include "core/json.h"
#include "core/text.h"
#include "renderer/page_budget.h"
#include "renderer/render.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

// For a file named by the user: whatever load_config refuses ends the run as a Config error, with
// no fall back to the defaults.
Result<RailvaneConfig, CliError> load_config_file(const fs::path& path) {
  auto config = load_config(path);
  if (!config) return unexpected(CliError::Config{std::move(config).error()});
  return std::move(*config);
}

// `.railvane.toml` in the root: used when it is a regular file (not a link);
// absent means the defaults. It is opened once and checked on the open file,
// so swapping it for a FIFO after a check cannot make the run hang.
Result<RailvaneConfig, CliError> automatic_config(const fs::path& root) {
  fs::path path = root / ".railvane.toml";
  struct stat info {};
  // lstat does not follow links, so a dangling link counts as present and goes on to load_config
  // instead of quietly giving the defaults.
  if (::lstat(path.c_str(), &info) != 0) return default_config();
  auto config = load_config(path, ConfigOpen::RegularFileOnly);
  if (!config && config.error().kind == ConfigError::Kind::NotRegularFile)
    return unexpected(CliError::AutomaticConfigNotRegular{path});
  if (!config) return unexpected(CliError::Config{std::move(config).error()});
  return std::move(*config);
}

Result<RailvaneConfig, CliError> find_config(const fs::path& root,
                                             const CommonArgs& args) {
  if (!args.config) return automatic_config(root);
  // A relative path is taken from the root, not from the working directory: root /srv/app with
  // ci/map.toml gives /srv/app/ci/map.toml.
  fs::path path =
      args.config->is_absolute() ? *args.config : root / *args.config;
  return load_config_file(path);
}

}  // namespace

std::vector<Framework> parse_config_frameworks(
    const std::vector<std::string>& names) {
  std::vector<Framework> frameworks;
  for (const std::string& name : names) {
    if (auto framework = parse_framework(name))
      frameworks.push_back(*framework);
  }
  return frameworks;
}

std::string diagnostic_line(const Diagnostic& diagnostic) {
  std::string place;
  if (diagnostic.source && !diagnostic.source->file.empty()) {
    place =
        fmt::format(" ({}:{})", sanitize_terminal_text(diagnostic.source->file),
                    diagnostic.source->line);
  }
  return fmt::format("{} [{}] {}{}", json_name(diagnostic.severity),
                     sanitize_terminal_text(diagnostic.code),
                     sanitize_terminal_text(diagnostic.message), place);
}

Status<StreamWriteFailed> print_diagnostics(
    const std::vector<Diagnostic>& diagnostics) {
  // Written in batches: a run may report tens of thousands of lines, and a
  // system call per line costs more than the line.
  constexpr size_t kBatch = 64 * 1024;
  std::string batch;
  for (const Diagnostic& diagnostic : diagnostics) {
    batch += diagnostic_line(diagnostic);
    batch += '\n';
    // Tested after a whole line is added, so a batch may pass 64 KiB by part of a line but a line
    // is never split between batches.
    if (batch.size() >= kBatch) {
      if (!write_stderr(batch)) return unexpected(StreamWriteFailed{});
      batch.clear();
    }
  }
  // Sends the last partial batch; with no diagnostics nothing is written.
  if (!batch.empty() && !write_stderr(batch))
    return unexpected(StreamWriteFailed{});
  return Ok{};
}

Result<int, CliError> run_command(CliCommand command, CommonArgs args) {
  std::error_code ec;
  // Needs an existing path and resolves its links, so the configuration lookup, the analysis and
  // the output base all start from the same absolute root.
  fs::path root = fs::canonical(args.root, ec);
  if (ec) {
    return unexpected(
        CliError::Analysis{AnalysisError::RootUnresolvable{args.root, ec}});
  }

  auto loaded = find_config(root, args);
  if (!loaded) return unexpected(std::move(loaded).error());
  RailvaneConfig config = std::move(*loaded);

  // Frameworks from the command line replace the configured list rather than add to it; Auto is
  // used only when both leave the list empty.
  std::vector<Framework> frameworks = args.framework;
  if (frameworks.empty())
    frameworks = parse_config_frameworks(config.frameworks);
  if (frameworks.empty()) frameworks = {Framework::Auto};
  if (!args.format.empty()) config.output.formats = args.format;
  if (args.theme) config.output.theme = *args.theme;
  // Noted before the base is overwritten, since resolve_output_base must be told where the base
  // came from and the string no longer shows it.
  bool base_from_command_line = args.out.has_value();
  if (args.out) config.output.base = args.out->native();
  // Catches an empty base from either source before the analysis is paid for.
  if (config.output.base.empty())
    return unexpected(CliError::EmptyOutputBasename{});

  AnalysisRequest request = new_analysis_request(root);
  request.frameworks = frameworks;
  request.openapi = args.openapi;
  // Copied after the overrides, so the analysis sees the effective settings; config itself is
  // still needed for the rendering below.
  request.config = config;
  Released<Result<ApiMap, AnalysisError>> held_map(run_analysis(request));
  auto& analysed = *held_map;
  if (!analysed)
    return unexpected(CliError::Analysis{std::move(analysed).error()});
  // Refers into held_map, which must stay in scope until the last use of map.
  const ApiMap& map = *analysed;

  // Printed before the strict gate, so a run that ends with 2 has already shown what caused it.
  if (!print_diagnostics(map.diagnostics)) {
    return unexpected(StreamWriteFailed{});
  }
  if (args.strict) {
    for (const Diagnostic& diagnostic : map.diagnostics) {
      // One diagnostic above or beside Info is enough; the gate returns before rendering, so
      // neither command reaches its artifacts.
      if (diagnostic.severity != Severity::Info) return 2;
    }
  }

  // The page shows only part of a map over its budget; the run says so.
  if (std::ranges::find(config.output.formats, OutputFormat::Html) !=
      config.output.formats.end()) {
    // Comes after the strict gate and is not added to map.diagnostics, so this warning neither
    // changes the exit code nor counts in the summary.
    if (auto warning = page_budget_warning(map);
        warning && !print_diagnostics({*warning})) {
      return unexpected(StreamWriteFailed{});
    }
  }

  RenderOptions options;
  options.title = config.map.title;
  options.max_lines = static_cast<size_t>(config.map.max_lines);
  options.min_line_stations = static_cast<size_t>(config.map.min_line_stations);
  options.theme = config.output.theme;

  auto base =
      resolve_output_base(root, config.output.base, base_from_command_line);
  if (!base) return unexpected(std::move(base).error());
  // "dir/" names a directory, not a base: it would give hidden ".svg" files.
  if (const fs::path name = base->filename();
      name.empty() || name == "." || name == "..")
    return unexpected(CliError::EmptyOutputBasename{});
  Released<Result<std::vector<Artifact>, CliError>> held_artifacts(
      render_artifacts(map, config.output.formats, options, *base));
  auto& artifacts = *held_artifacts;
  if (!artifacts) return unexpected(std::move(artifacts).error());

  if (command == CliCommand::Check) {
    auto stale = collect_stale_artifacts(*artifacts);
    if (stale.empty()) {
      if (!print_stdout_line(
              fmt::format("railvane: artifacts are current ({} stations)",
                          map.endpoints.size()))) {
        return unexpected(StreamWriteFailed{});
      }
      return 0;
    }
    // Lists each stale path before returning 1, so one check shows all that needs regenerating.
    for (const Artifact* artifact : stale) {
      if (!print_stderr_line("stale: " +
                             to_valid_utf8(artifact->path.native()))) {
        return unexpected(StreamWriteFailed{});
      }
    }
    return 1;
  }
  // The rendering is complete by now, so a render error cannot leave some artifacts written and
  // others not.
  if (auto written = write_artifacts(*artifacts); !written) {
    return unexpected(std::move(written).error());
  }
  // Follows the writing, so a failed summary returns an error although the artifacts are already
  // in place.
  if (!print_stdout_line(
          fmt::format("railvane: {} stations, {} lines, {} diagnostics",
                      map.endpoints.size(), map.dependencies.size(),
                      map.diagnostics.size()))) {
    return unexpected(StreamWriteFailed{});
  }
  return 0;
}

}  // namespace railvane
