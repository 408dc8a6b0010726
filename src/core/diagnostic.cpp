/*
 * Builds warning diagnostics whose texts are valid UTF-8: both builders end in make_warning, which
 * passes the code, message and source file name through one repair step before storing them.
 */
#include "core/diagnostic.h"

#include <utility>

#include "core/text.h"

namespace railvane {

namespace {

std::string mended(std::string text) {
  if (!is_valid_utf8(text)) text = to_valid_utf8(text);
  return text;
}

}  // namespace

Diagnostic make_warning(std::string code, std::string message,
                        std::optional<SourceLocation> source) {
  Diagnostic d;
  d.code = mended(std::move(code));
  d.severity = Severity::Warning;
  d.message = mended(std::move(message));
  // Mended in place, before source is moved into the diagnostic; a warning without a source skips
  // this.
  if (source) source->file = mended(std::move(source->file));
  d.source = std::move(source);
  return d;
}

Diagnostic file_warning(std::string code, std::string file,
                        std::string message) {
  return make_warning(std::move(code), std::move(message),
                      SourceLocation{std::move(file), 1, 1});
}

}  // namespace railvane
