// The route analyzers, contract resolvers and call-graph tracers over one
// module of arbitrary bytes: the first byte picks an Express application, a
// Next.js route file or a FastAPI application, each in a root of its own
// with a few neighbours to import (a Zod schema, a repository, Pydantic
// models), and the whole analysis runs over it.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "analyzers/analysis.h"
#include "analyzers/parsing/parse.h"
#include "core/parallel.h"
#include "scratch_root.h"

namespace {

// Refuses every worker thread, as a host out of threads would.
void no_worker(size_t) {
  throw std::runtime_error("no worker");
}

}  // namespace

// The parser allocator of a run, so that the heap budget holds as it does
// there. Pools of workers are started and torn down for each input, which
// costs far more than the analysis of one small module (the sanitizer maps
// and unmaps each thread's stacks): the work stays on the fuzzer's thread.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  railvane::use_throwing_parser_allocator();
  railvane::set_worker_start_hook(no_worker);
  return 0;
}

namespace {

struct Kind {
  fuzz::ScratchRoot scratch;
  const char* module;  // where the input goes
};

Kind& kind(uint8_t pick) {
  static Kind express{
      fuzz::ScratchRoot({
          {"package.json",
           "{\"dependencies\": {\"express\": \"4\", \"zod\": \"3\"}}\n"},
          {"src/schemas.js",
           "const { z } = require('zod');\n"
           "exports.Item = z.object({ name: z.string(), n: z.number() });\n"},
          {"src/repo.js",
           "const { Pool } = require('pg');\nconst pool = new Pool();\n"
           "exports.save = (x) => pool.query('insert', [x]);\n"},
          {"src/routes.js",
           "const router = require('express').Router();\n"
           "router.get('/:id', (req, res) => res.json({}));\n"
           "module.exports = router;\n"},
      }),
      "src/app.js"};
  static Kind next{
      fuzz::ScratchRoot({
          {"package.json",
           "{\"dependencies\": {\"next\": \"14\", \"zod\": \"3\"}}\n"},
          {"src/lib/schemas.ts",
           "import { z } from 'zod';\n"
           "export const Item = z.object({ name: z.string() });\n"},
          {"src/lib/db.ts",
           "import { PrismaClient } from '@prisma/client';\n"
           "export const prisma = new PrismaClient();\n"},
      }),
      "src/app/api/items/[id]/route.ts"};
  static Kind fastapi{
      fuzz::ScratchRoot({
          {"requirements.txt", "fastapi\n"},
          {"app/__init__.py", ""},
          {"app/models.py",
           "from pydantic import BaseModel\n"
           "class Item(BaseModel):\n    name: str\n    n: int = 0\n"},
          {"app/deps.py",
           "from sqlalchemy.orm import Session\n"
           "def get_db():\n    return Session()\n"},
          {"app/routers.py",
           "from fastapi import APIRouter\nrouter = APIRouter()\n"
           "@router.get('/x')\ndef x():\n    return {}\n"},
      }),
      "app/main.py"};
  switch (pick % 3) {
    case 0:
      return express;
    case 1:
      return next;
    default:
      return fastapi;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Kind& k = kind(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  k.scratch.put(k.module, text);
  (void)railvane::run_analysis(
      railvane::new_analysis_request(k.scratch.root()));
  return 0;
}
