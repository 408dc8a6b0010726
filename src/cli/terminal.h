#pragma once
// Terminal output. Every write to standard output or standard error is
// checked: a failed write is returned, and the run ends at once with status
// 101 (run_cli turns it into the exit code).

#include <string>
#include <string_view>

#include "core/result.h"

namespace railvane {

inline constexpr int kExitStreamFailure = 101;

// A write to standard output or standard error failed (closed descriptor,
// broken pipe, full device). Nothing more can be reported.
struct StreamWriteFailed {};

// Makes the standard streams safe to use: SIGPIPE is ignored, so a closed
// pipe shows as a failed write, and a closed descriptor 0, 1 or 2 is held by
// a read-only /dev/null so that no file opened later takes its number.
void prepare_standard_streams();

// Writes all of `text`.
Status<StreamWriteFailed> write_stdout(std::string_view text);
Status<StreamWriteFailed> write_stderr(std::string_view text);

// Each control, format character, line or paragraph separator (Unicode
// categories Cc, Cf, Zl, Zp; TAB excepted) becomes U+FFFD, as does each
// ill-formed UTF-8 sequence; everything else is kept.
std::string sanitize_terminal_text(std::string_view text);

// `text` sanitized, then a line feed.
Status<StreamWriteFailed> print_stdout_line(std::string_view text);
Status<StreamWriteFailed> print_stderr_line(std::string_view text);

}  // namespace railvane
