#include "analyzers/openapi/openapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "analyzers/openapi/json_document.h"
#include "analyzers/openapi/locations.h"
#include "analyzers/openapi/message_text.h"
#include "analyzers/openapi/operations.h"
#include "analyzers/openapi/yaml_document.h"
#include "core/files.h"
#include "core/fs_path.h"
#include "core/text.h"

namespace railvane {

namespace {

namespace fs = std::filesystem;

std::error_code errno_error(int code) {
  return std::error_code(code, std::generic_category());
}

bool is_json_name(const fs::path& path) {
  const std::string ext = path.extension().string();
  // The extension without its dot: valid UTF-8, four bytes, "json".
  return ext.size() == 5 && is_valid_utf8(ext) &&
         ascii_iequals(std::string_view(ext).substr(1), "json");
}

// "3.0.x" or "3.1.x"; otherwise the error text of the version gate.
Status<std::string> check_version(const JsonValue& root) {
  const JsonValue* version = root.is_object() ? root.find("openapi") : nullptr;
  std::string found;
  if (version != nullptr && version->is_string()) {
    found = version->as_string();
    const std::string_view head = std::string_view(found).substr(0, 4);
    if (head == "3.0." || head == "3.1.") return Ok{};
  }
  return unexpected(fmt::format("expected OpenAPI 3.0 or 3.1, found '{}'",
                                message_text(found)));
}

}  // namespace

std::string_view openapi_document_label() {
  return "openapi";
}

Status<AnalysisError> read_openapi_document(const fs::path& root,
                                            const fs::path& path,
                                            ModelBuilder& builder) {
  // A NUL would cut the name short inside the system calls and open another
  // file than the one named.
  if (path.native().find('\0') != std::string::npos) {
    return unexpected(AnalysisError::OpenApiRead{
        path, std::make_error_code(std::errc::invalid_argument)});
  }
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) return unexpected(AnalysisError::OpenApiRead{path, error});
  if (!path_is_within(canonical, root)) {
    return unexpected(AnalysisError::OpenApiOutsideRoot{path});
  }
  struct stat info;
  if (::lstat(canonical.c_str(), &info) != 0) {
    return unexpected(AnalysisError::OpenApiRead{path, errno_error(errno)});
  }
  // Only a regular file is opened: a FIFO or device would block or never
  // end.
  if (!S_ISREG(info.st_mode)) {
    return unexpected(AnalysisError::OpenApiNotRegularFile{path});
  }
  if (static_cast<uint64_t>(info.st_size) > kOpenApiDocumentBudget) {
    return unexpected(AnalysisError::OpenApiTooLarge{path});
  }
  // A link swapped in after the checks is not followed, and the type is
  // checked again on what was opened.
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
                                               O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) {
      return unexpected(AnalysisError::OpenApiNotRegularFile{path});
    }
    return unexpected(AnalysisError::OpenApiRead{path, errno_error(errno)});
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    const int code = errno;
    ::close(fd);
    return unexpected(AnalysisError::OpenApiRead{path, errno_error(code)});
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    return unexpected(AnalysisError::OpenApiNotRegularFile{path});
  }
  auto text = read_text_fd_within(fd, kOpenApiDocumentBudget);
  if (!text) {
    if (text.error().is_over_budget()) {
      return unexpected(AnalysisError::OpenApiTooLarge{path});
    }
    return unexpected(AnalysisError::OpenApiRead{path, text.error().error});
  }

  // Editors on some systems begin a UTF-8 file with a byte-order mark; the
  // JSON grammar has no room for it, the YAML reader skips it.
  std::string_view json = *text;
  if (json.substr(0, 3) == "\xEF\xBB\xBF") json.remove_prefix(3);
  auto value = is_json_name(canonical) ? read_json_document(json)
                                       : read_yaml_document(*text);
  if (!value) {
    return unexpected(AnalysisError::OpenApiParse{path, value.error()});
  }
  if (auto gate = check_version(*value); !gate) {
    return unexpected(AnalysisError::OpenApiParse{path, gate.error()});
  }
  const std::string label =
      root_relative_display_path(root, canonical)
          .value_or(std::string(openapi_document_label()));
  const OperationLocations locations = scan_operation_locations(*text, label);
  const MemberLocations components =
      scan_member_locations(*text, label, "components");
  const MemberLocations paths = scan_member_locations(*text, label, "paths");
  import_openapi_operations(*value, label, {locations, components, paths},
                            builder);
  return Ok{};
}

}  // namespace railvane
