#include "cli/terminal.h"

#include <utf8proc.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "core/fd.h"
#include "core/text.h"

namespace railvane {

namespace {

Status<StreamWriteFailed> write_all(int fd, std::string_view text) {
  if (!write_fully(fd, text)) return unexpected(StreamWriteFailed{});
  return Ok{};
}

}  // namespace

void prepare_standard_streams() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free number, which is `fd` here. Writes to
    // it fail, so a closed output still ends the run with 101.
    int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

Status<StreamWriteFailed> write_stdout(std::string_view text) {
  return write_all(STDOUT_FILENO, text);
}
Status<StreamWriteFailed> write_stderr(std::string_view text) {
  return write_all(STDERR_FILENO, text);
}

std::string sanitize_terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 0;
    char32_t c = decode_utf8(text, pos, len);
    // Controls (C0, C1), format characters (the bidirectional controls
    // that make a line read differently from what it holds, zero-width
    // spaces and joiners, the byte-order mark) and line and paragraph
    // separators: none is shown as itself. A tab is.
    const utf8proc_category_t category =
        utf8proc_category(static_cast<utf8proc_int32_t>(c));
    const bool control =
        c != U'\t' &&
        (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF ||
         category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP);
    append_utf8(out, control ? U'\uFFFD' : c);
    pos += len;
  }
  return out;
}

Status<StreamWriteFailed> print_stdout_line(std::string_view text) {
  return write_stdout(sanitize_terminal_text(text) + "\n");
}

Status<StreamWriteFailed> print_stderr_line(std::string_view text) {
  return write_stderr(sanitize_terminal_text(text) + "\n");
}

}  // namespace railvane
