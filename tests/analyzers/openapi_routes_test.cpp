// OpenAPI operations are routes like those found in code: the route filters
// drop them, and they merge with a code route of the same method and path
// without a duplicate warning.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analyzers/driver.h"
#include "support/analysis.h"
#include "support/temp_dir.h"

namespace railvane {
namespace {

using namespace railvane::testing;

TEST(OpenApiRoutes, FiltersAndMergesApplyToOperations) {
  // The tree is written once and then only read, so each analysis below sees the same three files.
  TempDir root;
  root.write("package.json",
             R"({"name": "shop", "dependencies": {"express": "4"}})");
  root.write("server.js", R"(const express = require("express");
const app = express();
app.post("/api/payments", (req, res) => res.json({}));
app.get("/health", (req, res) => res.json({}));
)");
  // Only POST /api/payments is also declared in server.js. Two code routes and three operations,
  // less that one merge, make the four endpoints of the unfiltered case.
  root.write("openapi/payments.yaml", R"(openapi: 3.0.3
paths:
  /api/payments:
    post:
      operationId: createPayment
      security: [{bearerAuth: []}]
      responses: {'201': {description: made}}
  /api/payments/{paymentId}:
    get:
      operationId: getPayment
      security: [{bearerAuth: []}]
      responses:
        '200':
          description: the payment
          content:
            application/json:
              schema: {$ref: '#/components/schemas/Payment'}
  /api/refunds:
    get:
      security: [{refundKey: []}]
      responses: {'200': {description: ok}}
components:
  schemas:
    Payment: {type: object, properties: {id: {type: string}}}
)");
  struct Case {
    const char* what;
    std::vector<std::string> include, exclude;
    std::vector<std::string> endpoints;  // "METHOD path", map order
  } cases[] = {
      {"no filter",
       {},
       {},
       {"GET /api/payments/{paymentId}", "GET /api/refunds", "GET /health",
        "POST /api/payments"}},
      {"excluded",
       {},
       {"/api/payments/**"},
       {"GET /api/refunds", "GET /health", "POST /api/payments"}},
      {"included", {"/api/payments/**"}, {}, {"GET /api/payments/{paymentId}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new request for each case keeps one case's route patterns out of the next.
    AnalysisRequest request = request_for(root.path());
    request.openapi = {"openapi/payments.yaml"};
    request.config.map.include_routes = c.include;
    request.config.map.exclude_routes = c.exclude;
    auto map = run_analysis(request);
    ASSERT_TRUE(map.has_value()) << map.error().message();
    std::vector<std::string> endpoints;
    for (const Endpoint& e : map->endpoints) {
      endpoints.push_back(e.method + " " + e.path);
    }
    // The expected lists are in string order, GET before POST, so sorting makes the comparison
    // independent of the order in which the map holds its endpoints.
    std::sort(endpoints.begin(), endpoints.end());
    EXPECT_EQ(endpoints, c.endpoints);
    for (const Diagnostic& d : map->diagnostics) {
      EXPECT_NE(d.code, "duplicate-route") << d.message;
    }
    // A filtered operation leaves neither its schemas nor its security.
    const bool payment_kept = std::count(endpoints.begin(), endpoints.end(),
                                         "GET /api/payments/{paymentId}") != 0;
    // Payment is referenced by the 200 response of GET /api/payments/{paymentId} and by nothing
    // else. It must appear once with no filter and when included, and not at all when excluded.
    size_t named = 0;
    for (const Schema& s : map->schemas) named += s.name == "Payment";
    EXPECT_EQ(named, payment_kept ? 1u : 0u);
    std::vector<std::string> lines;
    for (const Dependency& d : map->dependencies) lines.push_back(d.name);
    std::sort(lines.begin(), lines.end());
    const bool refunds =
        std::count(endpoints.begin(), endpoints.end(), "GET /api/refunds") != 0;
    // The refundKey scheme secures GET /api/refunds alone and is reported as a dependency of that
    // name: expected once in the first two cases, and gone when only the payment paths are
    // included.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "refundKey"),
              refunds ? 1 : 0);
  }
  // Merged: the code route's location and framework, the operation's id.
  AnalysisRequest request = request_for(root.path());
  request.openapi = {"openapi/payments.yaml"};
  auto map = run_analysis(request);
  ASSERT_TRUE(map.has_value());
  // One POST path exists across both inputs, so these checks look at the merged endpoint alone. It
  // keeps one source from each input, hence two, and is not spec-only because server.js declares
  // it too.
  for (const Endpoint& e : map->endpoints) {
    if (e.method != "POST") continue;
    EXPECT_EQ(e.framework, "express");
    EXPECT_FALSE(e.spec_only);
    EXPECT_EQ(e.operation_id, "createPayment");
    EXPECT_EQ(e.sources.size(), 2u);
  }
}

}  // namespace
}  // namespace railvane
