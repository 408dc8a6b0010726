/*
 * Reads three manifests from the analysis root and derives a project name, turning each failure
 * into a warning instead of stopping. Every file goes through the same guarded read, which answers
 * with empty text when it is missing, refused or too large. The text of package.json is then
 * parsed twice: once to report a syntax error, and once, with errors ignored, to look for a name.
 * A package.json that does not parse therefore still reaches the caller as text, while the name
 * comes from the directory.
 */
#include "analyzers/manifests.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/diagnostic.h"
#include "core/files.h"
#include "core/json_value.h"
#include "core/text.h"

namespace railvane {

namespace {

// package.json as one strict JSON document, at most 128 levels deep.
Result<JsonValue, JsonError> parse_package_json(std::string_view text) {
  JsonOptions options;
  options.max_depth = 128;
  return parse_json(text, options);
}

// Tries the "name" of package.json, then the directory's own name, then "api". Trimming only tests
// for blankness: "   " falls through to the directory, but " shop " is returned with its spaces.
std::string project_name_candidate(const std::filesystem::path& root,
                                   std::string_view package_json) {
  auto parsed = parse_package_json(package_json);
  if (parsed && parsed->is_object()) {
    const JsonValue* name = parsed->find("name");
    if (name && name->is_string() &&
        !trim_white_space(name->as_string()).empty()) {
      return name->as_string();
    }
  }
  // The root "/" has an empty file name, and a directory name on POSIX may be any bytes; both
  // cases end at "api", so the result is not empty.
  std::string own_name = root.filename().native();
  if (!own_name.empty() && is_valid_utf8(own_name)) return own_name;
  return "api";
}

}  // namespace

std::string read_manifest(const std::filesystem::path& root,
                          std::string_view file_name,
                          std::vector<Diagnostic>& diagnostics) {
  const std::filesystem::path path = root / file_name;
  struct stat info;
  // lstat looks at the entry itself, so a link to a regular file shows up as a link and is refused
  // below; stat would follow it. errno is read at once, before another call can change it.
  if (::lstat(path.c_str(), &info) != 0) {
    const std::error_code error = errno_code(errno);
    // A project need not have every manifest, so a missing one is silent; other errors, such as a
    // denied permission, give a warning.
    if (error == std::errc::no_such_file_or_directory) return {};
    diagnostics.push_back(file_warning(
        "manifest-read", std::string(file_name),
        fmt::format("Could not inspect {}: {}", std::string(file_name),
                    io_error_kind_text(error))));
    return {};
  }
  // Links, directories, FIFOs, sockets and devices are all refused without
  // being opened: a FIFO would block the read.
  if (!S_ISREG(info.st_mode)) {
    const char* what = S_ISFIFO(info.st_mode)   ? "FIFOs"
                       : S_ISSOCK(info.st_mode) ? "sockets"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)
                           ? "devices"
                           : "links or directories";
    diagnostics.push_back(file_warning(
        "manifest-unsafe", std::string(file_name),
        fmt::format("Skipped {}: manifests must be regular files, not {}",
                    file_name, what)));
    return {};
  }
  auto text = read_text_within(path, kManifestBudget);
  if (text) return std::move(text).value();
  // Going over the budget rejects the whole file; no cut-off part of it is returned.
  if (text.error().is_over_budget()) {
    diagnostics.push_back(
        file_warning("manifest-budget", std::string(file_name),
                     fmt::format("Skipped {}: manifest exceeds the {} budget",
                                 file_name, byte_size_text(kManifestBudget))));
  } else {
    diagnostics.push_back(file_warning(
        "manifest-read", std::string(file_name),
        fmt::format("Could not read {}: {}", std::string(file_name),
                    text.error().kind_text)));
  }
  return {};
}

Manifests read_manifests(const std::filesystem::path& root) {
  Manifests out;
  out.package_json = read_manifest(root, "package.json", out.diagnostics);
  // Empty text here means missing, rejected or zero bytes long. Parsing it would add a syntax
  // warning about a file that may not exist or was already reported.
  if (!out.package_json.empty()) {
    auto parsed = parse_package_json(out.package_json);
    if (!parsed) {
      out.diagnostics.push_back(
          file_warning("manifest-parse", "package.json",
                       fmt::format("Could not parse package.json: {}",
                                   parsed.error().to_string())));
    }
  }
  std::string pyproject =
      read_manifest(root, "pyproject.toml", out.diagnostics);
  std::string requirements =
      read_manifest(root, "requirements.txt", out.diagnostics);
  // unique removes only neighbouring equals, so the sort has to come first; it also makes the
  // order independent of which file was read first.
  std::sort(out.diagnostics.begin(), out.diagnostics.end());
  out.diagnostics.erase(
      std::unique(out.diagnostics.begin(), out.diagnostics.end()),
      out.diagnostics.end());
  out.python = std::move(pyproject);
  // Keeps the last line of one file apart from the first of the other: "]" and "fastapi" become
  // "]\nfastapi", not "]fastapi".
  out.python += '\n';
  out.python += requirements;

  std::string candidate = project_name_candidate(root, out.package_json);
  // Counted before the cut, so a caller can tell that the name was too long. The limit is in
  // characters but resize takes bytes: 300 two-byte characters count as 300 and are cut to 512
  // bytes, never inside a character.
  out.project_name_chars = count_chars(candidate);
  candidate.resize(prefix_bytes_for_chars(candidate, kProjectNameLimit));
  out.project_name = std::move(candidate);
  return out;
}

// read_manifests does not add this warning itself; a `project_name_chars` above the limit tells
// the caller that it is due.
Diagnostic project_name_truncated_warning() {
  return file_warning(
      "project-name-truncated", "package.json",
      fmt::format("Project name was truncated to the supported {}-character "
                  "limit",
                  kProjectNameLimit));
}

}  // namespace railvane
