#pragma once
// Bounded reading of one text file, and the short category texts that
// diagnostics use for operating-system errors.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/result.h"

namespace railvane {

// The error of an errno value, and the operating system's description of
// it as valid UTF-8.
std::error_code errno_code(int value);
std::string errno_text(int value);

// The short lower-case text of an error's category, as diagnostics show it:
// "entity not found", "permission denied", "invalid data", ...
std::string io_error_kind_text(std::error_code error);

// The full description of an operating-system error, as hard errors show it.
std::string io_error_message(std::error_code error);

struct BoundedReadError {
  enum class Kind { Io, OverBudget };

  Kind kind = Kind::Io;
  // Io only: the error, its short category text and its full description.
  // Bytes that are not UTF-8 give EILSEQ, "invalid data" and
  // "stream did not contain valid UTF-8".
  std::error_code error;
  std::string kind_text;
  std::string message;

  bool is_over_budget() const { return kind == Kind::OverBudget; }

  static BoundedReadError over_budget();
  static BoundedReadError io(std::error_code error);
};

// Reads the whole file at `path` as UTF-8 text when it is at most `limit`
// bytes long. Never reads more than `limit` + 1 bytes, never blocks on a FIFO
// or device (anything but a regular file is an Io error), and never returns
// partial text. Safe to call from several threads at once.
Result<std::string, BoundedReadError> read_text_within(
    const std::filesystem::path& path, uint64_t limit);

// As read_text_within, for a descriptor opened by the caller (who checked
// it); takes ownership of `fd`, and a negative `fd` is an Io error of errno.
Result<std::string, BoundedReadError> read_text_fd_within(int fd,
                                                          uint64_t limit);

// As read_text_within, but the bytes need not be UTF-8.
Result<std::string, BoundedReadError> read_bytes_within(
    const std::filesystem::path& path, uint64_t limit);

// As read_bytes_within, for `name` in the open directory `dir_fd`; a
// symbolic link as the last component is not followed (an Io error).
Result<std::string, BoundedReadError> read_bytes_at(int dir_fd,
                                                    const char* name,
                                                    uint64_t limit);

}  // namespace railvane
