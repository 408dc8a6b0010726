// Reading a configuration file under its size budget, then parsing, the
// version gate and validation.

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/config/config.h"
#include "core/fd.h"
#include "core/files.h"
#include "core/limits.h"
#include "core/text.h"

namespace railvane {

namespace {

ConfigError error_of(ConfigError::Kind kind, const std::filesystem::path& path,
                     std::string detail = {}) {
  ConfigError error;
  error.kind = kind;
  error.path = path;
  error.detail = std::move(detail);
  return error;
}

Result<std::string, ConfigError> read_open_config(
    UniqueFd& file, const struct stat& info, const std::filesystem::path& path);

// The file's text, read under the budget; the file is closed on return.
Result<std::string, ConfigError> read_config_text(
    const std::filesystem::path& path, ConfigOpen open_mode) {
  using Kind = ConfigError::Kind;
  struct stat info {};
  if (open_mode == ConfigOpen::RegularFileOnly) {
    // One non-blocking open without following a link; the type is checked on
    // what was opened.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW |
                                           O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
      if (errno == ELOOP)
        return unexpected(error_of(Kind::NotRegularFile, path));
      return unexpected(error_of(Kind::Read, path, errno_text(errno)));
    }
    if (::fstat(file.get(), &info) != 0)
      return unexpected(error_of(Kind::Read, path, errno_text(errno)));
    if (!S_ISREG(info.st_mode))
      return unexpected(error_of(Kind::NotRegularFile, path));
    return read_open_config(file, info, path);
  }
  if (::stat(path.c_str(), &info) != 0) {
    return unexpected(error_of(Kind::Read, path, errno_text(errno)));
  }
  // After following links only a directory can be refused here; a FIFO named
  // explicitly is read (process substitution).
  if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
    return unexpected(error_of(Kind::NotRegularFile, path));
  }
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0)
    return unexpected(error_of(Kind::Read, path, errno_text(errno)));
  if (::fstat(file.get(), &info) != 0) {
    return unexpected(error_of(Kind::Read, path, errno_text(errno)));
  }
  return read_open_config(file, info, path);
}

// Reads an open configuration file under the budget.
Result<std::string, ConfigError> read_open_config(
    UniqueFd& file, const struct stat& info,
    const std::filesystem::path& path) {
  using Kind = ConfigError::Kind;
  if (info.st_size > static_cast<off_t>(kConfigBudget)) {
    return unexpected(error_of(Kind::TooLarge, path));
  }

  // One byte past the budget tells a file that grew after the size test.
  std::string text(kConfigBudget + 1, '\0');
  const std::optional<size_t> filled =
      read_to_fill(file.get(), text.data(), text.size());
  if (!filled) return unexpected(error_of(Kind::Read, path, errno_text(errno)));
  text.resize(*filled);
  // The budget is tested before the encoding, so that a text cut at the
  // limit inside a character is reported as too large.
  if (text.size() > kConfigBudget)
    return unexpected(error_of(Kind::TooLarge, path));
  if (!is_valid_utf8(text)) {
    return unexpected(
        error_of(Kind::Read, path, "stream did not contain valid UTF-8"));
  }
  return text;
}

}  // namespace

Result<RailvaneConfig, ConfigError> load_config(
    const std::filesystem::path& path, ConfigOpen open_mode) {
  using Kind = ConfigError::Kind;
  auto text = read_config_text(path, open_mode);
  if (!text) return unexpected(std::move(text).error());
  auto config = parse_config_text(*text);
  if (!config)
    return unexpected(error_of(Kind::Parse, path, config.error().text()));
  if (config->version != 1) {
    ConfigError error;
    error.kind = Kind::UnsupportedVersion;
    error.version = config->version;
    return unexpected(std::move(error));
  }
  if (auto valid = validate_config(*config); !valid)
    return unexpected(std::move(valid).error());
  return std::move(*config);
}

}  // namespace railvane
