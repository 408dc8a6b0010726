// Throughput of the JavaScript/TypeScript module index against a bare
// tree-sitter parse of the same files, on one thread and on all threads.
//
//   jsindex_bench [DIR]   index DIR (default: a generated tree)
//   jsindex_bench --generate N DIR   write N generated files under DIR first

#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analyzers/javascript/index.h"

extern "C" const TSLanguage* tree_sitter_javascript(void);
extern "C" const TSLanguage* tree_sitter_typescript(void);
extern "C" const TSLanguage* tree_sitter_tsx(void);

namespace fs = std::filesystem;
using railvane::build_js_module_index;
using railvane::JsIndexOptions;

namespace {

const char* const kExtensions[] = {".js", ".jsx", ".mjs", ".cjs",
                                   ".ts", ".tsx", ".mts", ".cts"};

std::vector<fs::path> collect(const fs::path& root) {
  std::vector<fs::path> out;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    const std::string ext = it->path().extension().string();
    if (std::find(std::begin(kExtensions), std::end(kExtensions), ext) !=
            std::end(kExtensions) &&
        it->file_size() <= 8388608) {
      out.push_back(it->path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void generate(const fs::path& root, int files) {
  for (int i = 0; i < files; ++i) {
    std::ostringstream s;
    const int next = (i + 1) % files;
    s << "import { Router } from 'express';\n"
      << "import { z } from 'zod';\n"
      << "import { helper" << next << " } from './file" << next << "';\n"
      << "const db = require('./db');\n\n";
    // Every tenth file is large enough to be parsed in a child process.
    const int functions = i % 10 == 0 ? 120 : 40;
    for (int f = 0; f < functions; ++f) {
      s << "export const schema" << f
        << " = z.object({ id: z.string().uuid(), n: z.number().min(" << f
        << ") });\n"
        << "export async function handler" << f
        << "(req: Request, res: Response) {\n"
        << "  const users = db.users;\n"
        << "  const body = schema" << f << ".parse(req.body);\n"
        << "  for (let k = 0; k < body.n; k++) { await users.insert({ k, name: "
           "`u${k}` }); }\n"
        << "  if (req.query?.x) { return res.status(400).json({ error: 'bad "
           "\"input\"' }); }\n"
        << "  return res.json(await helper" << next
        << "(body, (x) => x.id, [1, 2, 3]));\n"
        << "}\n"
        << "export const helper" << f
        << " = async (a: any, b: (x: any) => string, c: number[]) => {\n"
        << "  return c.map((v) => ({ v, id: b(a), at: new Date().toISOString() "
           "}));\n"
        << "};\n";
    }
    s << "const router = Router();\nrouter.get('/x', handler0);\nexport "
         "default router;\n";
    const fs::path dir = root / ("d" + std::to_string(i % 50));
    fs::create_directories(dir);
    std::ofstream(dir /
                  ("file" + std::to_string(i) + (i % 3 == 0 ? ".js" : ".ts")))
        << s.str();
  }
}

const TSLanguage* language_for(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".ts" || ext == ".mts" || ext == ".cts")
    return tree_sitter_typescript();
  if (ext == ".tsx") return tree_sitter_tsx();
  return tree_sitter_javascript();
}

// Reads and parses every file, as the index does, but keeps nothing.
void bare_parse(const std::vector<fs::path>& paths, unsigned threads) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    TSParser* parser = ts_parser_new();
    for (size_t i = next.fetch_add(1); i < paths.size();
         i = next.fetch_add(1)) {
      std::ifstream in(paths[i], std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)),
                       std::istreambuf_iterator<char>());
      ts_parser_set_language(parser, language_for(paths[i]));
      TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(),
                                            static_cast<uint32_t>(text.size()));
      ts_tree_delete(tree);
    }
    ts_parser_delete(parser);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
}

template <class F>
double seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, seconds(f));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  fs::path generated;
  if (argc >= 4 && std::string(argv[1]) == "--generate") {
    root = argv[3];
    generate(root, std::stoi(argv[2]));
  } else if (argc >= 2) {
    root = argv[1];
  } else {
    generated = fs::temp_directory_path() / "railvane-jsindex-bench";
    fs::remove_all(generated);
    generate(generated, 3000);
    root = generated;
  }
  root = fs::canonical(root);
  const auto paths = collect(root);
  uint64_t bytes = 0;
  for (const auto& p : paths) bytes += fs::file_size(p);
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::printf("%zu files, %.1f MB, %u hardware threads\n", paths.size(),
              bytes / 1e6, all);

  auto report = [&](const char* what, unsigned threads, double s) {
    std::printf("%-12s %2u thread(s): %8.3f s  %8.1f MB/s  %9.0f files/s\n",
                what, threads, s, bytes / 1e6 / s, paths.size() / s);
  };
  bare_parse(paths, all);  // warm the page cache
  size_t modules = 0;
  double bare1 = best_of(3, [&] { bare_parse(paths, 1); });
  double bareN = best_of(3, [&] { bare_parse(paths, all); });
  double index1 = best_of(3, [&] {
    JsIndexOptions o;
    o.threads = 1;
    modules = build_js_module_index(root, paths, nullptr, o).modules.size();
  });
  double indexN = best_of(3, [&] {
    JsIndexOptions o;
    o.threads = all;
    modules = build_js_module_index(root, paths, nullptr, o).modules.size();
  });
  report("bare parse", 1, bare1);
  report("bare parse", all, bareN);
  report("index", 1, index1);
  report("index", all, indexN);
  std::printf("modules indexed: %zu\n", modules);
  std::printf("index / bare parse: %.2fx (1 thread), %.2fx (%u threads)\n",
              index1 / bare1, indexN / bareN, all);
  std::printf("index scaling: %.2fx on %u threads\n", index1 / indexN, all);
  if (!generated.empty()) fs::remove_all(generated);
  return 0;
}
