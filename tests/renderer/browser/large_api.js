// Writes an OpenAPI document for a large back end: `resources` resources under
// /api (one district), each with a list, create, read, replace, update and
// delete, and some with an action, so about 6.7 stations per resource. Every
// record schema is deep: nested objects, arrays of objects with required
// fields and about 500 nodes per generated record.
const fs = require("node:fs");
const path = require("node:path");

function largeApi(resources) {
  const paths = {};
  const schemas = {
    Option: { type: "object", required: ["key", "value"], properties: {
      key: { type: "string", pattern: "^[a-z]{3}-[0-9]{2}$" }, value: { type: "string" } } },
    Line: { type: "object", required: ["sku", "quantity", "options"], properties: {
      sku: { type: "string" }, quantity: { type: "integer", minimum: 1 },
      options: { type: "array", items: { $ref: "#/components/schemas/Option" } } } },
    Problem: { type: "object", required: ["error"], properties: { error: { type: "string" } } },
    Facets: { type: "object", properties: {} },
  };
  for (let f = 0; f < 60; f++) {
    schemas.Facets.properties["facet" + f] = { type: "object", properties: { label: { type: "string" },
      rank: { type: "integer" }, tags: { type: "array", items: { type: "string" } } } };
  }
  const json = (schema) => ({ "application/json": { schema } });
  const ref = (name) => ({ $ref: "#/components/schemas/" + name });
  const id = { name: "id", in: "path", required: true, schema: { type: "string" } };
  for (let r = 0; r < resources; r++) {
    const name = "Thing" + r;
    schemas[name] = { type: "object", required: ["id", "name", "lines"], properties: {
      id: { type: "string", format: "uuid" }, name: { type: "string" },
      lines: { type: "array", items: ref("Line") },
      address: { type: "object", properties: { street: { type: "string" },
        geo: { type: "object", required: ["lat"], properties: { lat: { type: "number" }, lng: { type: "number" } } } } },
      facets: ref("Facets"),
    } };
    schemas["New" + name] = { type: "object", required: ["name"], properties: {
      name: { type: "string" }, lines: { type: "array", items: ref("Line") } } };
    schemas[name + "List"] = { type: "object", required: ["items"], properties: {
      items: { type: "array", items: ref(name) }, total: { type: "integer" } } };
    const base = "/api/things-" + r;
    paths[base] = {
      get: { parameters: [{ name: "tenant", in: "query", required: true, schema: { type: "string" } }],
        responses: { 200: { description: "ok", content: json(ref(name + "List")) } } },
      post: { requestBody: { required: true, content: json(ref("New" + name)) },
        responses: { 201: { description: "made", content: json(ref(name)) },
          422: { description: "bad", content: json(ref("Problem")) } } },
    };
    paths[base + "/{id}"] = {
      get: { parameters: [id], responses: { 200: { description: "ok", content: json(ref(name)) },
        404: { description: "none", content: json(ref("Problem")) } } },
      put: { parameters: [id], requestBody: { required: true, content: json(ref("New" + name)) },
        responses: { 200: { description: "ok", content: json(ref(name)) } } },
      patch: { parameters: [id], requestBody: { content: json(ref("New" + name)) },
        responses: { 200: { description: "ok", content: json(ref(name)) } } },
      delete: { parameters: [id], responses: { 204: { description: "gone" } } },
    };
    if (r % 3 !== 2) {
      paths[base + "/{id}/approve"] = { post: { parameters: [id], responses: { 200: { description: "ok" } } } };
    }
  }
  return { openapi: "3.0.3", info: { title: "Large", version: "1" }, paths, components: { schemas } };
}

// Writes the document into `dir` and returns its file name.
function writeLargeApi(dir, resources) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "openapi.json"), JSON.stringify(largeApi(resources)));
  return "openapi.json";
}

module.exports = { writeLargeApi };
