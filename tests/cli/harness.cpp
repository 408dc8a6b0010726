/*
 * Forks, redirects the child's standard streams and execs the binary in a chosen folder. The
 * parent gathers both output pipes until they close, then reaps the child and turns its wait
 * status into an exit code. One poll loop drains both pipes, because a child blocked on a full
 * stderr pipe would never finish its stdout. A second entry point kills its child after a delay
 * and keeps no output.
 */
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace railvane::testing {

namespace fs = std::filesystem;

namespace {

// Kills a child silent for this many seconds (a hang is a failure); the
// largest inputs run for a minute or more under the sanitizers.
constexpr int kTimeoutSeconds = 300;

// The pointers lead into the strings of `args`, which must outlive the result unchanged; execv
// needs the closing null.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

[[noreturn]] void exec_child(std::vector<std::string> args,
                             const fs::path& cwd) {
  args.insert(args.begin(), RAILVANE_BINARY);
  auto argv = argv_of(args);
  // `_exit` skips the exit handlers and buffered output that fork copied from the parent. 126 and
  // 127 are the shell's codes for a command that cannot run or is not found.
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  ::signal(SIGPIPE, SIG_DFL);
  ::execv(RAILVANE_BINARY, argv.data());
  ::_exit(127);
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

RunResult run_railvane(const std::vector<std::string>& args,
                       const fs::path& cwd, Stdout stdout_mode) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    return {};
  if (stdout_mode == Stdout::BrokenPipe) {
    ::close(out_pipe[0]);
    // The reader is gone before the fork, so the child's first write meets a broken pipe; -1 keeps
    // this end out of the poll list.
    out_pipe[0] = -1;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (stdout_mode == Stdout::Closed) {
      ::close(1);
    } else {
      ::dup2(out_pipe[1], 1);
    }
    ::dup2(err_pipe[1], 2);
    exec_child(args, cwd);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  RunResult result;
  result.pid = static_cast<long>(pid);
  std::vector<pollfd> fds;
  if (out_pipe[0] >= 0) fds.push_back({out_pipe[0], POLLIN, 0});
  fds.push_back({err_pipe[0], POLLIN, 0});
  auto deadline = kTimeoutSeconds * 1000;
  while (!fds.empty()) {
    int ready = ::poll(fds.data(), fds.size(), deadline);
    // The limit starts anew at each poll, so output keeps a slow child alive. A killed one reports
    // 128 + 9 = 137.
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      char buffer[65536];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (fds[i].fd == err_pipe[0] ? result.err : result.out)
            .append(buffer, static_cast<size_t>(got));
        ++i;
      } else {
        ::close(fds[i].fd);
        // Erasing moves the next entry to `i`, so the index stays.
        fds.erase(fds.begin() + static_cast<long>(i));
      }
    }
  }
  for (const pollfd& fd : fds) ::close(fd.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.code = exit_code_of(status);
  return result;
}

void run_and_kill(const std::vector<std::string>& args, const fs::path& cwd,
                  int delay_us) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    exec_child(args, cwd);
  }
  ::usleep(static_cast<useconds_t>(delay_us));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace railvane::testing
