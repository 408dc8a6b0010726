// Every fixed pattern linked into the analyzers compiles in both of its
// forms. The Unicode form of one is compiled only when a text first needs
// it, so a fault there would otherwise surface only on such a text.

#include <gtest/gtest.h>

#include "analyzers/text/unicode_regex.h"

namespace railvane {
namespace {

TEST(FixedPatterns, EveryPatternCompilesInBothForms) {
  size_t count = 0;
  for (PatternFamily family :
       {PatternFamily::JavaScriptIndex, PatternFamily::JavaScript,
        PatternFamily::Python}) {
    for (const FixedRegex* pattern : fixed_patterns(family)) {
      pattern->warm();  // stops the program, naming the pattern, on a fault
      ++count;
    }
  }
  EXPECT_GT(count, 40u);
}

}  // namespace
}  // namespace railvane
