/*
 * Checks that folding repeated additions of a trace record changes nothing in the finished map.
 * Each case starts two builders from the same held state. One takes the whole record through
 * add_trace_record, the other takes the additions singly in their order, and the two maps must be
 * equal. The number of additions left by prepare_trace_record is checked apart from that, since
 * equal maps alone would not show that anything was folded.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analyzers/tracing/call_graph_walk.h"
#include "core/builder.h"
#include "core/diagnostic.h"

namespace railvane {
namespace {

// Label and column are fixed, so two pieces of evidence made here differ only by file and line;
// the same pair gives a repeat.
Evidence call_at(std::string file, uint32_t line) {
  return Evidence::make(EvidenceKind::Call, "db.query()",
                        SourceLocation{std::move(file), line, 1});
}

Dependency dependency(std::string id, bool pinned = false,
                      std::vector<std::string> packages = {}) {
  Dependency d;
  // The name is copied from the id before the next line moves the id away; swapping the two could
  // leave the name empty.
  d.name = id;
  d.id = std::move(id);
  d.kind = DependencyKind::Datastore;
  d.pinned = pinned;
  d.packages = std::move(packages);
  return d;
}

TracedRelation relation(std::string dependency_id, Evidence last,
                        Confidence confidence = Confidence::Inferred) {
  TracedRelation traced;
  traced.relation.endpoint_id = "ep-a";
  traced.relation.dependency_id = std::move(dependency_id);
  traced.relation.confidence = confidence;
  traced.last = std::move(last);
  return traced;
}

// The state every case starts from: another route's relation to "db",
// holding evidence the case's relations may repeat or pass.
ModelBuilder held_builder(size_t held_evidence) {
  ModelBuilder builder("p");
  builder.add_dependency(dependency("db", false, {"pg"}));
  Relation held;
  held.endpoint_id = "ep-a";
  held.dependency_id = "db";
  for (size_t i = 0; i < held_evidence; ++i)
    held.evidence.push_back(call_at("held.py", static_cast<uint32_t>(i + 1)));
  builder.add_relation(std::move(held));
  return builder;
}

// The additions handed to the builder one by one, in their order, as the
// walk found them.
ApiMap one_by_one(const TraceRecord& record, size_t held_evidence) {
  ModelBuilder builder = held_builder(held_evidence);
  for (const auto& addition : record.additions) {
    if (const auto* d = std::get_if<Dependency>(&addition)) {
      builder.add_dependency(*d);
    } else if (const auto* r = std::get_if<TracedRelation>(&addition)) {
      Relation plain = r->relation;
      // A traced relation carries its final call apart in `last`; here it becomes the relation's
      // only evidence, which the builder then has to combine by itself.
      plain.evidence = {r->last};
      builder.add_relation(std::move(plain));
    } else {
      builder.add_diagnostic(std::get<Diagnostic>(addition));
    }
  }
  return std::move(builder).finish();
}

struct Case {
  const char* name;
  TraceRecord record;
  size_t held_evidence;
  size_t prepared_additions;  // what the builder is handed
};

std::vector<Case> cases() {
  const std::string long_name(600, 'x');  // over the name budget
  std::vector<Case> out;
  out.push_back({"repeats fold into the first of their key",
                 {{dependency("db"), relation("db", call_at("a.py", 3)),
                   dependency("cache", false, {"redis"}),
                   relation("cache", call_at("a.py", 4)),
                   dependency("db", true, {"asyncpg"}),
                   relation("db", call_at("a.py", 9), Confidence::Exact),
                   dependency("db"), relation("db", call_at("a.py", 3))}},
                 2,
                 4});
  out.push_back({"evidence past the budget is cut once, wherever it was",
                 {{dependency("db"), relation("db", call_at("b.py", 1)),
                   dependency("db"), relation("db", call_at("a.py", 2)),
                   dependency("db"), relation("db", call_at("held.py", 3))}},
                 ModelBuilder::kMaxNestedItems - 1,
                 2});
  // All five additions stay, although the last two repeat the keys of the first two.
  out.push_back({"a diagnostic between repeats leaves them apart",
                 {{dependency("db"), relation("db", call_at("a.py", 1)),
                   make_warning("trace-budget", "cut"), dependency("db"),
                   relation("db", call_at("a.py", 2))}},
                 0,
                 5});
  // The overlong dependency still counts among the four prepared additions, and the relations on
  // either side of it are not joined.
  out.push_back(
      {"a dropped dependency leaves them apart",
       {{dependency("db"), relation("db", call_at("a.py", 1)),
         Dependency{"db", long_name, DependencyKind::Datastore, false, {}},
         relation("db", call_at("a.py", 2))}},
       0,
       4});
  return out;
}

TEST(TraceRecord, FoldedRepeatsLeaveTheMapAsEachAddition) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prepare_trace_record(c.record).additions.size(),
              c.prepared_additions);
    // A fresh builder for each side, because finish() is called on an rvalue and uses the builder
    // up.
    ModelBuilder builder = held_builder(c.held_evidence);
    add_trace_record(c.record, builder);
    const ApiMap folded = std::move(builder).finish();
    const ApiMap expected = one_by_one(c.record, c.held_evidence);
    EXPECT_EQ(folded, expected);
    // The cases mean something: each map holds the relation to "db".
    ASSERT_FALSE(expected.relations.empty());
  }
}

}  // namespace
}  // namespace railvane
