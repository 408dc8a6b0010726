// `railvane generate` against a bare parallel parse of the same files, on
// real trees: for each root, on one core and on every core (at most 8), the
// two programs run as fresh processes in turn, A B A B ..., and the bench
// prints the medians of wall time, processor time (user and system) and
// peak memory, with generate's ratio to the bare parse. Both walk the tree
// first, as a user's run does. The maps of the one-core and the all-core
// runs must be the same bytes.
//
//   trees_bench ROOT...                 bench each root
//   trees_bench --once bare ROOT N      one bare parse on N threads
//
// RAILVANE_BENCH_RUNS sets the pairs per figure (default 10).

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tree_sitter/api.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "analyzers/walk/walk.h"
#include "core/files.h"
#include "core/parallel.h"

extern "C" const TSLanguage* tree_sitter_javascript(void);
extern "C" const TSLanguage* tree_sitter_typescript(void);
extern "C" const TSLanguage* tree_sitter_tsx(void);
extern "C" const TSLanguage* tree_sitter_python(void);

extern char** environ;

namespace fs = std::filesystem;
using namespace railvane;

namespace {

int pairs() {
  const char* v = std::getenv("RAILVANE_BENCH_RUNS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 10;
}

const TSLanguage* language_for(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".py") return tree_sitter_python();
  if (ext == ".ts" || ext == ".mts" || ext == ".cts")
    return tree_sitter_typescript();
  if (ext == ".tsx") return tree_sitter_tsx();
  return tree_sitter_javascript();
}

// Walks the root as generate does, then reads and parses every source file
// and keeps nothing.
int bare_parse(const fs::path& root, unsigned threads) {
  auto walked = walk_sources(fs::canonical(root), std::nullopt);
  if (!walked) return 1;
  std::vector<fs::path> paths = walked->js_files;
  paths.insert(paths.end(), walked->python_files.begin(),
               walked->python_files.end());
  parallel_for(paths.size(), threads, [&](size_t i) {
    thread_local TSParser* parser = ts_parser_new();
    auto text = read_text_within(paths[i], size_t{8} << 20);
    if (!text) return;
    ts_parser_set_language(parser, language_for(paths[i]));
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text->data(),
                                          static_cast<uint32_t>(text->size()));
    ts_tree_delete(tree);
  });
  return 0;
}

struct Sample {
  double wall = 0;
  double cpu = 0;
  double peak_mb = 0;
  int status = 0;
};

Sample run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Sample out;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    out.status = -1;
    posix_spawn_file_actions_destroy(&actions);
    return out;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  out.wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  out.cpu = s(usage.ru_utime) + s(usage.ru_stime);
  out.peak_mb = usage.ru_maxrss / 1024.0;
  out.status = status;
  posix_spawn_file_actions_destroy(&actions);
  return out;
}

// Starts the bench's programs from a process forked while the bench is
// still small: a process's peak memory counts that of the process it was
// started from (the kernel carries the larger of the two over exec), and
// the bench grows with each tree it reads, past the bare parse's own peak.
class Launcher {
 public:
  Launcher() {
    if (::pipe(requests_) != 0 || ::pipe(replies_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(requests_[1]);
      ::close(replies_[0]);
      serve(requests_[0], replies_[1]);
      ::_exit(0);
    }
    ::close(requests_[0]);
    ::close(replies_[1]);
  }
  ~Launcher() {
    if (pid_ <= 0) return;
    ::close(requests_[1]);  // the launcher ends at the end of its requests
    ::close(replies_[0]);
    ::waitpid(pid_, nullptr, 0);
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // The cores the programs run on.
  void set_cores(const cpu_set_t& cores) const {
    if (pid_ > 0) sched_setaffinity(pid_, sizeof cores, &cores);
  }

  Sample run(const std::vector<std::string>& args) const {
    if (pid_ <= 0) return run_process(args);
    std::string request;
    for (const std::string& arg : args) request.append(arg).push_back('\0');
    const uint64_t size = request.size();
    Sample out;
    out.status = -1;
    if (!write_all(requests_[1], &size, sizeof size) ||
        !write_all(requests_[1], request.data(), request.size()) ||
        !read_all_bytes(replies_[0], &out, sizeof out)) {
      out.status = -1;
    }
    return out;
  }

 private:
  // Moves all `size` bytes with `io` (read or write), call after call.
  template <class Data, class Io>
  static bool whole(int fd, Data* data, size_t size, Io io) {
    auto* p = reinterpret_cast<
        std::conditional_t<std::is_const_v<Data>, const char*, char*>>(data);
    while (size > 0) {
      const ssize_t n = io(fd, p, size);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  static bool write_all(int fd, const void* data, size_t size) {
    return whole(fd, data, size, ::write);
  }
  static bool read_all_bytes(int fd, void* data, size_t size) {
    return whole(fd, data, size, ::read);
  }
  static void serve(int in, int out) {
    uint64_t size = 0;
    while (read_all_bytes(in, &size, sizeof size)) {
      std::string request(size, '\0');
      if (!read_all_bytes(in, request.data(), size)) return;
      std::vector<std::string> args;
      for (size_t at = 0; at < request.size();) {
        const size_t end = request.find('\0', at);
        args.push_back(request.substr(at, end - at));
        at = end + 1;
      }
      const Sample sample = run_process(args);
      if (!write_all(out, &sample, sizeof sample)) return;
    }
  }

  int requests_[2] = {-1, -1};
  int replies_[2] = {-1, -1};
  pid_t pid_ = -1;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
  std::vector<double> wall, cpu, peak;
  bool failed = false;
  void add(const Sample& s) {
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
    peak.push_back(s.peak_mb);
    failed = failed || s.status != 0;
  }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cores this process may run on, at most eight.
cpu_set_t allowed_cores(size_t& count) {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t out;
  CPU_ZERO(&out);
  count = 0;
  for (int c = 0; c < CPU_SETSIZE && count < 8; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &out);
      ++count;
    }
  }
  return out;
}

cpu_set_t first_core(const cpu_set_t& cores) {
  cpu_set_t out;
  CPU_ZERO(&out);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &cores)) {
      CPU_SET(c, &out);
      break;
    }
  }
  return out;
}

int bench_root(const fs::path& root, const std::string& self,
               const Launcher& launcher) {
  auto walked = walk_sources(fs::canonical(root), std::nullopt);
  if (!walked) {
    std::fprintf(stderr, "cannot walk %s\n", root.c_str());
    return 1;
  }
  std::printf("%s: %zu JavaScript/TypeScript and %zu Python files\n",
              root.c_str(), walked->js_files.size(),
              walked->python_files.size());
  size_t count = 0;
  const cpu_set_t cores = allowed_cores(count);
  const cpu_set_t one = first_core(cores);
  const fs::path out_dir = fs::temp_directory_path() /
                           ("railvane-trees-bench-" + std::to_string(getpid()));
  fs::create_directories(out_dir);
  int failures = 0;
  std::string maps[2];
  for (int config = 0; config < 2; ++config) {
    const cpu_set_t& set = config == 0 ? one : cores;
    const unsigned threads = config == 0 ? 1 : static_cast<unsigned>(count);
    // Children inherit the affinity: generate sees only these cores.
    sched_setaffinity(0, sizeof set, &set);
    launcher.set_cores(set);
    const fs::path out = out_dir / ("map" + std::to_string(config));
    const std::vector<std::string> generate = {
        RAILVANE_BINARY, "generate", root.string(), "--format",
        "json",          "--out",    out.string()};
    const std::vector<std::string> bare = {
        self, "--once", "bare", root.string(), std::to_string(threads)};
    launcher.run(generate);  // warm the page cache
    launcher.run(bare);
    Series g, b;
    for (int i = 0; i < pairs(); ++i) {
      g.add(launcher.run(generate));
      b.add(launcher.run(bare));
    }
    maps[config] = read_all(out.string() + ".json");
    std::printf(
        "  %u core%s: generate %.3f s wall, %.3f s cpu, %.0f MB | bare parse "
        "%.3f s wall, %.3f s cpu, %.0f MB | ratio wall %.2fx, cpu %.2fx, "
        "peak +%.0f MB%s\n",
        threads, threads == 1 ? " " : "s", median(g.wall), median(g.cpu),
        median(g.peak), median(b.wall), median(b.cpu), median(b.peak),
        median(g.wall) / median(b.wall), median(g.cpu) / median(b.cpu),
        median(g.peak) - median(b.peak),
        g.failed || b.failed ? "  (a run failed)" : "");
    failures += g.failed || b.failed;
  }
  sched_setaffinity(0, sizeof cores, &cores);
  launcher.set_cores(cores);
  const bool same = !maps[0].empty() && maps[0] == maps[1];
  std::printf("  map on 1 core and on %zu: %s\n", count,
              same ? "same bytes" : "DIFFERENT");
  fs::remove_all(out_dir);
  return failures || !same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--once") {
    configure_worker_heap();
    return bare_parse(argv[3], static_cast<unsigned>(std::atoi(argv[4])));
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: trees_bench ROOT... | --once bare ROOT N\n");
    return 2;
  }
  const Launcher launcher;  // first, while this process is small
  configure_worker_heap();
  const std::string self = fs::canonical("/proc/self/exe").string();
  int status = 0;
  for (int i = 1; i < argc; ++i) status |= bench_root(argv[i], self, launcher);
  return status;
}
