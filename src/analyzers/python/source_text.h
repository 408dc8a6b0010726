#pragma once
// Python source bytes as the interpreter reads them: a declared single-byte
// coding decoded to UTF-8, and carriage returns alone read as line feeds.

#include <optional>
#include <string>
#include <string_view>

namespace railvane {

// The coding a `# -*- coding: NAME -*-` comment on the first or second line
// declares, lower case; none without one.
std::optional<std::string> declared_python_coding(std::string_view bytes);

// `bytes` as UTF-8: decoded from latin-1 or cp1252 when the file declares
// one of them, else as they are when they are UTF-8; none otherwise. Every
// carriage return not followed by a line feed becomes a line feed, which
// keeps each byte where it was.
std::optional<std::string> python_source_text(std::string bytes);

}  // namespace railvane
