#include "cli/artifacts.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/terminal.h"
#include "core/fd.h"
#include "core/fs_path.h"
#include "core/json.h"
#include "core/text.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

constexpr int kStagingAttempts = 32;

// A configured base may hold a NUL (TOML's \u0000); the system would cut the
// path there and act on another file, so such a path is refused instead.
bool has_nul(const fs::path& path) {
  return path.native().find('\0') != std::string::npos;
}

// Looks each directory between the root and `parent` up without following
// links. A missing entry ends the walk: nothing below it exists yet.
bool passes_no_link(const fs::path& root, const fs::path& parent) {
  auto it = parent.begin();
  for (auto r = root.begin(); r != root.end(); ++r) ++it;
  fs::path current = root;
  for (; it != parent.end(); ++it) {
    current /= *it;
    if (has_nul(current)) return false;
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) return errno == ENOENT;
    if (S_ISLNK(info.st_mode)) return false;
  }
  return true;
}

bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

Status<CliError> write_one(const Artifact& artifact, long pid) {
  fs::path directory = artifact.path.parent_path();
  if (directory.empty()) directory = ".";
  std::error_code ec;
  if (has_nul(directory))
    ec = std::make_error_code(std::errc::invalid_argument);
  if (!ec) fs::create_directories(directory, ec);
  if (ec) {
    return unexpected(CliError::CreateOutputDirectory{
        directory, to_valid_utf8(ec.message())});
  }
  std::string file_name = artifact.path.filename().native();
  if (file_name.empty()) file_name = "railvane";

  fs::path staging;
  int fd = -1;
  for (int attempt = 0; attempt < kStagingAttempts && fd < 0; ++attempt) {
    staging = directory / staging_file_name(file_name, pid, attempt);
    if (has_nul(staging)) {
      return unexpected(
          CliError::WriteArtifact{staging, system_error_text(EINVAL)});
    }
    // 0666 before the umask: the artifact keeps ordinary permissions.
    fd = ::open(staging.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) {
      return unexpected(
          CliError::WriteArtifact{staging, system_error_text(errno)});
    }
  }
  if (fd < 0) {
    return unexpected(CliError::WriteArtifact{
        directory / file_name, "could not reserve an exclusive staging file"});
  }
  UniqueFd file(fd);
  if (!write_fully(file.get(), artifact.content) || ::fsync(file.get()) != 0 ||
      !file.close()) {
    std::string error = system_error_text(errno);
    file.close();
    ::unlink(staging.c_str());
    return unexpected(CliError::WriteArtifact{staging, error});
  }
  if (::rename(staging.c_str(), artifact.path.c_str()) != 0) {
    std::string error = system_error_text(errno);
    ::unlink(staging.c_str());
    return unexpected(CliError::ReplaceArtifact{artifact.path, error});
  }
  if (!print_stdout_line("wrote " + display_path_text(artifact.path))) {
    return unexpected(StreamWriteFailed{});
  }
  return Ok{};
}

}  // namespace

std::string staging_file_name(const std::string& file_name, long pid,
                              int attempt) {
  return file_name + ".tmp-" + std::to_string(pid) + "-" +
         std::to_string(attempt);
}

Result<fs::path, CliError> resolve_output_base(const fs::path& root,
                                               const std::string& base,
                                               bool from_command_line) {
  fs::path relative(base);
  fs::path candidate = root / relative;
  if (from_command_line)
    return candidate;  // an absolute base replaces the root
  if (relative.is_absolute() || has_disallowed_path_component(relative)) {
    return unexpected(CliError::UnsafeOutputPath{candidate});
  }
  fs::path parent =
      candidate.has_parent_path() ? candidate.parent_path() : root;
  if (!path_is_within(parent, root) || !passes_no_link(root, parent)) {
    return unexpected(CliError::UnsafeOutputPath{candidate});
  }
  return candidate;
}

Result<std::vector<Artifact>, CliError> render_artifacts(
    const ApiMap& map, const std::vector<OutputFormat>& formats,
    const RenderOptions& options, const fs::path& base) {
  std::vector<Artifact> artifacts;
  bool rendered[3] = {false, false, false};
  for (OutputFormat format : formats) {
    bool& done = rendered[static_cast<size_t>(format)];
    if (done) continue;
    done = true;
    std::string content;
    switch (format) {
      case OutputFormat::Json: {
        auto written = write_map_json_pretty(map, content);
        if (!written)
          return unexpected(CliError::SerializeJson{written.error().message});
        break;
      }
      case OutputFormat::Html: {
        auto page = render_html(map, options);
        if (!page) return unexpected(CliError::Render{std::move(page).error()});
        content = std::move(*page);
        break;
      }
      case OutputFormat::Svg: {
        auto svg = render_svg(map, options);
        if (!svg) return unexpected(CliError::Render{std::move(svg).error()});
        content = std::move(*svg);
        break;
      }
    }
    if (content.empty() || content.back() != '\n') content += '\n';
    // Plain concatenation: a dot already in the base stays.
    fs::path path(base.native() + "." +
                  std::string(output_format_name(format)));
    artifacts.push_back(Artifact{std::move(path), std::move(content)});
  }
  std::stable_sort(
      artifacts.begin(), artifacts.end(),
      [](const Artifact& a, const Artifact& b) { return a.path < b.path; });
  return artifacts;
}

bool is_artifact_stale(const Artifact& artifact) {
  if (has_nul(artifact.path)) return true;
  struct stat info {};
  if (::lstat(artifact.path.c_str(), &info) != 0) return true;
  // Only a regular file is opened: a FIFO or device could block or never end.
  if (!S_ISREG(info.st_mode)) return true;
  UniqueFd file(::open(artifact.path.c_str(),
                       O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) return true;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  if (static_cast<uint64_t>(info.st_size) != artifact.content.size())
    return true;
  // One byte more than expected tells a file that grew since the size test.
  std::string text(artifact.content.size() + 1, '\0');
  const std::optional<size_t> filled =
      read_to_fill(file.get(), text.data(), text.size());
  if (!filled) return true;
  text.resize(*filled);
  return text != artifact.content || !is_valid_utf8(text);
}

std::vector<const Artifact*> collect_stale_artifacts(
    const std::vector<Artifact>& artifacts) {
  std::vector<const Artifact*> stale;
  for (const Artifact& artifact : artifacts) {
    if (is_artifact_stale(artifact)) stale.push_back(&artifact);
  }
  return stale;
}

Status<CliError> write_artifacts(const std::vector<Artifact>& artifacts) {
  long pid = static_cast<long>(::getpid());
  for (const Artifact& artifact : artifacts) {
    if (auto written = write_one(artifact, pid); !written) return written;
  }
  return Ok{};
}

}  // namespace railvane
