// Contract resolution stays linear on generated hostile handlers: thousands
// of calls that never close and of declarations that never end. A walk from
// each of them to the end of the text would take minutes here.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "analyzers/contracts/zod/schema.h"
#include "analyzers/contracts/zod/zod.h"
#include "core/path.h"
#include "support/cpu_clock.h"
#include "zod_test_support.h"

namespace railvane {
namespace {

using namespace railvane::testing;
using Clock = testing::CpuClock;

// Far above what the linear scans need, even in a sanitizer build, and far
// below what one walk per call or declaration takes.
constexpr auto kLimit = std::chrono::seconds(20);

DiscoveredRoute inline_route(const std::string& display, std::string handler) {
  DiscoveredRoute route;
  route.endpoint.sources.push_back(SourceLocation{display, 1, 1});
  route.handler_file = module_path(display);
  route.inline_handlers.push_back(std::move(handler));
  return route;
}

TEST(ZodScaling, UnclosedParseCalls) {
  JsModuleIndex index;
  add_module(index, "api.ts", "const Body = z.object({ id: z.string() });\n");
  std::string handler = "Body.parse(req.body);\n";
  for (int i = 0; i < 60000; ++i) handler += "Body.parse(";

  const auto start = Clock::now();
  const ContractResolution resolution =
      resolve_zod_contract(inline_route("api.ts", handler), index);
  EXPECT_LT(Clock::now() - start, kLimit);

  ASSERT_TRUE(resolution.contract);
  ASSERT_EQ(resolution.contract->request.bodies.size(), 1u);
  EXPECT_EQ(resolution.contract->request.bodies[0].schema_id,
            schema_id("zod:api.ts:Body"));
  EXPECT_EQ(resolution.contract->evidence.size(), 1u);
}

TEST(ZodScaling, UnterminatedDeclarations) {
  constexpr int kCount = 20000;
  std::string source;
  std::string handler;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "S" + std::to_string(i);
    source += "const " + name + " = z.object({ a: z.string().transform(f)\n";
    handler += name + ".parse(req.body);\n";
  }
  JsModuleIndex index;
  add_module(index, "api.ts", source);

  const auto start = Clock::now();
  const ContractResolution resolution =
      resolve_zod_contract(inline_route("api.ts", handler), index);
  EXPECT_LT(Clock::now() - start, kLimit);

  // Each initializer runs to the end of the source, so none is a readable
  // object; every call still warns of the transform in its declaration,
  // and schemas stop at the per-route budget.
  ASSERT_TRUE(resolution.contract);
  EXPECT_EQ(resolution.contract->request.bodies.size(), kZodMaxSchemas);
  size_t transforms = 0;
  size_t budget = 0;
  for (const Diagnostic& d : resolution.diagnostics) {
    transforms += d.code == "schema-runtime-transform";
    budget += d.code == "schema-analysis-budget";
  }
  EXPECT_EQ(transforms, static_cast<size_t>(kCount));
  EXPECT_EQ(budget, 1u);
}

// One resolver for many routes reads the schema module once, not once per
// route.
TEST(ZodScaling, ManyRoutesShareOneSchemaModule) {
  constexpr int kCount = 4000;
  std::string schemas;
  for (int i = 0; i < kCount; ++i) {
    schemas += "export const S" + std::to_string(i) +
               " = z.object({ id: z.string(), n: z.number().int() });\n";
  }
  JsModuleIndex index;
  add_module(index, "schemas.ts", schemas);
  ZodContractResolver resolver(index);

  const auto start = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "S" + std::to_string(i);
    const ContractResolution resolution = resolver.resolve(
        inline_route("schemas.ts", name + ".parse(req.query)"));
    ASSERT_TRUE(resolution.contract) << name;
    ASSERT_EQ(resolution.contract->request.parameters.size(), 2u) << name;
  }
  EXPECT_LT(Clock::now() - start, kLimit);
}

}  // namespace
}  // namespace railvane
