// The whole reader of one Python module (file read, parse, calls, functions,
// imports and aliases) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyzers/parsing/parse.h"
#include "analyzers/python/reader.h"
#include "scratch_root.h"

// The parser allocator of a run, so that the heap budget holds as it does
// there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  railvane::use_throwing_parser_allocator();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchRoot scratch({
      {"app/__init__.py", ""},
      {"app/deps.py", "def get_db():\n    return None\n"},
      {"app/routers/__init__.py", "from .items import router\n"},
      {"app/routers/items.py", "router = None\n"},
  });
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto path = scratch.put("app/main.py", text);
  // A fresh resolver per input, so that a finding replays on its own.
  const railvane::PyModuleResolver resolver(scratch.root());
  (void)railvane::read_py_module(scratch.root(), path, resolver);
  return 0;
}
