#include "analyzers/text/pattern_warming.h"

#include <system_error>
#include <utility>
#include <vector>

#include "analyzers/text/unicode_regex.h"
#include "core/parallel.h"

namespace railvane {

namespace {

// A language with fewer files than this compiles its patterns on first use.
constexpr size_t kWarmPatternsFiles = 256;

// A warm-up only pays on a core the analysis leaves idle. On a lone core it
// takes turns with the analysis and compiles patterns the run may never use
// (of the Unicode forms, most), where first use compiles only those needed.
bool spare_core() {
  return available_cores() > 1;
}

// Compiles `forms` of `patterns` on threads of their own. A stop request
// leaves the ones not yet begun, and a failed warm-up the pattern it failed
// on, to their first use.
void warm_each(const std::vector<const FixedRegex*>& patterns,
               FixedRegex::Forms forms, const std::stop_token& stop) {
  try {
    parallel_for(patterns.size(), 0, [&](size_t i) {
      if (!stop.stop_requested()) patterns[i]->warm(forms);
    });
  } catch (...) {
  }
}

// warm_each on a thread of its own, while the caller goes on.
std::jthread warm_in_background(std::vector<const FixedRegex*> patterns,
                                FixedRegex::Forms forms) {
  if (patterns.empty() || !spare_core()) return {};
  try {
    return std::jthread(
        [patterns = std::move(patterns), forms](const std::stop_token& stop) {
          warm_each(patterns, forms, stop);
        });
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace

std::jthread warm_index_patterns() {
  return warm_in_background(fixed_patterns(PatternFamily::JavaScriptIndex),
                            FixedRegex::Forms::Ascii);
}

std::jthread warm_patterns(size_t js_files, size_t python_files) {
  std::vector<const FixedRegex*> patterns;
  for (auto [files, family] :
       {std::pair{js_files, PatternFamily::JavaScript},
        std::pair{python_files, PatternFamily::Python}}) {
    if (files < kWarmPatternsFiles) continue;
    for (const FixedRegex* pattern : fixed_patterns(family))
      patterns.push_back(pattern);
  }
  return warm_in_background(std::move(patterns), FixedRegex::Forms::Ascii);
}

}  // namespace railvane
