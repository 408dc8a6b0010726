#include "analyzers/javascript/isolated_parse.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace railvane {

namespace {

constexpr uint64_t kEndMark = 0x7261696c76616e65;  // "railvane"

void put_u64(std::string& out, uint64_t v) {
  char bytes[8];
  std::memcpy(bytes, &v, 8);
  out.append(bytes, 8);
}

void put_text(std::string& out, std::string_view text) {
  put_u64(out, text.size());
  out.append(text);
}

std::string serialize(const JsSyntaxFacts& facts) {
  std::string out;
  put_u64(out, facts.syntax_ok ? 1 : 0);
  put_u64(out, facts.function_spans.size());
  for (const Span& s : facts.function_spans) {
    put_u64(out, s.start);
    put_u64(out, s.end);
  }
  put_u64(out, facts.functions.size());
  for (const auto& [name, s] : facts.functions) {
    put_text(out, name);
    put_u64(out, s.start);
    put_u64(out, s.end);
  }
  put_u64(out, facts.calls.size());
  for (const CallSite& c : facts.calls) {
    put_u64(out, c.enclosing_function ? 1 : 0);
    put_u64(out, c.enclosing_function ? c.enclosing_function->start : 0);
    put_u64(out, c.enclosing_function ? c.enclosing_function->end : 0);
    put_u64(out, c.offset);
    put_u64(out, c.computed ? 1 : 0);
    put_u64(out, c.callee.size());
    for (const auto& segment : c.callee) put_text(out, segment);
  }
  put_u64(out, kEndMark);
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool u64(uint64_t& v) {
    if (data_.size() - pos_ < 8) return false;
    std::memcpy(&v, data_.data() + pos_, 8);
    pos_ += 8;
    return true;
  }
  bool text(std::string& out) {
    uint64_t n = 0;
    if (!u64(n) || data_.size() - pos_ < n) return false;
    out.assign(data_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  // A count of items of at least `min_bytes` each that the rest can hold.
  bool count(uint64_t& n, size_t min_bytes) {
    return u64(n) && n <= (data_.size() - pos_) / min_bytes;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

bool deserialize(std::string_view data, JsSyntaxFacts& facts) {
  Reader r(data);
  uint64_t v = 0, n = 0;
  if (!r.u64(v)) return false;
  facts.syntax_ok = v != 0;
  if (!r.count(n, 16)) return false;
  facts.function_spans.resize(n);
  for (Span& s : facts.function_spans) {
    if (!r.u64(s.start) || !r.u64(s.end)) return false;
  }
  if (!r.count(n, 24)) return false;
  for (uint64_t i = 0; i < n; ++i) {
    std::string name;
    Span s;
    if (!r.text(name) || !r.u64(s.start) || !r.u64(s.end)) return false;
    facts.functions.emplace(std::move(name), s);
  }
  if (!r.count(n, 48)) return false;
  facts.calls.resize(n);
  for (CallSite& c : facts.calls) {
    uint64_t has = 0, start = 0, end = 0, computed = 0, segments = 0;
    if (!r.u64(has) || !r.u64(start) || !r.u64(end) || !r.u64(c.offset) ||
        !r.u64(computed) || !r.count(segments, 8)) {
      return false;
    }
    if (has) c.enclosing_function = Span{start, end};
    c.computed = computed != 0;
    c.callee.resize(segments);
    for (auto& segment : c.callee) {
      if (!r.text(segment)) return false;
    }
  }
  return r.u64(v) && v == kEndMark;
}

bool send_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool recv_all(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Leaves only standard input and output, stderr on /dev/null and the
// helper's socket as descriptor 3: a helper must not keep another helper's
// socket open, or that one would never see its end.
int isolate_descriptors(int fd) {
  if (fd != 3) {
    if (::dup2(fd, 3) < 0) ::_exit(1);
  }
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
#endif
  {
    long max = ::sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int other = 4; other < max; ++other) ::close(other);
  }
  int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDERR_FILENO);
    if (null_fd != STDERR_FILENO) ::close(null_fd);
  }
  return 3;
}

[[noreturn]] void serve(int fd, IsolatedScan scan) {
  fd = isolate_descriptors(fd);
  while (true) {
    uint64_t header[2];
    if (!recv_all(fd, header, sizeof header)) ::_exit(0);
    std::string text(header[1], '\0');
    if (!recv_all(fd, text.data(), text.size())) ::_exit(0);
    const std::string out = serialize_facts(scan(static_cast<int>(header[0]), text));
    const uint64_t size = out.size();
    if (!send_all(fd, &size, sizeof size) || !send_all(fd, out.data(), out.size())) ::_exit(0);
  }
}

class Helper {
 public:
  ~Helper() { stop(false); }

  IsolatedFacts run(IsolatedScan scan, int kind, std::string_view text) {
    IsolatedFacts result;
    if (pid_ > 0 && scan != scan_) stop(false);
    if (pid_ <= 0 && !start(scan)) return result;
    result.outcome = IsolationOutcome::Crashed;
    const uint64_t header[2] = {static_cast<uint64_t>(kind), text.size()};
    uint64_t size = 0;
    std::string data;
    bool ok = send_all(fd_, header, sizeof header) && send_all(fd_, text.data(), text.size()) &&
              recv_all(fd_, &size, sizeof size);
    if (ok) {
      data.resize(size);
      ok = recv_all(fd_, data.data(), data.size());
    }
    if (ok && deserialize_facts(data, result.facts)) {
      result.outcome = IsolationOutcome::Done;
      return result;
    }
    result.facts = JsSyntaxFacts{};
    stop(true);  // the next file gets a fresh helper
    return result;
  }

 private:
  bool start(IsolatedScan scan) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
    if (pid == 0) {
      ::close(fds[0]);
      serve(fds[1], scan);
    }
    ::close(fds[1]);
    pid_ = pid;
    fd_ = fds[0];
    scan_ = scan;
    return true;
  }

  void stop(bool kill) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ > 0) {
      if (kill) ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  IsolatedScan scan_ = nullptr;
};

}  // namespace

std::string serialize_facts(const JsSyntaxFacts& facts) { return serialize(facts); }

bool deserialize_facts(std::string_view data, JsSyntaxFacts& facts) {
  return deserialize(data, facts);
}

IsolatedFacts run_isolated(IsolatedScan scan, int kind, std::string_view text) {
  thread_local Helper helper;
  return helper.run(scan, kind, text);
}

}  // namespace railvane
