// Writes OpenAPI documents for a map at the model's own budgets: 10,000
// operations in 50 districts guarded by 10,000 security schemes, three each,
// so the map has 10,000 stations, 10,000 lines and 30,000 relations. The
// operations are spread over documents of `perDocument` each: the OpenAPI
// reader has a budget of JSON nodes per document.
const fs = require("node:fs");
const path = require("node:path");

function budgetApi(from, to, count) {
  const paths = {};
  const securitySchemes = {};
  for (let k = from; k < to; k++) {
    const requirement = {};
    for (const d of [0, 7, 14]) {
      const name = "key" + ((k + d) % count);
      requirement[name] = [];
      securitySchemes[name] = { type: "http", scheme: "bearer" };
    }
    paths["/area-" + (k % 50) + "/items-" + k] = { get: { security: [requirement], responses: { 200: { description: "ok" } } } };
  }
  return { openapi: "3.0.3", info: { title: "Budget", version: "1" }, paths, components: { securitySchemes } };
}

// Writes the documents into `dir` and returns the command-line arguments
// that name them.
function writeBudgetApi(dir, count, perDocument) {
  fs.mkdirSync(dir, { recursive: true });
  const args = [];
  for (let from = 0; from < count; from += perDocument) {
    const name = "openapi-" + from + ".json";
    fs.writeFileSync(path.join(dir, name), JSON.stringify(budgetApi(from, Math.min(count, from + perDocument), count)));
    args.push("--openapi", name);
  }
  return args;
}

module.exports = { writeBudgetApi };
