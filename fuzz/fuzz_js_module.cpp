// The whole reader of one JavaScript or TypeScript module (file read, parse,
// calls, functions, imports, re-exports and aliases) on arbitrary bytes; the
// first byte picks the file name and so the grammar.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzers/javascript/reader.h"
#include "analyzers/parsing/parse.h"
#include "scratch_root.h"

// The parser allocator of a run, so that the heap budget holds as it does
// there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  railvane::use_throwing_parser_allocator();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const fuzz::ScratchRoot scratch({
      {"src/lib/util.ts", "export const a = 1;\n"},
      {"src/lib/index.js", "module.exports = require('./util');\n"},
      {"src/pkg/package.json", "{\"main\": \"main.js\"}\n"},
      {"src/pkg/main.js", "exports.b = 2;\n"},
      {"tsconfig.json",
       "{\"compilerOptions\": {\"baseUrl\": \".\", \"paths\": "
       "{\"@app/*\": [\"src/*\"]}}}\n"},
  });
  static const char* const kNames[] = {"src/m.js",  "src/m.ts",  "src/m.tsx",
                                       "src/m.mjs", "src/m.cjs", "src/m.jsx"};
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  const auto path = scratch.put(kNames[data[0] % 6], text);
  // A fresh resolver per input, so that a finding replays on its own.
  const railvane::ModuleResolver resolver(scratch.root());
  (void)railvane::read_js_module(scratch.root(), path, resolver);
  return 0;
}
