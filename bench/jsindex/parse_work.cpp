// Work (progress calls) and processor time of a plain parse of each file named
// on standard input, one a line: the figures behind parse_work_budget.
//
//   find DIR -name '*.js' | parse_work           calls/byte, largest first
//   ... | parse_work --budget    the same under parse_work_budget

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "analyzers/parsing/parse.h"
#include "core/files.h"

extern "C" const TSLanguage* tree_sitter_javascript(void);
extern "C" const TSLanguage* tree_sitter_typescript(void);
extern "C" const TSLanguage* tree_sitter_tsx(void);

namespace {

const TSLanguage* language_for(const std::string& p) {
  auto ends = [&](const char* e) {
    const std::string s(e);
    return p.size() >= s.size() &&
           p.compare(p.size() - s.size(), s.size(), s) == 0;
  };
  if (ends(".ts") || ends(".mts") || ends(".cts"))
    return tree_sitter_typescript();
  if (ends(".tsx")) return tree_sitter_tsx();
  return tree_sitter_javascript();
}

// Processor time of this thread: steadier than the clock on a busy machine.
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Row {
  double per_byte;
  uint64_t bytes, work;
  double ms;
  bool error;
  std::string path;
};

}  // namespace

int main(int argc, char** argv) {
  const bool budgeted = argc > 1 && std::string(argv[1]) == "--budget";
  TSParser* parser = ts_parser_new();
  std::vector<Row> rows;
  uint64_t total_bytes = 0, total_work = 0;
  std::string path;
  while (std::getline(std::cin, path)) {
    auto text = railvane::read_text_within(path, uint64_t{8} << 20);
    if (!text || text->empty()) continue;
    ts_parser_set_language(parser, language_for(path));
    const double start = thread_ms();
    auto r = railvane::parse_with_budget(
        parser, *text,
        budgeted ? railvane::parse_work_budget(text->size())
                 : std::numeric_limits<uint64_t>::max());
    const double ms = thread_ms() - start;
    const bool error = r.tree && ts_node_has_error(ts_tree_root_node(r.tree));
    ts_tree_delete(r.tree);
    total_bytes += text->size();
    total_work += r.work;
    rows.push_back({double(r.work) / text->size(), text->size(), r.work, ms,
                    error || r.cut_by_budget, path});
  }
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.per_byte > b.per_byte; });
  std::printf("%zu files, %llu bytes, %.4f calls/byte overall\n", rows.size(),
              (unsigned long long)total_bytes,
              double(total_work) / total_bytes);
  for (size_t i = 0; i < rows.size() && i < 15; ++i) {
    const Row& r = rows[i];
    std::printf("%.4f calls/byte %8llu bytes %8llu calls %9.1f ms %s %s\n",
                r.per_byte, (unsigned long long)r.bytes,
                (unsigned long long)r.work, r.ms, r.error ? "ERR" : "ok ",
                r.path.c_str());
  }
  ts_parser_delete(parser);
}
