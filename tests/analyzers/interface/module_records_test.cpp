/*
 * Checks that three space-saving types behave like the plain ones they stand in for: a text like a
 * string, a callee chain like a list of strings, and a span like an optional Span. The cases sit
 * where a packed form could go wrong, such as at size limits, empty values and the boundaries
 * between segments.
 */
#include "analyzers/interface/module_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace railvane {
namespace {

// Reads the chain through its iterators; access by index, front and back is checked separately.
std::vector<std::string> segments_of(const CalleeChain& chain) {
  return std::vector<std::string>(chain.begin(), chain.end());
}

// Texts on both sides of the inline limit, and lengths that take one and
// two bytes to write, each kept, copied and moved whole.
TEST(CompactText, KeepsTextOfAnyLength) {
  for (size_t size : {0, 1, 14, 15, 16, 127, 128, 300, 20000}) {
    std::string text(size, 'a');
    // The letters cycle, so a copy that is shifted or cut shows up, which a run of one letter
    // could hide.
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    const CompactText kept(text);
    EXPECT_EQ(kept.view(), text) << size;
    EXPECT_EQ(kept.size(), size);

    CompactText copy = kept;
    EXPECT_EQ(copy, text) << size;
    EXPECT_EQ(copy.empty(), size == 0);
    CompactText moved = std::move(copy);
    EXPECT_EQ(moved, text) << size;
    EXPECT_TRUE(copy.empty());  // a moved-from text is empty

    CompactText assigned("x");
    assigned = kept;
    EXPECT_EQ(assigned, text) << size;
    // Replaces a text of each size with a heap one, so every kind of old content is overwritten
    // once.
    assigned = CompactText("a long text that lives on the heap");
    EXPECT_EQ(assigned, "a long text that lives on the heap");
    assigned = assigned;  // self-assignment keeps the text
    EXPECT_EQ(assigned, "a long text that lives on the heap");
  }
}

TEST(CalleeChain, ReadsBackItsSegments) {
  const std::string long_segment(200, 'q');
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"f"},
      {"app", "get"},
      {"db", "user", "findMany"},
      {"NextResponse", "json"},  // past the inline limit
      {long_segment, "x", long_segment},
      {"", "a", ""},  // a zero-width name in a broken file
  };
  for (const auto& segments : cases) {
    CalleeChain chain;
    chain.assign(segments.begin(), segments.end());
    EXPECT_EQ(segments_of(chain), segments);
    EXPECT_EQ(chain.size(), segments.size());
    EXPECT_EQ(chain.empty(), segments.empty());
    // An empty chain has no front or back to read.
    if (segments.empty()) continue;
    EXPECT_EQ(chain.front(), segments.front());
    EXPECT_EQ(chain.back(), segments.back());
    for (size_t i = 0; i < segments.size(); ++i)
      EXPECT_EQ(chain[i], segments[i]);
  }
}

TEST(CalleeChain, EqualOnlyForTheSameSegments) {
  // "a", "b" and "ab" hold the same letters, so the boundaries between segments must count, and so
  // must an empty segment at the end.
  const CalleeChain ab{"a", "b"};
  EXPECT_EQ(ab, (CalleeChain{"a", "b"}));
  EXPECT_NE(ab, (CalleeChain{"ab"}));
  EXPECT_NE(ab, (CalleeChain{"a", "b", ""}));
  EXPECT_NE(ab, (CalleeChain{"a"}));
  EXPECT_NE(CalleeChain{}, (CalleeChain{""}));
}

// A span at offset zero must stay distinct from no span, so all zeros cannot be the mark for a
// missing one. The end 8388608 is 2 to the power 23, far past what 16 bits hold, and must come
// back exact.
TEST(CompactSpan, ReadsAsAnOptionalSpan) {
  const CompactSpan none;
  const CompactSpan empty_at_zero = Span{0, 0};
  const CompactSpan wide = Span{3, 8388608};
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(std::optional<Span>(none), std::nullopt);
  ASSERT_TRUE(empty_at_zero.has_value());
  EXPECT_EQ(*empty_at_zero, (Span{0, 0}));
  EXPECT_NE(empty_at_zero, none);
  EXPECT_EQ(wide, (Span{3, 8388608}));
  EXPECT_EQ(wide, std::optional<Span>(Span{3, 8388608}));
  EXPECT_NE(wide, std::optional<Span>());
  EXPECT_EQ(CompactSpan(std::optional<Span>()), none);
  EXPECT_EQ(std::optional<Span>(wide), (Span{3, 8388608}));
}

}  // namespace
}  // namespace railvane
