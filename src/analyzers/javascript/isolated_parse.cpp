#include "analyzers/javascript/isolated_parse.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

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
  put_u64(out, facts.comment_spans ? 1 : 0);
  put_u64(out, facts.comment_spans ? facts.comment_spans->size() : 0);
  if (facts.comment_spans) {
    for (const Span& s : *facts.comment_spans) {
      put_u64(out, s.start);
      put_u64(out, s.end);
    }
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
  if (!r.u64(v) || !r.count(n, 16)) return false;
  if (v != 0) {
    facts.comment_spans.emplace(n);
    for (Span& s : *facts.comment_spans) {
      if (!r.u64(s.start) || !r.u64(s.end)) return false;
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

constexpr const char* kHelperVariable = "RAILVANE_JS_PARSE_HELPER";
constexpr int kHelperFd = 3;
constexpr char kReady = 'R';

[[noreturn]] void serve(int fd, IsolatedScan scan) {
  // Tells the parent that this really is a helper, before any request.
  if (!send_all(fd, &kReady, 1)) ::_exit(0);
  while (true) {
    uint64_t header[2];
    if (!recv_all(fd, header, sizeof header) || header[1] > kJsSourceBudget)
      ::_exit(0);
    std::string text(header[1], '\0');
    if (!recv_all(fd, text.data(), text.size())) ::_exit(0);
    const std::string out =
        serialize_facts(scan(static_cast<int>(header[0]), text));
    const uint64_t size = out.size();
    if (!send_all(fd, &size, sizeof size) ||
        !send_all(fd, out.data(), out.size()))
      ::_exit(0);
  }
}

class Helper {
 public:
  ~Helper() { stop(); }

  IsolatedFacts run(int kind, std::string_view text) {
    IsolatedFacts result;
    if (pid_ <= 0 && (unavailable_ || !start())) {
      // Not tried again on this thread: the in-process parse takes over.
      unavailable_ = true;
      return result;
    }
    result.outcome = IsolationOutcome::Crashed;
    const uint64_t header[2] = {static_cast<uint64_t>(kind), text.size()};
    uint64_t size = 0;
    std::string data;
    bool ok = send_all(fd_, header, sizeof header) &&
              send_all(fd_, text.data(), text.size()) &&
              recv_all(fd_, &size, sizeof size);
    // A helper whose heap went bad may send anything; a real answer stays
    // far below this.
    ok = ok && size <= 64 * static_cast<uint64_t>(text.size()) + 65536;
    if (ok) {
      data.resize(size);
      ok = recv_all(fd_, data.data(), data.size());
    }
    if (ok && deserialize_facts(data, result.facts)) {
      result.outcome = IsolationOutcome::Done;
      // Only error recovery can hurt the runtime's heap. A helper that has
      // recovered from errors is not trusted with another file, so that a
      // crash always belongs to the file that caused it, whatever the
      // order in which the files reached the helper.
      if (!result.facts.syntax_ok) stop();
      return result;
    }
    result.facts = JsSyntaxFacts{};
    stop();  // the next file gets a fresh helper
    return result;
  }

 private:
  bool start() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      return false;
    // The helper's environment: ours plus the marker.
    std::vector<std::string> env_text;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      if (std::strncmp(*e, kHelperVariable, std::strlen(kHelperVariable)) !=
          0) {
        env_text.emplace_back(*e);
      }
    }
    env_text.push_back(std::string(kHelperVariable) + "=1");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    char name[] = "railvane-js-parse-helper";
    char* argv[] = {name, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kHelperFd);
    // The helper keeps nothing of ours open: a pipe on our standard output
    // must see its end when we exit, and the runtime's abort message is no
    // concern of the user.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                     O_WRONLY, 0);
#if defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that other code opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, kHelperFd + 1);
#endif
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr,
                                    argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
      ::close(fds[0]);
      return false;
    }
    pid_ = pid;
    fd_ = fds[0];
    // Whatever runs as /proc/self/exe must prove that it serves requests (a
    // program that cannot start, or is not this one, closes the socket);
    // otherwise files are parsed in process.
    char ready = 0;
    if (!recv_all(fd_, &ready, 1) || ready != kReady) {
      stop();
      return false;
    }
    return true;
  }

  // Killed, not asked to exit: we never wait on a helper that is still busy.
  void stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool unavailable_ = false;
};

}  // namespace

std::string serialize_facts(const JsSyntaxFacts& facts) {
  return serialize(facts);
}

bool deserialize_facts(std::string_view data, JsSyntaxFacts& facts) {
  return deserialize(data, facts);
}

IsolatedFacts run_isolated(int kind, std::string_view text) {
  thread_local Helper helper;
  return helper.run(kind, text);
}

void serve_parse_helper_if_requested(IsolatedScan scan) {
  const char* marker = std::getenv(kHelperVariable);
  if (marker == nullptr || std::strcmp(marker, "1") != 0) return;
  // A stray variable without the helper's socket changes nothing.
  struct stat st;
  if (::fstat(kHelperFd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  serve(kHelperFd, scan);
}

}  // namespace railvane
