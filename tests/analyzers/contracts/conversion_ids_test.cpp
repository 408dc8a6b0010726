// The table of ids one route's schema conversions reached: done, running,
// or neither, as the converters ask it at every field.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/contracts/schema_budget.h"
#include "core/path.h"

namespace railvane {
namespace {

struct Expect {
  bool reached;
  bool done;
  size_t running;
};

void expect(const ConversionIds& ids, const std::string& id, Expect want) {
  SCOPED_TRACE(id);
  EXPECT_EQ(ids.reached(id), want.reached);
  EXPECT_EQ(ids.done(id), want.done);
  EXPECT_EQ(ids.running(), want.running);
}

TEST(ConversionIds, RunningThenDoneOrForgotten) {
  // Stable ids and plain texts alike.
  for (const std::string& id : {schema_id("pydantic:a.py:User"),
                                std::string("x"), std::string("a-b")}) {
    SCOPED_TRACE(id);
    ConversionIds ids;
    expect(ids, id, {false, false, 0});
    ids.start(id);
    expect(ids, id, {true, false, 1});
    ids.finish(id);
    expect(ids, id, {true, true, 0});

    // A conversion that produced nothing leaves its id as never begun:
    // a later one may convert it again.
    ConversionIds other;
    other.start(id);
    other.finish(id, false);
    expect(other, id, {false, false, 0});
    other.start(id);
    expect(other, id, {true, false, 1});
  }
}

TEST(ConversionIds, DoneOnceWhateverRuns) {
  const std::string id = schema_id("zod:a.ts:Item:items");
  ConversionIds ids;
  EXPECT_TRUE(ids.add_done(id));
  EXPECT_FALSE(ids.add_done(id));
  expect(ids, id, {true, true, 0});

  // Made done while it still runs: done stands, whether or not the running
  // conversion produced anything.
  const std::string running = schema_id("zod:a.ts:Item");
  ids.start(running);
  EXPECT_TRUE(ids.add_done(running));
  expect(ids, running, {true, true, 1});
  ids.finish(running, false);
  expect(ids, running, {true, true, 0});
}

TEST(ConversionIds, RunningCountsTheNestedConversions) {
  const std::string outer = schema_id("outer");
  const std::string inner = schema_id("inner");
  ConversionIds ids;
  ids.start(outer, true);
  ids.start(inner, true);
  EXPECT_EQ(ids.running(), 2u);
  ids.finish(inner);
  EXPECT_EQ(ids.running(), 1u);
  // Ending what does not run changes nothing.
  ids.finish(inner);
  ids.finish(schema_id("never"));
  EXPECT_EQ(ids.running(), 1u);
  ids.finish(outer);
  EXPECT_EQ(ids.running(), 0u);
  EXPECT_TRUE(ids.done(outer) && ids.done(inner));
}

TEST(ConversionIds, HeldIdsOutliveTheirText) {
  ConversionIds ids;
  {
    std::string id = schema_id("python:a.py:create:body");
    ids.start(id);
    ids.finish(id);
    id.assign(id.size(), '?');  // the caller's text changes, then goes
  }
  EXPECT_TRUE(ids.done(schema_id("python:a.py:create:body")));
  EXPECT_FALSE(ids.reached(std::string(23, '?')));
}

// A route of many models: thousands of ids, stable and plain, viewed and
// held, each found again as it was left.
TEST(ConversionIds, ManyIdsKeepTheirStates) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3000; ++i) {
    ids.push_back(i % 3 == 0
                      ? std::to_string(i)
                      : schema_id("pydantic:m.py:C" + std::to_string(i)));
  }
  ConversionIds table;
  for (size_t i = 0; i < ids.size(); ++i) {
    table.start(ids[i], i % 2 == 0);
    if (i % 5 != 0) table.finish(ids[i], i % 7 != 0);
  }
  size_t running = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    const bool runs = i % 5 == 0;
    const bool done = !runs && i % 7 != 0;
    running += runs;
    EXPECT_EQ(table.reached(ids[i]), runs || done);
    EXPECT_EQ(table.done(ids[i]), done);
  }
  EXPECT_EQ(table.running(), running);
  EXPECT_FALSE(table.reached(schema_id("pydantic:m.py:Other")));
  EXPECT_FALSE(table.reached(""));
}

}  // namespace
}  // namespace railvane
