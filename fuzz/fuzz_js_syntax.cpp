// The syntax scan of one JavaScript or TypeScript module on arbitrary bytes;
// the first byte picks the grammar.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "analyzers/javascript/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::filesystem::path kNames[] = {"m.js", "m.ts", "m.tsx",
                                                 "m.mjs"};
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  (void)railvane::scan_js_syntax(kNames[data[0] % 4], text);
  return 0;
}
