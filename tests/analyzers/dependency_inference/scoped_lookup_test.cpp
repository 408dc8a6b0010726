/*
 * Checks two lookups that depend on source offsets and function spans. The first finds what a name
 * is bound to at a call, given the aliases of a module; the second keeps the calls that belong to
 * a set of scopes. Both tell functions apart by their span, with no span standing for the top
 * level of a module, and both hand back references into the caller's lists instead of copies.
 */
#include "analyzers/dependency_inference/scoped_lookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace railvane {
namespace {

// Without a function argument the alias is a module-level one.
AliasRecord alias(std::string local, std::string target, uint64_t offset,
                  std::optional<Span> function = std::nullopt) {
  AliasRecord a;
  a.local = std::move(local);
  a.target = std::move(target);
  a.offset = offset;
  a.enclosing_function = function;
  return a;
}

CallSite call(uint64_t offset, std::optional<Span> function = std::nullopt) {
  CallSite c;
  // The callee can stay fixed because the lookup receives the name to resolve as a separate
  // argument.
  c.callee = {"db"};
  c.offset = offset;
  c.enclosing_function = function;
  return c;
}

// The aliases of each case come by name, as the module readers order them.
TEST(LookupScopedBinding, PicksTheNarrowestEarlierBinding) {
  // Both inner and sibling lie within outer but do not overlap, so a call in one of them is
  // enclosed by outer and not by the other.
  const Span outer{100, 500};
  const Span inner{200, 300};
  const Span sibling{320, 400};
  struct Case {
    const char* what;
    std::vector<AliasRecord> aliases;
    CallSite site;
    std::optional<std::string> target;
  };
  // Width is compared before offset: for a call at 250, the alias in inner (width 100, offset 210)
  // beats the one in outer (width 400, offset 220), although the latter comes later. Offset
  // decides between equal widths, and list order between full ties.
  const Case cases[] = {
      {"later module alias wins at top level",
       {alias("db", "first", 10), alias("db", "second", 20)},
       call(50),
       "second"},
      {"function alias beats module alias",
       {alias("db", "module", 10), alias("db", "local", 210, inner)},
       call(250, inner),
       "local"},
      {"own function beats enclosing outer function",
       {alias("db", "inner", 210, inner), alias("db", "outer", 220, outer)},
       call(250, inner),
       "inner"},
      {"alias after the call is not seen",
       {alias("db", "module", 10), alias("db", "late", 260, inner)},
       call(250, inner),
       "module"},
      {"alias at the call's own offset is not seen",
       {alias("db", "same", 250)},
       call(250),
       std::nullopt},
      {"sibling function does not enclose the call",
       {alias("db", "sibling", 330, sibling)},
       call(350, inner),
       std::nullopt},
      {"top-level call never sees function aliases",
       {alias("db", "local", 210, inner)},
       call(600),
       std::nullopt},
      {"name compared exactly",
       {alias("Db", "other", 10), alias("db2", "other", 11)},
       call(50),
       std::nullopt},
      {"equal spans enclose each other; same width, later offset wins",
       {alias("db", "a", 210, inner), alias("db", "b", 230, inner)},
       call(250, inner),
       "b"},
      {"full tie keeps the earlier list entry",
       {alias("db", "first", 210, inner), alias("db", "second", 210, inner)},
       call(250, inner),
       "first"},
      {"module aliases rank last even when later",
       {alias("db", "outer", 110, outer), alias("db", "module", 150)},
       call(250, inner),
       "outer"},
      {"other names around the name's own run",
       {alias("cache", "c", 5), alias("db", "first", 10),
        alias("db", "second", 20), alias("dbx", "x", 30)},
       call(50),
       "second"},
      {"empty alias list", {}, call(250, inner), std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> got =
        lookup_scoped_binding(c.aliases, "db", c.site);
    std::optional<std::string> text;
    // The result is a view, so it is copied into a string to match the type of the expected value.
    if (got) text = std::string(*got);
    EXPECT_EQ(text, c.target) << c.what;
  }
}

TEST(LookupScopedBinding, BorrowsFromTheList) {
  std::vector<AliasRecord> aliases = {alias("db", "pool.connect", 1)};
  auto got = lookup_scoped_binding(aliases, "db", call(5));
  ASSERT_TRUE(got);
  // Equal addresses prove that the view points into the alias's own target string. It therefore
  // holds only as long as the list and that string are left alone.
  EXPECT_EQ(got->data(), aliases[0].target.data());
}

TEST(CallsWithinScopes, KeepsCallsOfTheScopesOwnFunction) {
  const Span outer{0, 100};
  const Span nested{40, 60};
  // The numbers beside the entries are the indexes that the cases below expect in their kept
  // lists.
  const std::vector<CallSite> calls = {
      call(10, outer),   // 0: in outer
      call(50, nested),  // 1: in nested, inside outer's range
      call(100, outer),  // 2: at outer's end (exclusive)
      call(150),         // 3: top level
      call(5),           // 4: top level before outer
  };
  struct Case {
    const char* what;
    std::vector<CallScope> scopes;
    std::vector<size_t> kept;
  };
  // Being inside the range is not enough: the call at 50 lies within outer's 0 to 100 but has the
  // span of nested, so the outer scope drops it. The call at 100 is kept only when the scope's end
  // is raised to 101.
  const Case cases[] = {
      {"outer scope keeps only its own calls", {{outer, 0, 100}}, {0}},
      {"nested scope keeps the nested call", {{nested, 40, 60}}, {1}},
      {"top-level scope keeps top-level calls",
       {{std::nullopt, 0, 200}},
       {3, 4}},
      {"end is exclusive", {{std::nullopt, 0, 150}}, {4}},
      {"several scopes keep input order",
       {{std::nullopt, 0, 200}, {nested, 40, 60}, {outer, 0, 101}},
       {0, 1, 2, 3, 4}},
      {"a span that differs in its end is another function",
       {{Span{0, 99}, 0, 100}},
       {}},
      {"no scopes", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> kept;
    for (const CallSite* site : calls_within_scopes(calls, c.scopes)) {
      // The results point into calls, so subtracting its start turns each pointer back into an
      // index.
      kept.push_back(static_cast<size_t>(site - calls.data()));
    }
    EXPECT_EQ(kept, c.kept) << c.what;
  }
  // With no calls there is nothing to keep, even when a scope is given.
  EXPECT_TRUE(calls_within_scopes({}, {{std::nullopt, 0, 10}}).empty());
}

}  // namespace
}  // namespace railvane
