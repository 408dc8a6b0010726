/*
 * Reads one OpenAPI document from disk and turns it into routes, schemas and diagnostics. The path
 * is resolved, checked against the root, opened, checked again on the descriptor and read under a
 * byte budget. The text is then parsed, gated on its version and handed to the operation walk
 * together with source locations found in the same text. A failure returns an AnalysisError
 * carrying the path as the caller gave it. read_openapi_document runs the same scan and moves its
 * result into a ModelBuilder, which stays untouched when the scan fails.
 */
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
#include "core/path.h"
#include "core/text.h"

namespace railvane {

namespace {

namespace fs = std::filesystem;

bool is_json_name(const fs::path& path) {
  const std::string ext = path.extension().string();
  // The extension without its dot: valid UTF-8, four bytes, "json".
  return ext.size() == 5 && is_valid_utf8(ext) &&
         ascii_iequals(std::string_view(ext).substr(1), "json");
}

// Text that is not UTF-8, in the words the other readers of this program
// use rather than the system's description of EILSEQ.
class InvalidUtf8Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "utf-8"; }
  std::string message(int) const override {
    return "stream did not contain valid UTF-8";
  }
};

std::error_code invalid_utf8() {
  // Static because std::error_code refers to its category by address, and the code outlives this
  // call.
  static const InvalidUtf8Category category;
  return std::error_code(static_cast<int>(std::errc::illegal_byte_sequence),
                         category);
}

// "3.0.x" or "3.1.x"; otherwise the error text of the version gate.
Status<std::string> check_version(const JsonValue& root) {
  const JsonValue* version = root.is_object() ? root.find("openapi") : nullptr;
  const JsonValue* swagger = root.is_object() ? root.find("swagger") : nullptr;
  // The Swagger wording applies when "openapi" is absent; a document with both members is judged
  // by "openapi" below.
  if (version == nullptr && swagger != nullptr && swagger->is_string()) {
    return unexpected(fmt::format(
        "found Swagger '{}': Swagger 2.0 documents are not read, only "
        "OpenAPI 3.0 and 3.1",
        message_text(swagger->as_string())));
  }
  // Stays empty when the version is absent or not a string, so an unquoted YAML 3.1, which is a
  // number, is reported as ''.
  std::string found;
  if (version != nullptr && version->is_string()) {
    found = version->as_string();
    // The second dot is part of the test: "3.1.0" gives "3.1." and passes, while "3.10.0" gives
    // "3.10" and is refused, as is a bare "3.1".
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

Result<RouteScan, AnalysisError> scan_openapi_document(const fs::path& root,
                                                       const fs::path& path) {
  // A NUL would cut the name short inside the system calls and open another
  // file than the one named.
  if (path.native().find('\0') != std::string::npos) {
    return unexpected(AnalysisError::OpenApiRead{
        path, std::make_error_code(std::errc::invalid_argument)});
  }
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) return unexpected(AnalysisError::OpenApiRead{path, error});
  // Tested on the canonical path, after links and ".." are resolved, so a link inside the root
  // that leads out of it is refused.
  if (!path_is_within(canonical, root)) {
    return unexpected(AnalysisError::OpenApiOutsideRoot{path});
  }
  struct stat info;
  if (::lstat(canonical.c_str(), &info) != 0) {
    return unexpected(AnalysisError::OpenApiRead{path, errno_code(errno)});
  }
  // Only a regular file is opened: a FIFO or device would block or never
  // end.
  if (!S_ISREG(info.st_mode)) {
    return unexpected(AnalysisError::OpenApiNotRegularFile{path});
  }
  // An early refusal by the reported size. The file can still grow after this, so the read below
  // applies the same budget to the bytes themselves.
  if (static_cast<uint64_t>(info.st_size) > kOpenApiDocumentBudget) {
    return unexpected(AnalysisError::OpenApiTooLarge{path});
  }
  // A link swapped in after the checks is not followed, and the type is
  // checked again on what was opened.
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
                                               O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // With O_NOFOLLOW, ELOOP here means that the last component has become a symbolic link since
    // it was resolved, which is reported like other non-regular files.
    if (errno == ELOOP) {
      return unexpected(AnalysisError::OpenApiNotRegularFile{path});
    }
    return unexpected(AnalysisError::OpenApiRead{path, errno_code(errno)});
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    // Saved first, because close() may overwrite errno.
    const int code = errno;
    ::close(fd);
    return unexpected(AnalysisError::OpenApiRead{path, errno_code(code)});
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
    std::error_code cause = text.error().error;
    // Swaps only the category, and with it the message; every other cause keeps the system's own
    // description.
    if (cause == std::errc::illegal_byte_sequence) cause = invalid_utf8();
    return unexpected(AnalysisError::OpenApiRead{path, cause});
  }

  // Editors on some systems begin a UTF-8 file with a byte-order mark; the
  // JSON grammar has no room for it, the YAML reader skips it.
  std::string_view json = *text;
  // Moves the start of this view only; `*text` keeps the mark for the YAML reader and the location
  // scans.
  if (json.substr(0, 3) == "\xEF\xBB\xBF") json.remove_prefix(3);
  // The canonical name decides, so a link called "api.yaml" that leads to "api.json" is read as
  // JSON.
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
  // Locations come from a second pass over the raw text, since the parsed values carry no
  // positions. The three maps are named locals because DocumentLocations holds references to them
  // during the call.
  const OperationLocations locations = scan_operation_locations(*text, label);
  const MemberLocations components =
      scan_member_locations(*text, label, "components");
  const MemberLocations paths = scan_member_locations(*text, label, "paths");
  return scan_openapi_operations(*value, label, {locations, components, paths});
}

Status<AnalysisError> read_openapi_document(const fs::path& root,
                                            const fs::path& path,
                                            ModelBuilder& builder) {
  auto scan = scan_openapi_document(root, path);
  if (!scan) return unexpected(std::move(scan).error());
  for (Diagnostic& d : scan->diagnostics) builder.add_diagnostic(std::move(d));
  for (Schema& s : scan->schemas) builder.add_schema(std::move(s));
  for (DiscoveredRoute& route : scan->routes) {
    Endpoint& endpoint = route.endpoint;
    // A route's contract diagnostics are kept beside its contract, apart from the scan's own, so
    // they are added here; then the contract moves into the endpoint.
    if (route.resolution) {
      for (Diagnostic& d : route.resolution->diagnostics) {
        builder.add_diagnostic(std::move(d));
      }
      endpoint.contract = std::move(route.resolution->contract);
    }
    // Copied before the endpoint is moved into the builder, since each relation below still needs
    // the id.
    const std::string endpoint_key = endpoint.id;
    builder.add_endpoint(std::move(endpoint));
    for (DependencyHint& hint : route.dependency_hints) {
      Dependency dependency;
      dependency.id = dependency_id(hint.kind, hint.name);
      dependency.name = hint.name;
      dependency.kind = hint.kind;
      Relation relation;
      relation.endpoint_id = endpoint_key;
      // Read from the dependency while it is still whole; it is moved into the builder after the
      // relation is filled.
      relation.dependency_id = dependency.id;
      relation.confidence = hint.confidence;
      relation.evidence.push_back(std::move(hint.evidence));
      builder.add_dependency(std::move(dependency));
      builder.add_relation(std::move(relation));
    }
  }
  return Ok{};
}

}  // namespace railvane
