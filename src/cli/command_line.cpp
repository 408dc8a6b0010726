/*
 * Turns argv into a command with typed arguments, or into the texts and exit code to end with. A
 * CLI11 parser is built for two subcommands that share one set of options, and each subcommand's
 * options write into its own RawArgs. Two scans of argv run before the parser and throw the same
 * CLI::Error family, so one catch block turns every usage error into a ParserExit. After a
 * successful parse, the raw strings of the chosen subcommand are converted into CommonArgs while
 * the parser is still alive.
 */
#include "cli/command_line.h"

#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/terminal.h"
#include "core/config/enum_names.h"
#include "core/text.h"

namespace railvane {

namespace {

constexpr const char* kAbout =
    "Generate a trustworthy API map in the visual language of a railvane map";

// Built once from the name table, which is also what --theme accepts, so a name added to the table
// needs no change here.
const std::vector<std::string>& theme_value_names() {
  static const std::vector<std::string> names(std::begin(detail::kThemeNames),
                                              std::end(detail::kThemeNames));
  return names;
}

const std::vector<std::string>& output_format_value_names() {
  static const std::vector<std::string> names(
      std::begin(detail::kOutputFormatNames),
      std::end(detail::kOutputFormatNames));
  return names;
}

// The options' raw values for one subcommand, as CLI11 stores them.
struct RawArgs {
  std::string root = ".";
  std::string out;
  std::vector<std::string> framework;
  std::vector<std::string> format;
  std::vector<std::string> openapi;
  std::string config;
  std::string theme;
  bool strict = false;
  // These point at options owned by the CLI::App and are null until augment_common_args sets them.
  // Their count() tells an option that was given from one left out, which the strings alone do not
  // show.
  CLI::Option* out_option = nullptr;
  CLI::Option* config_option = nullptr;
  CLI::Option* theme_option = nullptr;
};

// CLI11 keeps references to the fields of generate_args and check_args, so a Definition must stay
// at one address once its options are bound. That is why cli_command builds it on the heap and
// returns the pointer. The two subcommand pointers belong to app.
struct Definition {
  std::unique_ptr<CLI::App> app;
  CLI::App* generate = nullptr;
  CLI::App* check = nullptr;
  RawArgs generate_args;
  RawArgs check_args;
};

// A CLI11 validator returns an empty string to accept a value and an error text to refuse it.
const CLI::Validator& non_empty_path() {
  static const CLI::Validator validator(
      [](std::string& value) -> std::string {
        return value.empty() ? "a value is required but none was supplied" : "";
      },
      "");
  return validator;
}

const CLI::Validator& framework_value() {
  static const CLI::Validator validator(
      [](std::string& value) -> std::string {
        // Tested before the lookup so that malformed bytes get their own message instead of the
        // one for an unknown framework.
        if (!is_valid_utf8(value)) return "invalid UTF-8 was detected";
        auto framework = parse_framework(value);
        return framework ? "" : framework.error();
      },
      "");
  return validator;
}

// Repeatable: one value per occurrence, every occurrence kept in order, so
// a following positional ROOT is never taken as a second value.
void repeatable(CLI::Option* option) {
  // In "generate --format svg app", svg goes to the option and app is left for ROOT; with
  // "--format svg --format html" both values are kept in that order.
  option->expected(1)->allow_extra_args(false)->multi_option_policy(
      CLI::MultiOptionPolicy::TakeAll);
}

void augment_common_args(CLI::App& command, RawArgs& raw) {
  command.add_option("ROOT", raw.root, "Application root to scan")
      ->type_name("")
      ->check(non_empty_path());
  raw.out_option =
      command
          .add_option("--out", raw.out,
                      "Output basename. Extensions are added per format")
          ->type_name("OUT")
          ->check(non_empty_path());
  auto* framework =
      command
          .add_option("--framework", raw.framework,
                      "Framework adapter; repeat to combine adapters")
          ->type_name("FRAMEWORK")
          ->check(framework_value());
  repeatable(framework);
  auto* format =
      command
          .add_option("--format", raw.format,
                      "Artifact format; repeat to select multiple formats")
          ->type_name("FORMAT")
          ->check(CLI::IsMember(output_format_value_names()));
  repeatable(format);
  auto* openapi =
      command
          .add_option(
              "--openapi", raw.openapi,
              "Local `OpenAPI` 3.0/3.1 JSON or YAML document; repeat to merge")
          ->type_name("OPENAPI")
          ->check(non_empty_path());
  repeatable(openapi);
  raw.config_option = command
                          .add_option("--config", raw.config,
                                      "Configuration file. Defaults to "
                                      "ROOT/.railvane.toml when present")
                          ->type_name("CONFIG")
                          ->check(non_empty_path());
  raw.theme_option = command.add_option("--theme", raw.theme, "Visual theme")
                         ->type_name("THEME")
                         ->check(CLI::IsMember(theme_value_names()));
  command
      .add_flag("--strict", raw.strict,
                "Treat warnings and errors from static analysis as fatal")
      ->disable_flag_override();
}

std::unique_ptr<Definition> cli_command() {
  auto definition = std::make_unique<Definition>();
  definition->app = std::make_unique<CLI::App>(kAbout, "railvane");
  CLI::App& app = *definition->app;
  app.set_version_flag("-V,--version", "railvane 0.1.0");
  // Exactly one subcommand: a command line without one makes parse throw.
  app.require_subcommand(1);
  definition->generate = app.add_subcommand(
      "generate", "Analyze source and write deterministic map artifacts");
  augment_common_args(*definition->generate, definition->generate_args);
  definition->check = app.add_subcommand("check",
                                         "Verify that existing artifacts match "
                                         "the current source without writing");
  augment_common_args(*definition->check, definition->check_args);
  return definition;
}

// Names without the dashes. An option with a value that is added to augment_common_args must be
// listed here as well, or its "--name=" form would take the next argument as its value.
constexpr std::string_view kValueOptions[] = {"out",     "framework", "format",
                                              "openapi", "config",    "theme"};

// CLI11 reads "--out=" as "--out" and takes the next argument as its value,
// and accepts "--strict=true"; both are usage errors here.
void reject_inline_forms(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // What follows a bare "--" is positional, so an equals sign there means nothing.
    if (arg == "--") return;
    if (arg.substr(0, 2) != "--") continue;
    size_t eq = arg.find('=');
    if (eq == std::string_view::npos) continue;
    // The first equals sign ends the name. For "--out=" eq is 5, so the name is the 3 characters
    // "out", and eq + 1 equals the length 6, which means the value is empty. "--out=a=b" passes,
    // with "a=b" left as the value.
    std::string name(arg.substr(2, eq - 2));
    if (name == "strict") throw CLI::ArgumentMismatch::FlagOverride("--strict");
    if (eq + 1 == arg.size()) {
      for (std::string_view option : kValueOptions) {
        if (name == option) {
          throw CLI::ValidationError(
              "--" + name, "a value is required but none was supplied");
        }
      }
    }
  }
}

// CLI11 reports a mistyped command ("railvane gen") as a missing one; the
// word is named instead.
void reject_unknown_subcommand(int argc, const char* const* argv) {
  if (argc < 2) return;
  std::string_view first = argv[1];
  // A leading dash is left to CLI11, so --help and --version work without a command. An empty
  // first argument is not excused and is reported as the subcommand ''.
  if (first.substr(0, 1) == "-" || first == "generate" || first == "check")
    return;
  throw CLI::Error(
      "UnrecognizedSubcommand",
      "the subcommand '" + std::string(first) + "' wasn't recognized",
      CLI::ExitCodes::ExtrasError);
}

// Help and version texts are the parser's; a usage error is one line of
// ours, its message on one line, with where to find the usage.
ParserExit parser_exit(CLI::App& app, const CLI::Error& error) {
  std::ostringstream out, err;
  int code = app.exit(error, out, err);
  // CLI11 raises help and version requests as errors too; exit code 0 sets them apart, and their
  // text is passed on as it is.
  if (code == 0) return ParserExit{0, out.str(), err.str()};
  std::string message = error.what();
  for (char& c : message) {
    // Line breaks become spaces and trailing spaces are then dropped: "a\nb\n" ends up as "a b".
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  if (message.empty()) message = "invalid command line";
  // CLI11's own error code and output are dropped in favour of status 2. The message can quote
  // arguments as typed, so it is sanitized before it reaches the terminal.
  return ParserExit{2, "",
                    "railvane: " + sanitize_terminal_text(message) +
                        " (railvane --help shows the usage)\n"};
}

// Call only after a successful parse, with the option pointers set. The names have passed their
// options' checks by then, so the tests below unwrap results rather than report errors.
CommonArgs common_args_from(const RawArgs& raw) {
  CommonArgs args;
  args.root = raw.root;
  // Set only when the option was given; otherwise the field keeps its CommonArgs default. The same
  // holds for config and theme.
  if (raw.out_option->count() > 0) args.out = std::filesystem::path(raw.out);
  for (const std::string& name : raw.framework) {
    if (auto framework = parse_framework(name))
      args.framework.push_back(*framework);
  }
  for (const std::string& name : raw.format) {
    if (auto format = parse_output_format(name)) args.format.push_back(*format);
  }
  for (const std::string& path : raw.openapi) args.openapi.emplace_back(path);
  if (raw.config_option->count() > 0)
    args.config = std::filesystem::path(raw.config);
  if (raw.theme_option->count() > 0) args.theme = parse_theme(raw.theme);
  args.strict = raw.strict;
  return args;
}

}  // namespace

Result<ParsedCommandLine, ParserExit> parse_command_line(
    int argc, const char* const* argv) {
  auto definition = cli_command();
  CLI::App& app = *definition->app;
  // With no arguments at all, the help goes to standard error with status 2, unlike --help, which
  // succeeds.
  if (argc <= 1) return unexpected(ParserExit{2, "", app.help()});
  try {
    // The command word is checked first, so "railvane gen --out=" is reported as an unknown
    // command and not as a missing value. Both scans must come before parse, which would read
    // these forms its own way.
    reject_unknown_subcommand(argc, argv);
    reject_inline_forms(argc, argv);
    app.parse(argc, argv);
  } catch (const CLI::Error& error) {
    return unexpected(parser_exit(app, error));
  }
  ParsedCommandLine parsed;
  if (definition->generate->parsed()) {
    parsed.command = CliCommand::Generate;
    parsed.args = common_args_from(definition->generate_args);
  } else if (definition->check->parsed()) {
    parsed.command = CliCommand::Check;
    parsed.args = common_args_from(definition->check_args);
  } else {
    // Fallback for a parse that returns with neither subcommand marked, reported like any other
    // usage error.
    return unexpected(parser_exit(
        app, CLI::RequiredError(
                 "a subcommand is required but one was not provided")));
  }
  return parsed;
}

}  // namespace railvane
