// Work (progress calls), heap requested and processor time of a plain parse
// of each file named on standard input, one a line: the figures behind
// parse_work_budget and parse_heap_budget. A .py file takes the Python
// grammar.
//
//   find DIR -name '*.js' | parse_work     calls/byte and heap/byte, largest
//   first
//   ... | parse_work --budget    the same under both budgets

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
extern "C" const TSLanguage* tree_sitter_python(void);

namespace {

// Goes by the end of the path alone, and whatever matches none of the endings is parsed as
// JavaScript. The order of the tests does not matter, as ".tsx" does not end in ".ts".
const TSLanguage* language_for(const std::string& p) {
  auto ends = [&](const char* e) {
    const std::string s(e);
    // The length test comes first because the unsigned subtraction would wrap for a path shorter
    // than the ending.
    return p.size() >= s.size() &&
           p.compare(p.size() - s.size(), s.size(), s) == 0;
  };
  if (ends(".ts") || ends(".mts") || ends(".cts"))
    return tree_sitter_typescript();
  if (ends(".tsx")) return tree_sitter_tsx();
  if (ends(".py")) return tree_sitter_python();
  return tree_sitter_javascript();
}

// Processor time of this thread: steadier than the clock on a busy machine.
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // Converts to milliseconds: 2 s and 500,000,000 ns give 2500.
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One parsed file. state points at a string literal, so the row owns only its path.
struct Row {
  uint64_t bytes, work, heap;
  double ms;
  const char* state;
  std::string path;
};

// Sorts the caller's rows in place by the chosen field per byte, so a later call reorders them
// again. The printed line shows both work and heap whichever field ranks it.
void print_largest(std::vector<Row>& rows, uint64_t Row::*field,
                   const char* unit) {
  // Needs bytes above zero, which main ensures by skipping empty files.
  auto per_byte = [&](const Row& r) { return double(r.*field) / r.bytes; };
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    return per_byte(a) > per_byte(b);
  });
  for (size_t i = 0; i < rows.size() && i < 15; ++i) {
    const Row& r = rows[i];
    std::printf(
        "%9.4f %s/byte %8llu bytes %8llu calls %7.1f MB %9.1f ms %s %s\n",
        per_byte(r), unit, (unsigned long long)r.bytes,
        (unsigned long long)r.work, r.heap / 1e6, r.ms, r.state,
        r.path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool budgeted = argc > 1 && std::string(argv[1]) == "--budget";
  railvane::use_throwing_parser_allocator();
  // One parser serves all files, so its language is set again before each parse.
  TSParser* parser = ts_parser_new();
  std::vector<Row> rows;
  uint64_t total_bytes = 0, total_work = 0, total_heap = 0;
  std::string path;
  while (std::getline(std::cin, path)) {
    auto text = railvane::read_text_within(path, uint64_t{8} << 20);
    if (!text || text->empty()) continue;
    ts_parser_set_language(parser, language_for(path));
    // Without --budget the largest 64-bit value stands in as a limit no parse will reach.
    constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
    const double start = thread_ms();
    auto r = railvane::parse_with_budget(
        parser, *text,
        budgeted ? railvane::parse_work_budget(text->size()) : kNone,
        budgeted ? railvane::parse_heap_budget(text->size()) : kNone);
    // Taken before the error check, so the time covers the parse but neither reading the file nor
    // inspecting the tree.
    const double ms = thread_ms() - start;
    // The tree is tested first because there may be none to inspect. A cut parse is labelled CUT
    // even if its tree has errors.
    const bool error = r.tree && ts_node_has_error(ts_tree_root_node(r.tree));
    ts_tree_delete(r.tree);
    total_bytes += text->size();
    total_work += r.work;
    total_heap += r.heap;
    rows.push_back({text->size(), r.work, r.heap, ms,
                    r.cut_by_budget ? "CUT"
                    : error         ? "ERR"
                                    : "ok ",
                    path});
  }
  // These are totals over totals, so large files weigh more: 100 calls on 1000 bytes and 100 on
  // 100 bytes give 0.1818, not the mean of 0.1 and 1.
  std::printf("%zu files, %llu bytes, %.4f calls/byte, %.1f heap bytes/byte\n",
              rows.size(), (unsigned long long)total_bytes,
              double(total_work) / total_bytes,
              double(total_heap) / total_bytes);
  print_largest(rows, &Row::work, "calls");
  print_largest(rows, &Row::heap, "heap");
  ts_parser_delete(parser);
}
