// Throughput of the JavaScript/TypeScript module index and of a whole
// `railvane generate --format json` against a bare parallel tree-sitter
// parse of the same files, on 1 and on 8 threads.
//
//   jsindex_bench                    bench a generated tree of 3,500 files
//   jsindex_bench DIR                bench the sources under DIR
//   jsindex_bench --generate N DIR   only write a tree of about N files
//   jsindex_bench --once walk|bare|index|digest DIR [THREADS]
//                                    one run (on one thread unless told), no
//                                    timing: for instruction counts under
//                                    callgrind and processor times
//                                    ("digest" also prints the index digest)
//
// The fresh-process figures time whole programs, walk included, as a user
// runs generate; the fresh index parses on the heap railvane gives the
// parser, the bare parse and the in-process runs on the runtime's default.
// Every figure is the best of a few runs. Run it pinned to quiet cores (taskset
// -c 0-7) on an otherwise idle machine.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/parsing/parse.h"
#include "analyzers/walk/walk.h"
#include "core/files.h"
#include "core/parallel.h"
#include "generate_tree.h"

extern "C" const TSLanguage* tree_sitter_javascript(void);
extern "C" const TSLanguage* tree_sitter_typescript(void);
extern "C" const TSLanguage* tree_sitter_tsx(void);

extern char** environ;

namespace fs = std::filesystem;
using namespace railvane;

namespace {

// Runs per figure (RAILVANE_BENCH_RUNS overrides).
int runs() {
  const char* v = std::getenv("RAILVANE_BENCH_RUNS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 5;
}
const int kRuns = runs();

const TSLanguage* language_for(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".ts" || ext == ".mts" || ext == ".cts")
    return tree_sitter_typescript();
  if (ext == ".tsx") return tree_sitter_tsx();
  return tree_sitter_javascript();
}

// Reads and parses every file as the index does, and keeps nothing.
void bare_parse(const std::vector<fs::path>& paths, unsigned threads) {
  parallel_for(paths.size(), threads, [&](size_t i) {
    thread_local TSParser* parser = ts_parser_new();
    auto text = read_text_within(paths[i], size_t{8} << 20);
    if (!text) return;
    ts_parser_set_language(parser, language_for(paths[i]));
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text->data(),
                                          static_cast<uint32_t>(text->size()));
    ts_tree_delete(tree);
  });
}

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// Best wall time and best processor time (user and system, all threads) of
// a few runs; on a busy machine the processor time is the steadier figure.
struct Timing {
  double wall = 1e300;
  double cpu = 1e300;
};

// One timed run, folded into `best`.
template <class F>
void time_into(Timing& best, F&& f) {
  const double cpu = cpu_seconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  f();
  best.wall = std::min(best.wall, std::chrono::duration<double>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
  best.cpu = std::min(best.cpu, cpu_seconds(RUSAGE_SELF) - cpu);
}

// FNV-1a over everything the index keeps, to compare runs and builds.
struct Digest {
  uint64_t h = 14695981039346656037ull;
  void add(std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;
  }
  void add(uint64_t v) { add(std::to_string(v)); }
  void add(const Span& s) {
    add(s.start);
    add(s.end);
  }
};

uint64_t digest(const JsModuleIndex& index) {
  Digest d;
  for (const auto& diagnostic : index.diagnostics) {
    d.add(diagnostic.code);
    d.add(diagnostic.message);
  }
  for (const auto& [path, m] : index.modules) {
    d.add(path.native());
    d.add(m.display_path);
    d.add(m.syntax_ok ? 1 : 0);
    for (const auto& i : m.imports) {
      d.add(i.specifier);
      d.add(i.resolved ? i.resolved->native() : "-");
      d.add(i.line);
      for (const auto& b : i.bindings) {
        d.add(b.imported);
        d.add(b.local);
      }
    }
    for (const auto& r : m.reexports) {
      d.add(r.exported);
      d.add(r.imported);
      d.add(r.target.native());
    }
    for (const auto& c : m.calls) {
      for (const auto& part : c.callee) d.add(part);
      d.add(c.offset);
      d.add(c.line);
      d.add(c.column);
      if (c.enclosing_function) d.add(*c.enclosing_function);
    }
    for (const auto& s : m.function_spans) d.add(s);
    for (const auto& [name, s] : m.functions) {
      d.add(name);
      d.add(s);
    }
    for (const auto& a : m.aliases) {
      d.add(a.local);
      d.add(a.target);
      d.add(a.offset);
    }
  }
  return d.h;
}

struct Run {
  double seconds = 1e300;
  double cpu = 1e300;
  long peak_kb = 0;
  int status = -1;
};

// Best wall time of a few runs of a program, with its peak RSS.
Run time_process(const std::vector<std::string>& args) {
  Run best;
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
        0) {
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    best.status = status;
    best.seconds = std::min(best.seconds, s);
    best.cpu = std::min(
        best.cpu, usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    best.peak_kb = std::max(best.peak_kb, usage.ru_maxrss);
  }
  posix_spawn_file_actions_destroy(&actions);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as railvane sets it, for the bare parse as for the index.
  configure_worker_heap();
  fs::path root;
  fs::path generated;
  if (argc >= 4 && std::string(argv[1]) == "--generate") {
    generate_tree(argv[3], std::stoi(argv[2]));
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "--once") {
    const fs::path dir = fs::canonical(argv[3]);
    auto files = walk_sources(dir, std::nullopt);
    if (!files) return 1;
    const unsigned threads = argc >= 5 ? std::stoi(argv[4]) : 1;
    if (std::string(argv[2]) == "walk") return 0;  // the baseline of both
    if (std::string(argv[2]) == "bare") {
      bare_parse(files->js_files, threads);
      return 0;
    }
    use_throwing_parser_allocator();
    JsIndexOptions options;
    options.threads = threads;
    const JsModuleIndex index =
        build_js_module_index(dir, files->js_files, nullptr, options);
    if (std::string(argv[2]) == "digest") {
      std::printf("index digest %016llx\n",
                  static_cast<unsigned long long>(digest(index)));
    }
    return 0;
  }
  if (argc >= 2) {
    root = argv[1];
  } else {
    generated = fs::temp_directory_path() / "railvane-jsindex-bench";
    fs::remove_all(generated);
    generate_tree(generated, 3500);
    root = generated;
  }
  root = fs::canonical(root);
  auto walked = walk_sources(root, std::nullopt);
  if (!walked) {
    std::fprintf(stderr, "cannot walk %s\n", root.c_str());
    return 1;
  }
  const std::vector<fs::path> paths = walked->js_files;
  uint64_t bytes = 0;
  for (const auto& p : paths) bytes += fs::file_size(p);
  std::printf("%zu files, %.1f MB\n", paths.size(), bytes / 1e6);

  // The processes first: a spawned child's peak memory counts its parent's
  // peak, which is low only before the index runs below. Each of them
  // starts cold (threads, heap) and walks the tree first, as generate does.
  const fs::path out = fs::temp_directory_path() / "railvane-jsindex-map";
  const Run generate =
      time_process({RAILVANE_BINARY, "generate", root.string(), "--format",
                    "json", "--out", out.string()});
  const std::string self = JSINDEX_BENCH_BINARY;
  const Run bare_process =
      time_process({self, "--once", "bare", root.string(), "8"});
  const Run index_process =
      time_process({self, "--once", "index", root.string(), "8"});

  bare_parse(paths, 8);  // warm the page cache
  uint64_t digests[2] = {0, 0};
  Timing bare[2], index[2];
  const unsigned threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    // The two alternate, so that a change in the machine's load falls on
    // both alike. Dropping the last index is no part of the next run.
    JsModuleIndex last;
    for (int i = 0; i < kRuns; ++i) {
      time_into(bare[t], [&] { bare_parse(paths, threads[t]); });
      last = JsModuleIndex();
      time_into(index[t], [&] {
        JsIndexOptions options;
        options.threads = threads[t];
        last = build_js_module_index(root, paths, nullptr, options);
      });
    }
    digests[t] = digest(last);
    std::printf(
        "%u thread(s): bare parse %.3f s (cpu %.3f s), index %.3f s (cpu %.3f "
        "s): index / bare parse %.2fx (cpu %.2fx)\n",
        threads[t], bare[t].wall, bare[t].cpu, index[t].wall, index[t].cpu,
        index[t].wall / bare[t].wall, index[t].cpu / bare[t].cpu);
  }
  std::printf("index digest %016llx (1 thread) %016llx (8 threads)%s\n",
              static_cast<unsigned long long>(digests[0]),
              static_cast<unsigned long long>(digests[1]),
              digests[0] == digests[1] ? "" : "  DIFFERENT");

  // generate runs on every core; its processor time also compares with
  // the one-thread parse, which does the same work without thread costs.
  std::printf(
      "generate --format json: %.3f s (cpu %.3f s), peak %.0f MB: generate / "
      "bare parse %.2fx (8 threads), cpu %.2fx (8 threads) %.2fx (1 "
      "thread)%s\n",
      generate.seconds, generate.cpu, generate.peak_kb / 1024.0,
      generate.seconds / bare[1].wall, generate.cpu / bare[1].cpu,
      generate.cpu / bare[0].cpu,
      generate.status == 0 ? "" : "  (generate failed)");
  std::printf(
      "fresh processes, 8 threads, walk included: bare parse %.3f s (cpu "
      "%.3f s), index %.3f s (cpu %.3f s), generate / bare parse %.2fx, "
      "index / bare parse %.2fx\n",
      bare_process.seconds, bare_process.cpu, index_process.seconds,
      index_process.cpu, generate.seconds / bare_process.seconds,
      index_process.seconds / bare_process.seconds);
  fs::remove(out.string() + ".json");
  if (!generated.empty()) fs::remove_all(generated);
  return digests[0] == digests[1] && generate.status == 0 ? 0 : 1;
}
