#pragma once
// Terminal output. Every write to standard output or standard error is
// checked: a failed write ends the process at once with status 101.

#include <string>
#include <string_view>

namespace railvane {

inline constexpr int kExitStreamFailure = 101;

// Makes the standard streams safe to use: SIGPIPE is ignored, so a closed
// pipe shows as a failed write, and a closed descriptor 0, 1 or 2 is held by
// a read-only /dev/null so that no file opened later takes its number.
void prepare_standard_streams();

// Writes all of `text`; exits with 101 on failure.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// Each character U+0000-U+001F (TAB excepted) and U+007F-U+009F becomes
// U+FFFD, as does each ill-formed UTF-8 sequence; everything else is kept.
std::string sanitize_terminal_text(std::string_view text);

// `text` sanitized, then a line feed.
void print_stdout_line(std::string_view text);
void print_stderr_line(std::string_view text);

}  // namespace railvane
