// Glob parsing and glob sets: a set matches exactly where one of its globs
// matches alone, whether the combined matcher or the glob-by-glob fallback
// answers. Input: globs on lines, then a line "--", then texts on lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/walk/glob.h"

namespace {

// Keeps empty lines: "a\n" gives "a" and "", and empty text gives one empty line, so the result
// always has an element.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    out.emplace_back(text.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n--\n");
  const std::vector<std::string> globs = lines_of(
      input.substr(0, split == std::string_view::npos ? input.size() : split));
  std::vector<std::string> texts;
  // Skips the four bytes of the separator: in "a\nb\n--\nx" split is 3 and the texts start at 7.
  // Without a separator there are no texts, and only the compile checks below run.
  if (split != std::string_view::npos)
    texts = lines_of(input.substr(split + 4));
  if (globs.size() > 16 || texts.size() > 16) return 0;

  std::vector<std::optional<railvane::GlobSet>> alone;
  for (const std::string& glob : globs) {
    const bool parses = !railvane::glob_parse_error(glob).has_value();
    std::optional<railvane::GlobSet> one = railvane::compile_glob_set({glob});
    // A set of one glob must exist exactly when that glob parses. One that does not parse still
    // takes its slot in alone, so that indices there stay those of globs.
    if (one.has_value() != parses) std::abort();
    alone.push_back(std::move(one));
  }
  const std::optional<railvane::GlobSet> combined =
      railvane::compile_glob_set(globs);
  const std::optional<railvane::GlobSet> fallback =
      railvane::compile_glob_set_with_budget(globs, 1);
  for (const std::string& text : texts) {
    std::vector<size_t> expected;
    for (size_t i = 0; i < alone.size(); ++i) {
      if (alone[i] && alone[i]->is_match(text)) expected.push_back(i);
    }
    for (const auto* set : {&combined, &fallback}) {
      // A missing set is accepted only while no glob matches the text alone.
      if (!set->has_value()) {
        if (!expected.empty()) std::abort();
        continue;
      }
      // Compares order as well as content: if globs 0 and 2 match alone, the set must return {0,
      // 2}, ascending and without repeats.
      if ((*set)->matches(text) != expected) std::abort();
      if ((*set)->is_match(text) != !expected.empty()) std::abort();
    }
  }
  return 0;
}
