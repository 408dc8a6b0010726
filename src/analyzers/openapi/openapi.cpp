#include "analyzers/openapi/openapi.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/files.h"
#include "core/fs_path.h"

namespace railvane {

namespace fs = std::filesystem;

Status<AnalysisError> read_openapi_document(const fs::path& root,
                                            const fs::path& path,
                                            ModelBuilder& /*builder*/) {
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
    return unexpected(AnalysisError::OpenApiRead{
        path, std::error_code(errno, std::generic_category())});
  }
  // Only a regular file is read: a FIFO or device would block or never end.
  if (!S_ISREG(info.st_mode)) {
    return unexpected(AnalysisError::OpenApiNotRegularFile{path});
  }
  if (static_cast<uint64_t>(info.st_size) > kOpenApiDocumentBudget) {
    return unexpected(AnalysisError::OpenApiTooLarge{path});
  }
  auto text = read_text_within(canonical, kOpenApiDocumentBudget);
  if (!text) {
    if (text.error().is_over_budget()) {
      return unexpected(AnalysisError::OpenApiTooLarge{path});
    }
    return unexpected(AnalysisError::OpenApiRead{path, text.error().error});
  }
  // The document import is not built yet: a readable document adds nothing.
  return Ok{};
}

}  // namespace railvane
