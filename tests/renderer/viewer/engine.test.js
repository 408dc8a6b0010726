const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { loadCore } = require("./load_core.js");

const core = loadCore();

const json = (schema_id) => [{ schema_id, media_type: "application/json" }];
const param = (name, location, schema_id, required) => ({ name, location, schema_id, required });

// A small map: users with a paged list, categories without contracts, and one
// endpoint per remaining operation kind.
const documentFor = () => ({
  endpoints: [
    { id: "list-users", method: "GET", path: "/api/users", contract: {
      request: { parameters: [
        param("q", "query", "str", false), param("skip", "query", "int", false), param("page", "query", "int", false),
        param("X-Trace", "header", "str", false), param("session", "cookie", "str", false)] },
      responses: [{ status: "200", contents: json("user-page") }, { status: "400", contents: json("problem") }] } },
    { id: "read-user", method: "GET", path: "/api/users/{userId}", contract: {
      request: { parameters: [param("userId", "path", "str", true), param("verbose", "query", "bool", true)] },
      responses: [{ status: "200", contents: json("user") }, { status: "404" }] } },
    { id: "create-user", method: "POST", path: "/api/users", contract: {
      request: { parameters: [], bodies: [{ schema_id: "new-user", required: true, media_type: "application/json" }] },
      responses: [{ status: "201", contents: json("user") }, { status: "422", contents: json("problem") }] } },
    { id: "replace-user", method: "PUT", path: "/api/users/{userId}", contract: {
      request: { parameters: [param("userId", "path", "str", true)], bodies: [{ schema_id: "new-user", required: true }] } } },
    { id: "update-user", method: "PATCH", path: "/api/users/{userId}", contract: {
      request: { parameters: [param("userId", "path", "str", true)] } } },
    { id: "delete-user", method: "DELETE", path: "/api/users/{userId}" },
    { id: "head-users", method: "HEAD", path: "/api/users" },
    { id: "options-users", method: "OPTIONS", path: "/api/users" },
    { id: "ban-user", method: "POST", path: "/api/users/{userId}/approve", contract: {
      responses: [{ status: "2XX", contents: json("ack") }] } },
    { id: "list-categories", method: "GET", path: "/categories" },
    { id: "create-category", method: "POST", path: "/categories" },
    { id: "delete-category", method: "DELETE", path: "/categories/{id}", contract: {
      responses: [{ status: "204" }, { status: "4XX", contents: json("problem") }] } },
  ],
  schemas: [
    { id: "str", kind: "string" },
    { id: "int", kind: "integer" },
    { id: "bool", kind: "boolean" },
    { id: "user-page", kind: "object", properties: [
      { name: "results", schema_id: "users", required: true }, { name: "total", schema_id: "int", required: true }] },
    { id: "users", kind: "array", items: "user" },
    { id: "user", kind: "object", properties: [
      { name: "id", schema_id: "str", required: true }, { name: "name", schema_id: "str", required: true },
      { name: "role", schema_id: "role", required: false }] },
    { id: "role", kind: "string", enum_values: [{ kind: "string", value: "admin" }, { kind: "string", value: "guest" }] },
    { id: "new-user", kind: "object", properties: [
      { name: "name", schema_id: "str", required: true }, { name: "role", schema_id: "role", required: false }] },
    { id: "problem", kind: "object", properties: [{ name: "error", schema_id: "str", required: true }] },
    { id: "ack", kind: "object", properties: [{ name: "ok", schema_id: "bool", required: true }] },
  ],
});

const setup = () => {
  const document = documentFor();
  const store = new core.VirtualBackendStore(core.buildVirtualBackend(document, 42));
  return { document, store, engine: new core.VirtualBackendEngine(document, store) };
};
const request = (path = {}, query = {}, body = null) => ({ parameters: { path, query, header: {}, cookie: {} }, body });

test("default requests fill path and required parameters only", () => {
  const { engine, store } = setup();
  const firstId = store.resource("users").records[0].id;
  const list = engine.defaultRequest("list-users");
  assert.deepEqual(list, request());
  // The list opens with the seed records although it has optional filters.
  const listed = engine.execute("list-users", list);
  assert.equal(listed.body.results.length, 2);
  assert.deepEqual(listed.body.results, store.resource("users").records);

  const read = engine.defaultRequest("read-user");
  assert.deepEqual(read.parameters.path, { userId: firstId });
  assert.equal(typeof read.parameters.query.verbose, "boolean");
  const expectedFlag = core.exampleValue("bool", core.schemaMap(documentFor()),
    core.seededRandom(core.fieldSeed("read-user", "verbose")));
  assert.equal(read.parameters.query.verbose, expectedFlag);
  assert.equal(engine.execute("read-user", read).status, "200");

  const create = engine.defaultRequest("create-user");
  assert.deepEqual(create.body, core.exampleValue("new-user", core.schemaMap(documentFor()),
    core.seededRandom(core.fieldSeed("create-user", "body"))));
  assert.throws(() => engine.defaultRequest("nope"), { message: "Unknown endpoint: nope" });
});

test("list, read, create, replace, update and delete", () => {
  const { engine, store } = setup();
  const [first, second] = store.resource("users").records;

  const read = engine.execute("read-user", request({ userId: second.id }, { verbose: true }));
  assert.deepEqual(read, { endpointId: "read-user", status: "200", body: second, requestErrors: [], responseErrors: [] });
  const missing = engine.execute("read-user", request({ userId: "ghost" }, { verbose: true }));
  assert.equal(missing.status, "404");
  assert.deepEqual(missing.body, { error: "Record not found" });

  const created = engine.execute("create-user", request({}, {}, { name: "Ada", extra: 1 }));
  assert.equal(created.status, "201");
  assert.equal(created.changedResource, "users");
  assert.deepEqual(created.body, { name: "Ada", id: "user-001" });
  assert.deepEqual(store.resource("users").records.at(-1), { name: "Ada", extra: 1, id: "user-001" });
  const again = engine.execute("create-user", request({}, {}, { name: "Bob" }));
  assert.equal(again.body.id, "user-002");
  const own = engine.execute("create-user", request({}, {}, { name: "Cy", id: "cy" }));
  assert.equal(own.body.id, "cy");
  const notObject = engine.execute("create-user", request({}, {}, [1]));
  assert.equal(notObject.status, "422");
  assert.deepEqual(notObject.requestErrors, ["body must be an object"]);

  const replaced = engine.execute("replace-user", request({ userId: first.id }, {}, { name: "New", id: "other" }));
  assert.equal(replaced.status, "200");
  assert.deepEqual(replaced.body, { name: "New", id: first.id });
  assert.deepEqual(store.resource("users").records[0], { name: "New", id: first.id });
  const updated = engine.execute("update-user", request({ userId: second.id }, {}, { role: "admin" }));
  assert.deepEqual(updated.body, { ...second, role: "admin" });
  assert.deepEqual(Object.keys(updated.body), Object.keys({ ...second, role: "admin" }));
  assert.equal(engine.execute("update-user", request({ userId: "ghost" }, {}, {})).status, "404");
  assert.equal(engine.execute("update-user", request({ userId: second.id }, {}, "x")).status, "422");

  const deleted = engine.execute("delete-user", request({ userId: first.id }));
  assert.deepEqual(deleted, { endpointId: "delete-user", status: "204", body: null, changedResource: "users",
    requestErrors: [], responseErrors: [] });
  assert.equal(store.resource("users").records.some((r) => r.id === first.id), false);
  const gone = engine.execute("delete-user", request({ userId: first.id }));
  assert.equal(gone.status, "404");
  assert.deepEqual(gone.body, { error: "Record not found" });
});

test("numeric keys match their text", () => {
  const { engine, store } = setup();
  store.commitResource("users", [{ id: 7, name: "n" }], "x");
  const read = engine.execute("read-user", request({ userId: "7" }, { verbose: false }));
  assert.equal(read.status, "200");
  assert.equal(read.body.name, "n");
});

test("head, options and actions", () => {
  const { engine } = setup();
  assert.deepEqual(engine.execute("head-users", request()).body, null);
  assert.deepEqual(engine.execute("options-users", request()).body, { allow: ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"] });
  const action = engine.execute("ban-user", request({ userId: "x" }, {}, { ok: true, note: "dropped" }));
  assert.equal(engine.operation("ban-user").kind, "action");
  assert.equal(action.status, "201");
  assert.deepEqual(action.body, { ok: true });
  assert.deepEqual(action.responseErrors, []);
  assert.deepEqual(engine.execute("ban-user", request({ userId: "x" })).body, { ok: false },
    "a missing body is shaped by the response schema");
});

test("list paging and filters", () => {
  const { engine, store } = setup();
  const many = Array.from({ length: 150 }, (_, i) => ({ id: "u" + i, name: "n", role: i % 3 === 0 ? "admin" : "guest" }));
  store.commitResource("users", many, "x");
  const ids = (query) => engine.execute("list-users", request({}, query)).body.results.map((r) => r.id);
  const range = (from, to) => Array.from({ length: to - from }, (_, i) => "u" + (from + i));
  assert.deepEqual(ids({}), range(0, 100));
  assert.deepEqual(ids({ limit: 500 }), range(0, 100));
  assert.deepEqual(ids({ page: 2, limit: 10 }), range(10, 20));
  assert.deepEqual(ids({ page: 3, limit: "10.9" }), range(20, 30));
  assert.deepEqual(ids({ offset: 145 }), range(145, 150));
  assert.deepEqual(ids({ offset: 5, page: 9, limit: 2 }), ["u5", "u6"]);
  assert.deepEqual(ids({ page: 0, limit: 2 }), ["u0", "u1"]);
  assert.deepEqual(ids({ limit: -1, offset: "abc" }), range(0, 100));
  assert.deepEqual(ids({ limit: 0 }), []);
  assert.deepEqual(ids({ cursor: "anything", limit: 1 }), ["u0"]);
  assert.deepEqual(ids({ role: "admin", limit: 3 }), ["u0", "u3", "u6"]);
  assert.deepEqual(ids({ role: "admin", page: 2, limit: 3 }), ["u9", "u12", "u15"]);
  assert.deepEqual(ids({ role: "", limit: 1 }), ["u0"]);
  // Empty and null values filter nothing; blank paging text does not count.
  const records = store.resource("users").records;
  assert.equal(engine.pageRecords(records, { q: null, role: "", page: " ", offset: "" }).length, 100);
  assert.deepEqual(engine.pageRecords(records, { page: "2", limit: "3" }).map((r) => r.id), ["u3", "u4", "u5"]);
  assert.deepEqual(ids({ name: "other" }), []);
  const page = engine.execute("list-users", request({}, { limit: 3 })).body;
  assert.equal(page.total, 3);
  assert.deepEqual(Object.keys(page), ["results", "total"]);
});

test("list bodies without a collection property or schema", () => {
  const document = {
    endpoints: [
      { id: "plain", method: "GET", path: "/a" },
      { id: "array", method: "GET", path: "/b", contract: { responses: [{ status: "200", contents: json("list") }] } },
      { id: "wrapped", method: "GET", path: "/c", contract: { responses: [{ status: "200", contents: json("meta") }] } },
    ],
    schemas: [
      { id: "list", kind: "array", items: "thing" },
      { id: "thing", kind: "object", properties: [{ name: "id", schema_id: "s", required: true }] },
      { id: "s", kind: "string" },
      { id: "meta", kind: "object", properties: [{ name: "count", schema_id: "n" }] },
      { id: "n", kind: "integer" },
    ],
  };
  const store = new core.VirtualBackendStore(core.buildVirtualBackend(document, 42));
  const engine = new core.VirtualBackendEngine(document, store);
  const run = (id) => engine.execute(id, engine.defaultRequest(id)).body;
  assert.deepEqual(run("plain"), [{ id: "a-001" }, { id: "a-002" }]);
  assert.equal(run("array").length, 2);
  // The declared schema has no "items" property, so shaping drops it again.
  const operation = store.operation("wrapped");
  assert.deepEqual(engine.listResponse(operation, [{ id: 1 }]), { items: [{ id: 1 }], total: 1 });
  assert.deepEqual(run("wrapped"), {});
});

test("request validation answers 422 or 400 with the messages", () => {
  const { engine } = setup();
  const invalid = engine.execute("read-user", request({ userId: 5 }));
  assert.equal(invalid.status, "422");
  assert.deepEqual(invalid.body, { error: "Request validation failed", message: "Request validation failed",
    details: ["path.userId must be a string", "query.verbose is required"] });
  assert.deepEqual(invalid.requestErrors, invalid.body.details);
  // Declared 400 with a schema: the body is shaped to it.
  const bad = engine.execute("list-users", request({}, { skip: "x" }));
  assert.equal(bad.status, "400");
  assert.deepEqual(bad.requestErrors, ["query.skip must be an integer"]);
  assert.deepEqual(Object.keys(bad.body), ["error"]);
  assert.deepEqual(bad.responseErrors, []);
  // Declared 422 wins over 400.
  const noBody = engine.execute("create-user", request());
  assert.equal(noBody.status, "422");
  assert.deepEqual(noBody.requestErrors, ["body is required"]);
  assert.equal(engine.execute("create-user", request({}, {}, { name: 1 })).requestErrors[0], "body.name must be a string");
  assert.deepEqual(engine.errorStatus(documentFor().endpoints[5], []), "500");
});

test("error results, response schemas and identifiers", () => {
  const { engine, store, document } = setup();
  const byId = (id) => document.endpoints.find((e) => e.id === id);
  assert.equal(engine.responseSchemaId(byId("delete-category"), "404"), "problem");
  assert.equal(engine.responseSchemaId(byId("delete-category"), "204"), undefined);
  assert.equal(engine.responseSchemaId(byId("ban-user"), "201"), "ack");
  assert.deepEqual(engine.errorResult(byId("delete-category"), ["404"], "Record not found"),
    { endpointId: "delete-category", status: "404", body: { error: "Record not found", message: "Record not found" } });
  const missing = engine.execute("delete-category", request({ id: "nope" }));
  assert.deepEqual(missing.body, { error: "Record not found" });
  assert.deepEqual(missing.responseErrors, []);

  // Seed records use "ies" -> "y"; new identifiers only drop a final "s".
  assert.deepEqual(store.resource("categories").records.map((r) => r.id), ["category-001", "category-002"]);
  const made = engine.execute("create-category", request({}, {}, {}));
  assert.deepEqual(made.body, { id: "categorie-001" });
  assert.equal(engine.newIdentifier("users", "id", [{ id: "user-001" }, { id: "user-003" }]), "user-002");

  assert.throws(() => engine.operation("nope"), { message: "Unknown endpoint: nope" });
  assert.throws(() => engine.requireOperation("ghost"), { message: "No virtual operation for ghost" });
  // A resource that vanished from the store answers 500.
  store.replaceEditableSnapshot({ resources: {} });
  const gone = engine.execute("list-categories", request());
  assert.equal(gone.status, "500");
  assert.deepEqual(gone.body, { error: "Virtual resource is unavailable" });
  // A commit that breaks the store's rules throws its message.
  store.reset();
  assert.throws(() => engine.execute("create-category", request({}, {}, { id: "" })),
    { message: "Resource categories record 2 must contain a string or number id" });
});

test("outside names in requests stay plain keys", () => {
  const document = {
    endpoints: [
      { id: "x", method: "GET", path: "/things/{__proto__}", contract: { request: { parameters: [
        param("__proto__", "path", "s", true), param("constructor", "query", "s", true)] } } },
      { id: "y", method: "PATCH", path: "/things/{__proto__}" },
    ],
    schemas: [{ id: "s", kind: "string" }],
  };
  const store = new core.VirtualBackendStore(core.buildVirtualBackend(document, 42));
  const engine = new core.VirtualBackendEngine(document, store);
  const defaults = engine.defaultRequest("x");
  assert.deepEqual(Object.keys(defaults.parameters.path), ["__proto__"]);
  assert.equal(Object.getPrototypeOf(defaults.parameters.path), Object.prototype);
  assert.deepEqual(Object.keys(defaults.parameters.query), ["constructor"]);
  const read = engine.execute("x", defaults);
  assert.equal(read.status, "200");
  assert.deepEqual(Object.keys(read.body), ["__proto__"]);
  // An empty request does not find "constructor" on the prototype.
  assert.deepEqual(engine.execute("x", request()).requestErrors,
    ["path.__proto__ is required", "query.constructor is required"]);
  const body = JSON.parse('{"__proto__": "thing-001", "toString": "x"}');
  const patched = engine.execute("y", { parameters: defaults.parameters, body });
  assert.deepEqual(Object.keys(patched.body), ["__proto__", "toString"]);
  assert.equal(store.resource("things").records[0].toString, "x");
});

test("the engine over the example back end's map", (t) => {
  const file = process.env.RAILVANE_EXAMPLE_MAP;
  if (!file) {
    t.skip("RAILVANE_EXAMPLE_MAP is not set (CTest sets it)");
    return;
  }
  const document = JSON.parse(fs.readFileSync(file, "utf8"));
  assert.ok(document.endpoints.length > 0);
  const state = core.buildVirtualBackend(document, 42);
  const store = new core.VirtualBackendStore(state);
  const engine = new core.VirtualBackendEngine(document, store);
  let lists = 0;
  let reads = 0;
  for (const endpoint of document.endpoints) {
    const operation = engine.operation(endpoint.id);
    const resource = store.resource(operation.resource);
    assert.ok(resource, endpoint.path);
    assert.equal(resource.records.length, 2, endpoint.path);
    const result = engine.execute(endpoint.id, engine.defaultRequest(endpoint.id));
    assert.equal(result.endpointId, endpoint.id);
    assert.match(result.status, /^[1-5]\d\d$/);
    assert.ok(Array.isArray(result.requestErrors) && Array.isArray(result.responseErrors));
    if (operation.kind === "list" && result.requestErrors.length === 0) {
      const body = Array.isArray(result.body) ? result.body
        : Object.values(result.body).find(Array.isArray);
      assert.equal(body.length, 2, `${endpoint.method} ${endpoint.path} opens with its records`);
      lists++;
    }
    if (operation.kind === "read" && result.requestErrors.length === 0) {
      assert.equal(result.status, operation.responseStatus, `${endpoint.method} ${endpoint.path}`);
      reads++;
    }
    store.reset();
  }
  assert.ok(lists > 0 && reads > 0, "the example has list and read endpoints");
  // The exported back end reads back as it was.
  const text = JSON.stringify(store.editableSnapshot());
  assert.deepEqual(core.parseBackendJson(text), store.editableSnapshot());
});

// Orders keyed by `key`, with a create body that holds no key, a list
// wrapped in {items}, and a read by the path parameter.
const keyedOrders = (key) => ({
  endpoints: [
    { id: "list", method: "GET", path: "/orders", contract: {
      responses: [{ status: "200", contents: json("order-list") }] } },
    { id: "create", method: "POST", path: "/orders", contract: {
      request: { bodies: [{ schema_id: "new-order", required: true }] },
      responses: [{ status: "201", contents: json("order") }] } },
    { id: "read", method: "GET", path: "/orders/{orderId}", contract: {
      request: { parameters: [param("orderId", "path", "key", true)] },
      responses: [{ status: "200", contents: json("order") }] } },
  ],
  schemas: [
    key,
    { id: "text", kind: "string" },
    { id: "order", kind: "object", properties: [
      { name: "id", schema_id: "key", required: true }, { name: "note", schema_id: "text", required: true }] },
    { id: "new-order", kind: "object", properties: [{ name: "note", schema_id: "text", required: true }] },
    { id: "order-list", kind: "object", properties: [{ name: "items", schema_id: "orders", required: true }] },
    { id: "orders", kind: "array", items: "order" },
  ],
});

test("create, list and read by the returned key, whatever the key's schema", () => {
  const cases = [
    ["uuid", { id: "key", kind: "string", format: "uuid" }, /^[0-9a-f]{8}-[0-9a-f]{4}-4/],
    ["pattern", { id: "key", kind: "string", constraints: { pattern: "^ord_[0-9]{6}$" } }, /^ord_\d{6}$/],
    ["integer", { id: "key", kind: "integer", constraints: { minimum: 1 } }, /^4$/],
    ["plain text", { id: "key", kind: "string" }, /^order-001$/],
  ];
  for (const [what, key, shape] of cases) {
    const document = keyedOrders(key);
    const store = new core.VirtualBackendStore(core.buildVirtualBackend(document, 42));
    const engine = new core.VirtualBackendEngine(document, store);
    const seeded = store.resource("orders").records.map((r) => r.id);
    const created = engine.execute("create", request({}, {}, { note: "hello" }));
    assert.equal(created.status, "201", what);
    assert.deepEqual(created.responseErrors, [], what);
    const id = created.body.id;
    assert.match(String(id), shape, what);
    assert.deepEqual(store.resource("orders").records.map((r) => r.id), seeded.concat([id]), what);
    const listed = engine.execute("list", request());
    assert.deepEqual(listed.body.items.map((r) => r.id), seeded.concat([id]), what);
    const read = engine.execute("read", request({ orderId: id }));
    assert.equal(read.status, "200", what);
    assert.equal(read.body.id, id, what);
    assert.equal(read.body.note, "hello", what);
  }
});

test("only query keys the records hold filter a list", () => {
  const { engine, store } = setup();
  store.commitResource("users", [{ id: "a", role: "admin" }, { id: "b", role: "guest" }, { id: "c" }], "x");
  const ids = (query) => engine.pageRecords(store.resource("users").records, query).map((r) => r.id);
  const cases = [
    [{ tenant: "acme" }, ["a", "b", "c"]],
    [{ "api-version": "2024-01-01", limit: 2 }, ["a", "b"]],
    [{ tenant: "acme", role: "guest" }, ["b"]],
    [{ role: "nobody" }, []],
  ];
  for (const [query, expected] of cases) assert.deepEqual(ids(query), expected, JSON.stringify(query));
  // A required query parameter filled with its example leaves the list whole.
  const document = documentFor();
  document.endpoints[0].contract.request.parameters.push(param("tenant", "query", "str", true));
  const own = new core.VirtualBackendStore(core.buildVirtualBackend(document, 42));
  const listing = new core.VirtualBackendEngine(document, own);
  const result = listing.execute("list-users", listing.defaultRequest("list-users"));
  assert.equal(result.body.results.length, 2);
});

test("writes without a body schema and lists of odd schemas", () => {
  const document = {
    endpoints: [
      { id: "create", method: "POST", path: "/notes" },
      { id: "patch", method: "PATCH", path: "/notes/{id}", contract: { request: { parameters: [param("id", "path", "str", true)] } } },
      { id: "list-text", method: "GET", path: "/notes", contract: { responses: [{ status: "200", contents: json("str") }] } },
      { id: "list-array", method: "GET", path: "/tags", contract: { responses: [{ status: "200", contents: json("strs") }] } },
      { id: "list-plain", method: "GET", path: "/files" },
    ],
    schemas: [{ id: "str", kind: "string" }, { id: "strs", kind: "array", items: "str" }],
  };
  const store = new core.VirtualBackendStore(core.buildVirtualBackend(document, 42));
  const engine = new core.VirtualBackendEngine(document, store);
  // A free body starts as an empty object; any object is taken as it is.
  assert.deepEqual(engine.defaultRequest("create").body, {});
  assert.equal(engine.defaultRequest("list-plain").body, null);
  const writes = [
    ["create", request({}, {}, { anything: [1, { deep: true }] }), "201"],
    ["create", request({}, {}, {}), "201"],
    ["create", request({}, {}, [1]), "422"],
    ["patch", request({ id: "note-001" }, {}, { extra: "x" }), "200"],
  ];
  for (const [id, req, status] of writes) {
    const result = engine.execute(id, req);
    assert.equal(result.status, status, id + " " + JSON.stringify(req.body));
    assert.deepEqual(result.requestErrors, [], id);
  }
  assert.deepEqual(store.resource("notes").records.at(-2).anything, [1, { deep: true }]);
  // Lists: an array or no schema gives the records, another kind wraps them.
  const lists = [["list-text", (b) => Array.isArray(b.items) && b.total === b.items.length],
    ["list-array", Array.isArray], ["list-plain", Array.isArray]];
  for (const [id, shape] of lists) {
    const body = engine.executeOperation(engine.requireEndpoint(id), request()).body;
    assert.ok(shape(body), id + " " + JSON.stringify(body));
  }
});
