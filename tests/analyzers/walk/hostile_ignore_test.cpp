// Ignore files written to cost as much as possible, generated here at
// their full size.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <random>
#include <string>

#include "analyzers/walk/ignore_rules.h"

namespace railvane {
namespace {

struct HostileCase {
  const char* name;
  std::function<std::string()> text;
  bool cut;  // some rules are beyond the budgets
};

std::string random_lines(size_t bytes) {
  std::mt19937 random(1);
  std::string out;
  out.reserve(bytes + 128);
  while (out.size() < bytes) {
    for (int i = 0; i < 100; ++i) {
      char c = static_cast<char>(33 + random() % 94);
      out += c == '#' ? 'x' : c;
    }
    out += '\n';
  }
  return out;
}

std::string numbered(const char* before, const char* after, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out.append(before).append(std::to_string(i)).append(after) += '\n';
  }
  return out;
}

std::string recursive_runs(size_t bytes) {
  std::string out;
  for (size_t n = 0; out.size() < bytes; ++n) {
    for (size_t k = 0; k < n % 10 + 2; ++k) out += "**/a/";
    out += "**/b" + std::to_string(n) + "\n";
  }
  return out;
}

// Each input is read and applied to every folder of a path 900 folders
// deep, as the walk applies it, within the time the walk may spend on
// ignore files; whatever the budget cuts is cut at a line of the input.
TEST(HostileIgnore, InputsAreAppliedWithinBudget) {
  const HostileCase cases[] = {
      {"random 100-byte lines", [] { return random_lines(size_t{10} << 20); },
       true},
      {"200,000 names", [] { return numbered("file", ".js", 200000); }, false},
      {"200,000 recursive negations",
       [] { return numbered("!a", "/**/b/**/c", 200000); }, true},
      {"recursive runs", [] { return recursive_runs(size_t{1} << 20); }, true},
  };
  std::string path = "a";
  for (int i = 0; i < 900; ++i) path += "/a";
  for (const HostileCase& c : cases) {
    const std::string text = c.text();
    // Processor time, not wall-clock time: the machine may be busy.
    const std::clock_t start = std::clock();
    IgnoreBudget budget;
    IgnoreRules rules(text, &budget);
    size_t ignored = 0;
    for (size_t end = 1; end <= path.size(); end += 2) {
      const std::string_view sub = std::string_view(path).substr(0, end);
      ignored += rules.match(sub, true) != IgnoreVerdict::None;
      ignored +=
          rules.match(std::string(sub) + "/x.js", false) != IgnoreVerdict::None;
    }
    const double seconds =
        static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(rules.first_cut_line() > 0, c.cut) << c.name;
    EXPECT_EQ(ignored, 0u) << c.name;
    EXPECT_LT(seconds, 2.0) << c.name;
  }
}

}  // namespace
}  // namespace railvane
