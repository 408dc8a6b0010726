#pragma once
// Raw file descriptors: an owner that closes them, a read that fills a
// buffer and a write that writes all.

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string_view>

#include <unistd.h>

namespace railvane {

// Owns an open file descriptor and closes it on every way out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { close(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }

  // Closes now; false when the system reports an error.
  bool close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads until `size` bytes are in `data` or the file ends, retrying
// interrupted reads. The count read, or nothing with errno set.
inline std::optional<size_t> read_to_fill(int fd, char* data, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, data + filled, size - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

// Writes all of `bytes`, retrying interrupted and partial writes; false
// with errno set when a write fails (EIO when it writes nothing).
inline bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace railvane
