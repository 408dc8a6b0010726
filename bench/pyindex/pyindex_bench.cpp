// Throughput of the Python module index against a bare tree-sitter parse of
// the same files on the same thread pool.
//
//   pyindex_bench [--threads N] [--rounds R] [DIR]   index DIR (default: a
//                                                    generated tree)
//   pyindex_bench [--threads N] [--rounds R] --generate COUNT DIR   write
//                                        COUNT generated files under DIR first
//
// Each side runs on 1 thread and on N (default 8), best of R rounds (default
// 3), and the bench prints the index's cost over the bare parse's for both.
//
// For instruction counts, one round on one thread under callgrind; the
// inclusive costs of bare_parse and build_py_module_index compare:
//   valgrind --tool=callgrind pyindex_bench --threads 1 --rounds 1 DIR
//   callgrind_annotate --inclusive=yes callgrind.out.PID

#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyzers/python/index.h"
#include "core/parallel.h"

extern "C" const TSLanguage* tree_sitter_python(void);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> collect(const fs::path& root) {
  std::vector<fs::path> out;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".py" &&
        it->file_size() <= railvane::kPySourceBudget) {
      out.push_back(it->path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A FastAPI service laid out as packages: routers, services, repositories
// and models, each module importing its neighbours.
void generate(const fs::path& root, int files) {
  const char* const layers[] = {"routers", "services", "repositories",
                                "models"};
  for (const char* layer : layers) {
    fs::create_directories(root / "app" / layer);
    std::ofstream(root / "app" / layer / "__init__.py") << "";
  }
  std::ofstream(root / "app/__init__.py") << "";
  for (int i = 0; i < files; ++i) {
    const std::string layer = layers[i % 4];
    const int next = (i + 4) % files;
    std::ostringstream s;
    s << "\"\"\"Module " << i << " of the " << layer << " layer.\"\"\"\n"
      << "from __future__ import annotations\n\n"
      << "import logging\nimport os, json\nfrom datetime import datetime\n"
      << "from typing import Any, Optional\n\n"
      << "from fastapi import APIRouter, Depends, HTTPException, status\n"
      << "from pydantic import BaseModel, Field\n"
      << "from sqlalchemy.orm import Session\n\n"
      << "from app.db import get_db\n"
      << "from app." << layer << " import m" << next << "\n"
      << "from .m" << next << " import Item" << next << " as Other\n"
      << "from ..services import (\n    helpers,\n    audit,\n)\n\n"
      << "logger = logging.getLogger(__name__)\n"
      << "router = APIRouter(prefix='/r" << i << "', tags=['r" << i
      << "'])\n\n";
    const int items = i % 10 == 0 ? 30 : 8;
    for (int f = 0; f < items; ++f) {
      s << "\nclass Item" << f << "(BaseModel):\n"
        << "    id: int\n    name: str = Field(..., min_length=1, "
           "max_length=64)\n"
        << "    tags: list[str] = []\n    created: Optional[datetime] = None\n"
        << "\n\n@router.get('/items/{item_id}', response_model=Item" << f
        << ")\n"
        << "async def read_item" << f
        << "(item_id: int, db: Session = Depends(get_db)) -> Item" << f << ":\n"
        << "    # Look the item up, then audit the read.\n"
        << "    repo = m" << next << ".Repository(db)\n"
        << "    row = await repo.find(item_id, fields=[\"id\", \"name\"])\n"
        << "    if row is None:\n"
        << "        raise HTTPException(status_code=status.HTTP_404_NOT_FOUND, "
           "detail=f\"item {item_id} not found\")\n"
        << "    audit.record('read', {\"id\": item_id, \"at\": "
           "datetime.utcnow().isoformat()})\n"
        << "    values = [helpers.clean(v) for v in row.values() if v]\n"
        << "    key = lambda x: (x.get('rank', 0), x['name'])\n"
        << "    return Item" << f
        << "(**{k: v for k, v in zip(row.keys(), sorted(values, key=key))})\n";
    }
    s << "\n\ndef configure(settings: dict[str, Any]) -> None:\n"
      << "    os.environ.setdefault('MODE', settings.get('mode', 'dev'))\n"
      << "    logger.info(json.dumps(settings))\n";
    std::ostringstream name;
    name << "m" << i << ".py";
    std::ofstream(root / "app" / layer / name.str()) << s.str();
  }
}

// Reads and parses every file on the index's pool, but keeps nothing.
void bare_parse(const std::vector<fs::path>& paths, unsigned threads) {
  railvane::parallel_for(paths.size(), threads, [&](size_t i) {
    std::ifstream in(paths[i], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, tree_sitter_python());
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(),
                                          static_cast<uint32_t>(text.size()));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  });
}

struct Timing {
  double wall = 1e300;  // seconds
  double cpu = 1e300;   // process CPU seconds over all threads
};

// The best of `runs` runs. CPU time is the steadier figure on a busy
// machine.
template <class F>
Timing best_of(int runs, F&& f) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    f();
    const double cpu =
        static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    best.wall = std::min(best.wall, wall);
    best.cpu = std::min(best.cpu, cpu);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  unsigned all = 8;
  int rounds = 3;
  while (args.size() >= 2 &&
         (args[0] == "--threads" || args[0] == "--rounds")) {
    const int value = std::max(1, std::stoi(args[1]));
    if (args[0] == "--threads") {
      all = static_cast<unsigned>(value);
    } else {
      rounds = value;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  fs::path root;
  fs::path generated;
  if (args.size() >= 3 && args[0] == "--generate") {
    root = args[2];
    generate(root, std::stoi(args[1]));
  } else if (!args.empty()) {
    root = args[0];
  } else {
    generated = fs::temp_directory_path() / "railvane-pyindex-bench";
    fs::remove_all(generated);
    generate(generated, 3000);
    root = generated;
  }
  root = fs::canonical(root);
  const auto paths = collect(root);
  uint64_t bytes = 0;
  for (const auto& p : paths) bytes += fs::file_size(p);
  std::printf("%zu files, %.1f MB, %u threads\n", paths.size(), bytes / 1e6,
              all);

  auto report = [&](const char* what, unsigned threads, const Timing& t) {
    std::printf(
        "%-12s %2u thread(s): %8.3f s wall %8.3f s CPU  %8.1f MB/s  %9.0f "
        "files/s\n",
        what, threads, t.wall, t.cpu, bytes / 1e6 / t.wall,
        paths.size() / t.wall);
  };
  auto index_with = [&](unsigned threads) {
    railvane::PyIndexOptions o;
    o.threads = threads;
    return railvane::build_py_module_index(root, paths, nullptr, o);
  };
  if (rounds > 1) bare_parse(paths, all);  // warm the page cache
  size_t modules = 0;
  // Alternated, so that a change in the machine's load hits both alike.
  Timing bare1, bareN, index1, indexN;
  for (int round = 0; round < rounds; ++round) {
    auto keep = [](Timing& best, const Timing& t) {
      best.wall = std::min(best.wall, t.wall);
      best.cpu = std::min(best.cpu, t.cpu);
    };
    keep(bare1, best_of(1, [&] { bare_parse(paths, 1); }));
    keep(index1, best_of(1, [&] { modules = index_with(1).modules.size(); }));
    if (all == 1) continue;
    keep(bareN, best_of(2, [&] { bare_parse(paths, all); }));
    keep(indexN, best_of(2, [&] { modules = index_with(all).modules.size(); }));
  }
  report("bare parse", 1, bare1);
  if (all > 1) report("bare parse", all, bareN);
  report("index", 1, index1);
  if (all > 1) report("index", all, indexN);
  std::printf("modules indexed: %zu\n", modules);
  auto ratios = [&](const char* what, double Timing::*field) {
    std::printf("index / bare parse, %-5s %.2fx (1 thread)", what,
                index1.*field / bare1.*field);
    if (all > 1)
      std::printf(", %.2fx (%u threads)", indexN.*field / bareN.*field, all);
    std::printf("\n");
  };
  ratios("wall:", &Timing::wall);
  ratios("CPU:", &Timing::cpu);
  if (!generated.empty()) fs::remove_all(generated);
  return 0;
}
