/*
 * Reads whole files under a byte budget and turns errno values into the texts diagnostics show.
 * The public readers differ in how they get a descriptor and whether they demand UTF-8, but all
 * end in read_fd_within, which owns the descriptor, refuses anything but a regular file and reads
 * up to one byte past the limit. That extra byte is not an error there: the function that called
 * it must still compare the size with the limit and turn an excess into an over-budget error.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>

#include "core/fd.h"
#include "core/text.h"

namespace railvane {
std::error_code errno_code(int value) {
  return std::error_code(value, std::generic_category());
}

std::string errno_text(int value) {
  return to_valid_utf8(std::generic_category().message(value));
}

// Errno values have meaning only in the generic and system categories; a number from another
// category is not looked up, as it could equal an errno by chance.
std::string io_error_kind_text(std::error_code error) {
  if (error.category() != std::generic_category() &&
      error.category() != std::system_category()) {
    return "other error";
  }
  switch (error.value()) {
    case ENOENT:
      return "entity not found";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ECONNREFUSED:
      return "connection refused";
    case ECONNRESET:
      return "connection reset";
    case EHOSTUNREACH:
      return "host unreachable";
    case ENETUNREACH:
      return "network unreachable";
    case ECONNABORTED:
      return "connection aborted";
    case ENOTCONN:
      return "not connected";
    case EADDRINUSE:
      return "address in use";
    case EADDRNOTAVAIL:
      return "address not available";
    case ENETDOWN:
      return "network down";
    case EPIPE:
      return "broken pipe";
    case EEXIST:
      return "entity already exists";
    case EAGAIN:
      return "operation would block";
    case ENOTDIR:
      return "not a directory";
    case EISDIR:
      return "is a directory";
    case ENOTEMPTY:
      return "directory not empty";
    case EROFS:
      return "read-only filesystem or storage medium";
    case ELOOP:
      return "filesystem loop or indirection limit (e.g. symlink loop)";
    case ESTALE:
      return "stale network file handle";
    case EINVAL:
      return "invalid input parameter";
    case EILSEQ:
      return "invalid data";
    case ETIMEDOUT:
      return "timed out";
    case ENOSPC:
      return "no storage space";
    case ESPIPE:
      return "seek on unseekable file";
    case EDQUOT:
      return "filesystem quota exceeded";
    case EFBIG:
      return "file too large";
    case EBUSY:
      return "resource busy";
    case ETXTBSY:
      return "executable file busy";
    case EDEADLK:
      return "deadlock";
    case EXDEV:
      return "cross-device link or rename";
    case EMLINK:
      return "too many links";
    case ENAMETOOLONG:
      return "invalid filename";
    case E2BIG:
      return "argument list too long";
    case EINTR:
      return "operation interrupted";
    case ENOSYS:
      return "unsupported";
    case ENOMEM:
      return "out of memory";
    default:
      return "uncategorized error";
  }
}

std::string io_error_message(std::error_code error) {
  return to_valid_utf8(error.message());
}

BoundedReadError BoundedReadError::over_budget() {
  BoundedReadError e;
  e.kind = Kind::OverBudget;
  return e;
}

BoundedReadError BoundedReadError::io(std::error_code error) {
  BoundedReadError e;
  e.kind = Kind::Io;
  e.error = error;
  e.kind_text = io_error_kind_text(error);
  e.message = io_error_message(error);
  return e;
}

namespace {

// O_CLOEXEC keeps the descriptor out of programs the process starts; O_NOCTTY keeps a terminal
// opened by mistake from becoming the controlling one.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Reads an open descriptor under the budget; takes ownership of `fd`.
// O_NONBLOCK at open: opening a FIFO must not wait for a writer.
Result<std::string, BoundedReadError> read_fd_within(int fd, uint64_t limit) {
  // A failed open arrives here as a negative descriptor, so errno must be read before any other
  // call can change it.
  if (fd < 0) return unexpected(BoundedReadError::io(errno_code(errno)));
  // From here on, every return closes the descriptor.
  UniqueFd closer(fd);

  struct stat st;
  if (::fstat(fd, &st) != 0)
    return unexpected(BoundedReadError::io(errno_code(errno)));
  if (!S_ISREG(st.st_mode)) {
    // FIFOs, sockets and devices could block or never end.
    return unexpected(BoundedReadError::io(
        errno_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)));
  }
  const uint64_t size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  // Refuses by the reported size before any buffer is allocated; a size equal to the limit goes
  // on.
  if (size > limit) return unexpected(BoundedReadError::over_budget());

  // Read at most limit + 1 bytes: one more than allowed shows that the file
  // grew after fstat.
  const uint64_t target =
      limit == std::numeric_limits<uint64_t>::max() ? limit : limit + 1;
  std::string buf;
  // The spare byte lets the end of the file show without growing the buffer: a 10-byte file under
  // a limit of 100 gets 11 bytes, so once 10 are read there is still room for the read that
  // returns 0.
  uint64_t capacity = std::min<uint64_t>(size + 1, target);
  buf.resize(static_cast<size_t>(capacity));
  uint64_t total = 0;
  while (total < target) {
    if (total == capacity) {
      // Reached when the file holds more than fstat said. From a reported size of 0 with a limit
      // of 10000, the capacity goes 1, 4098, then 10001, where the target caps it.
      capacity = std::min<uint64_t>(capacity * 2 + 4096, target);
      buf.resize(static_cast<size_t>(capacity));
    }
    const ssize_t n =
        ::read(fd, buf.data() + total, static_cast<size_t>(capacity - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(BoundedReadError::io(errno_code(errno)));
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
  }
  buf.resize(static_cast<size_t>(total));
  return buf;
}

}  // namespace

Result<std::string, BoundedReadError> read_bytes_within(
    const std::filesystem::path& path, uint64_t limit) {
  Result<std::string, BoundedReadError> bytes =
      read_fd_within(::open(path.c_str(), kOpenFlags), limit);
  // More than limit bytes means the file held more than fstat reported; the cut content is
  // dropped, not returned.
  if (bytes && bytes->size() > limit)
    return unexpected(BoundedReadError::over_budget());
  return bytes;
}

Result<std::string, BoundedReadError> read_bytes_at(int dir_fd,
                                                    const char* name,
                                                    uint64_t limit) {
  Result<std::string, BoundedReadError> bytes =
      read_fd_within(::openat(dir_fd, name, kOpenFlags | O_NOFOLLOW), limit);
  if (bytes && bytes->size() > limit)
    return unexpected(BoundedReadError::over_budget());
  return bytes;
}

Result<std::string, BoundedReadError> read_text_within(
    const std::filesystem::path& path, uint64_t limit) {
  return read_text_fd_within(::open(path.c_str(), kOpenFlags), limit);
}

Result<std::string, BoundedReadError> read_text_fd_within(int fd,
                                                          uint64_t limit) {
  Result<std::string, BoundedReadError> bytes = read_fd_within(fd, limit);
  if (!bytes) return bytes;
  // UTF-8 first: a grown file cut inside a character is invalid data.
  if (!is_valid_utf8(*bytes)) {
    // The message io() took from the system for EILSEQ is replaced below by one that names the
    // cause.
    BoundedReadError e = BoundedReadError::io(errno_code(EILSEQ));
    e.kind_text = "invalid data";
    e.message = "stream did not contain valid UTF-8";
    return unexpected(std::move(e));
  }
  // With a limit of 10, a file that grew can yield 11 bytes: over budget if they are valid UTF-8,
  // invalid data if the 11th starts a longer character.
  if (bytes->size() > limit) return unexpected(BoundedReadError::over_budget());
  return bytes;
}

}  // namespace railvane
