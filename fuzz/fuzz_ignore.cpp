// Ignore rules: the text of an ignore file, then a line "--", then paths.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyzers/walk/ignore_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n--\n");
  // Without a separator split is npos, and substr then takes the whole input as rules.
  const railvane::IgnoreRules rules(input.substr(0, split));
  (void)rules.refused_lines();
  if (split == std::string_view::npos) return 0;
  std::string_view paths = input.substr(split + 4);
  // Stops once nothing is left, so a final newline adds no empty path, while "a\n\nb" does try one
  // between "a" and "b".
  while (!paths.empty()) {
    const size_t end = paths.find('\n');
    const std::string_view path = paths.substr(0, end);
    (void)rules.match(path, false);
    (void)rules.match(path, true);
    if (end == std::string_view::npos) break;
    paths.remove_prefix(end + 1);
  }
  return 0;
}
