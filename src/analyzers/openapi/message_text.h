#pragma once
// Document texts quoted inside one-line error messages.

#include <string>
#include <string_view>

namespace railvane {

// `text` with every control character (C0, DEL and C1) written as a \u
// escape, so a quoted key or snippet cannot break the message's line.
std::string message_text(std::string_view text);

}  // namespace railvane
