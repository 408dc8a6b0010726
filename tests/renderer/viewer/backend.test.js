const test = require("node:test");
const assert = require("node:assert/strict");
const { loadCore } = require("./load_core.js");

const core = loadCore();

let nextId = 0;
const endpoint = (method, path, contract) => {
  const e = { id: "ep-" + nextId++, method, path };
  if (contract) e.contract = contract;
  return e;
};
const build = (endpoints, schemas = []) => core.buildVirtualBackend({ endpoints, schemas }, 42);
const op = (state, e) => state.operations[e.id];

test("resources and operations from paths and methods", () => {
  const list = endpoint("GET", "/api/v1/users");
  const read = endpoint("GET", "/api/v1/users/{userId}");
  const cancel = endpoint("POST", "/orders/{id}/cancel");
  const bySlug = endpoint("PUT", "/v2.1/posts/{slug}");
  const rootPath = endpoint("GET", "/");
  const catchAll = endpoint("GET", "/files/{**rest}");
  const search = endpoint("GET", "/api/search");
  const state = build([list, read, cancel, bySlug, rootPath, catchAll, search]);

  assert.deepEqual(op(state, list), {
    endpointId: list.id, kind: "list", resource: "users", primaryKey: "id", responseStatus: "200", confidence: "exact",
  });
  assert.deepEqual(op(state, read), {
    endpointId: read.id, kind: "read", resource: "users", primaryKey: "id", pathParameter: "userId",
    responseStatus: "200", confidence: "exact",
  });
  assert.deepEqual(Object.keys(op(state, read)),
    ["endpointId", "kind", "resource", "primaryKey", "pathParameter", "responseStatus", "confidence"]);
  assert.equal(op(state, cancel).kind, "action");
  assert.equal(op(state, cancel).resource, "orders");
  assert.equal(op(state, cancel).confidence, "inferred");
  assert.equal(op(state, cancel).responseStatus, "201");
  assert.equal(op(state, bySlug).kind, "replace");
  assert.equal(op(state, bySlug).primaryKey, "slug");
  assert.equal(state.resources.posts.primaryKey, "slug");
  assert.equal(op(state, rootPath).resource, "root");
  assert.equal(op(state, catchAll).pathParameter, "rest");
  assert.equal(op(state, search).resource, "search");
  assert.equal(op(state, search).kind, "action");
  assert.deepEqual(Object.keys(state.resources), ["users", "orders", "posts", "root", "files", "search"]);
});

test("operation kinds and success statuses by method and response", () => {
  const withStatus = (status, contents = []) => ({ responses: [{ status, contents }] });
  const cases = [
    ["GET", "/things", undefined, "list", "200"],
    ["GET", "/things/{id}", undefined, "read", "200"],
    ["POST", "/things", undefined, "create", "201"],
    ["POST", "/things/{id}", undefined, "action", "201"],
    ["PUT", "/things", undefined, "action", "200"],
    ["PATCH", "/things/{id}", undefined, "update", "200"],
    ["PATCH", "/things", undefined, "action", "200"],
    ["DELETE", "/things/{id}", undefined, "delete", "204"],
    ["DELETE", "/things", undefined, "action", "204"],
    ["HEAD", "/things", undefined, "head", "200"],
    ["OPTIONS", "/things/{id}", undefined, "options", "200"],
    ["TRACE", "/things", undefined, "action", "200"],
    ["post", "/things", withStatus("2XX"), "create", "201"],
    ["GET", "/things", withStatus("2xx"), "list", "200"],
    ["DELETE", "/things/{id}", withStatus("3XX"), "delete", "300"],
    ["GET", "/things", withStatus("404"), "list", "404"],
    ["GET", "/things", withStatus("default"), "list", "200"],
    ["GET", "/things", { responses: [{ status: "500", contents: [{ schema_id: "x" }] }, { status: "202" }] }, "list", "202"],
  ];
  for (const [method, path, contract, kind, status] of cases) {
    const e = endpoint(method, path, contract);
    const operation = op(build([e]), e);
    assert.equal(operation.kind, kind, `${method} ${path}`);
    assert.equal(operation.responseStatus, status, `${method} ${path} ${JSON.stringify(contract)}`);
  }
});

test("the primary response and its schema", () => {
  const e = endpoint("GET", "/things", { responses: [
    { status: "500", contents: [{ schema_id: "err" }] },
    { status: "200" },
    { status: "201", contents: [{ schema_id: "made" }, { schema_id: "other" }] },
  ] });
  const operation = op(build([e]), e);
  assert.equal(operation.responseStatus, "201");
  assert.equal(operation.responseSchemaId, "made");
});

test("resource names: cleaning, collisions and the overflow resource", () => {
  const hash = core.pad(core.fnv1a("b/items").toString(16), 8);
  const a = endpoint("GET", "/a/items");
  const b = endpoint("GET", "/b/items");
  const b2 = endpoint("GET", "/b/items/{id}");
  const c = endpoint("GET", "/api/Käse Stücke!");
  const long = endpoint("GET", "/" + "x".repeat(200));
  const longToo = endpoint("GET", "/y/" + "x".repeat(200));
  const state = build([a, b, b2, c, long, longToo]);
  assert.equal(op(state, a).resource, "items");
  assert.equal(op(state, b).resource, "items-" + hash);
  assert.equal(op(state, b2).resource, "items-" + hash);
  assert.equal(op(state, c).resource, "k-se-st-cke-");
  assert.equal(op(state, long).resource, "x".repeat(128));
  const suffix = core.pad(core.fnv1a("y/" + "x".repeat(200)).toString(16), 8);
  assert.equal(op(state, longToo).resource, "x".repeat(128 - 9) + "-" + suffix);

  // 199 named keys, then every new key shares the overflow resource.
  const many = Array.from({ length: 199 }, (_, i) => endpoint("GET", "/r" + i));
  const first = endpoint("GET", "/late/one");
  const again = endpoint("GET", "/late/one/{id}");
  const second = endpoint("POST", "/late/two");
  const full = build([...many, first, again, second]);
  assert.equal(Object.keys(full.resources).length, 200);
  assert.equal(op(full, many[198]).resource, "r198");
  assert.equal(op(full, first).resource, "railvane-overflow");
  assert.equal(op(full, first).confidence, "inferred");
  assert.equal(op(full, again).resource, "railvane-overflow");
  assert.equal(op(full, again).confidence, "exact");
  assert.equal(op(full, second).resource, "railvane-overflow");
  assert.equal(op(full, second).confidence, "inferred");
});

const userSchemas = (idKind) => [
  { id: "users", kind: "array", items: "user" },
  { id: "user", kind: "object", properties: [
    { name: "id", schema_id: "uid", required: true },
    { name: "name", schema_id: "name", required: true }] },
  { id: "uid", kind: idKind },
  { id: "name", kind: "string" },
];

test("seed records follow the record schema and the seed", () => {
  const schemas = userSchemas("string").concat([
    { id: "page", kind: "object", properties: [
      { name: "total", schema_id: "count" }, { name: "Results", schema_id: "users" }] },
    { id: "count", kind: "integer" },
  ]);
  const list = endpoint("GET", "/users", { responses: [{ status: "200", contents: [{ schema_id: "page" }] }] });
  const state = build([list], schemas);
  const map = core.schemaMap({ schemas });
  const expected = [0, 1].map((k) => core.exampleValue("user", map, core.seededRandom(42 + k + "users".length)));
  assert.deepEqual(state.resources.users.records, expected);
  assert.notEqual(expected[0].id, expected[1].id);

  // Without a response schema, the first object request body gives the shape.
  const create = endpoint("POST", "/people", { request: { bodies: [{ schema_id: "user", required: true }] } });
  assert.deepEqual(Object.keys(build([create], schemas).resources.people.records[0]), ["id", "name"]);

  // Non-object examples are wrapped; records without a key get numbered texts.
  const tags = endpoint("GET", "/categories", { responses: [{ status: "200", contents: [{ schema_id: "names" }] }] });
  const records = build([tags], [{ id: "names", kind: "array", items: "name" }, { id: "name", kind: "string" }])
    .resources.categories.records;
  assert.deepEqual(records.map((r) => r.id), ["category-001", "category-002"]);
  assert.equal(typeof records[0].value, "string");
  // The seed records' singular: "ies" becomes "y", else a final "s" goes.
  assert.deepEqual(build([endpoint("GET", "/boxes")]).resources.boxes.records, [{ id: "boxe-001" }, { id: "boxe-002" }]);
});

test("seed records with numeric or repeated keys get distinct keys", () => {
  const list = (schemas, path = "/users") =>
    build([endpoint("GET", path, { responses: [{ status: "200", contents: [{ schema_id: "users" }] }] })], schemas)
      .resources[path.slice(1)].records;
  // Deterministic fallbacks give both records the key 2.
  assert.deepEqual(list(userSchemas("integer")).map((r) => r.id), [2, 3]);
  assert.deepEqual(list(userSchemas("number")).map((r) => r.id), [2, 3]);
  const constant = userSchemas("string");
  constant[2] = { id: "uid", kind: "string", const_value: { kind: "string", value: "same" } };
  assert.deepEqual(list(constant).map((r) => r.id), ["same", "user-002"]);
  const empty = userSchemas("string");
  empty[2] = { id: "uid", kind: "string", const_value: { kind: "string", value: "" } };
  assert.deepEqual(list(empty).map((r) => r.id), ["user-001", "user-002"]);
  const odd = userSchemas("boolean");
  assert.deepEqual(list(odd).map((r) => r.id), ["user-001", "user-002"]);
  // A store over such records starts without a duplicate-key error.
  assert.doesNotThrow(() => new core.VirtualBackendStore(build([endpoint("GET", "/users/{id}", {
    responses: [{ status: "200", contents: [{ schema_id: "user" }] }] })], userSchemas("integer"))));
});

test("outside names are plain keys, never prototype members", () => {
  const proto = endpoint("GET", "/__proto__/{id}");
  const ctor = endpoint("GET", "/constructor");
  const schemas = [
    { id: "rec", kind: "object", properties: [
      { name: "__proto__", schema_id: "s", required: true }, { name: "toString", schema_id: "s", required: true }] },
    { id: "s", kind: "string" },
  ];
  const weird = endpoint("GET", "/things/{__proto__}", { responses: [{ status: "200", contents: [{ schema_id: "rec" }] }] });
  const state = build([proto, ctor, weird], schemas);
  assert.deepEqual(Object.keys(state.resources), ["__proto__", "constructor", "things"]);
  assert.equal(Object.getPrototypeOf(state.resources), Object.prototype);
  assert.equal(state.resources.__proto__.records.length, 2);
  assert.equal(state.resources.things.primaryKey, "__proto__");
  const records = state.resources.things.records;
  assert.deepEqual(Object.keys(records[0]), ["__proto__", "toString"]);
  assert.notEqual(records[0].__proto__, records[1].__proto__);

  const store = new core.VirtualBackendStore(state);
  assert.equal(store.resource("__proto__").primaryKey, "id");
  assert.equal(store.resource("toString"), undefined);
  assert.equal(store.resource("hasOwnProperty"), undefined);
  assert.equal(store.operation("__proto__"), undefined);
  assert.throws(() => store.commitResource("valueOf", [], "x"), { message: "Unknown virtual resource: valueOf" });
  store.commitResource("__proto__", [{ id: "a" }], proto.id);
  assert.deepEqual(store.resource("__proto__").records, [{ id: "a" }]);
  // Round trip through the editable JSON text keeps the odd names.
  const text = JSON.stringify(store.editableSnapshot());
  store.replaceEditableSnapshot(core.parseBackendJson(text));
  assert.equal(JSON.stringify(store.editableSnapshot()), text);
});

test("store: snapshots, commits, events, reset and the import round trip", () => {
  const list = endpoint("GET", "/users");
  const read = endpoint("GET", "/users/{id}");
  const state = build([list, read]);
  const store = new core.VirtualBackendStore(state);
  const events = [];
  const stop = store.subscribe((event) => events.push(event));

  assert.deepEqual(store.snapshot(), state);
  assert.deepEqual(store.editableSnapshot(), { resources: state.resources });
  assert.deepEqual(store.operations(), state.operations);
  assert.deepEqual(store.operation(read.id), state.operations[read.id]);
  // Nothing handed out or taken in is shared with the store.
  store.resource("users").records.push({ id: "x" });
  state.resources.users.records.length = 0;
  assert.equal(store.resource("users").records.length, 2);
  const records = [{ id: "u1" }];
  assert.deepEqual(store.commitResource("users", records, list.id), { endpointId: list.id, resource: "users" });
  records[0].id = "changed";
  assert.deepEqual(store.resource("users").records, [{ id: "u1" }]);

  const exported = JSON.stringify(store.editableSnapshot(), null, 2);
  store.reset();
  assert.equal(store.resource("users").records.length, 2);
  store.replaceEditableSnapshot(core.parseBackendJson(exported));
  assert.equal(JSON.stringify(store.editableSnapshot(), null, 2), exported);
  assert.deepEqual(store.operations(), build([list, read]).operations, "operations never change");
  assert.deepEqual(events, [
    { endpointId: list.id, resource: "users" },
    { endpointId: "virtual-backend:reset", resource: "*" },
    { endpointId: "virtual-backend:apply", resource: "*" },
  ]);
  stop();
  store.reset();
  assert.equal(events.length, 3);

  // A failed commit or import leaves the records as they were.
  const before = JSON.stringify(store.editableSnapshot());
  assert.throws(() => store.commitResource("users", [{ id: "a" }, { id: "a" }], list.id),
    { message: "Resource users contains duplicate id a" });
  assert.throws(() => store.replaceEditableSnapshot({ resources: { users: { primaryKey: "id", records: Array(2001).fill({ id: 1 }) } } }),
    { message: "Resource users exceeds the 2000-record budget" });
  assert.equal(JSON.stringify(store.editableSnapshot()), before);
});

test("the store's text follows every change, small and indented or large and compact", () => {
  const text = (store) => core.storeText(store.editableSnapshot());
  const record = (i) => ({ id: "r" + i, note: "n".repeat(300), tags: ["a", "b"] });
  for (const count of [2, 1000]) {
    const resources = {
      users: { primaryKey: "id", records: Array.from({ length: count }, (_, i) => record(i)) },
    };
    Object.defineProperty(resources, "__proto__", { value: { primaryKey: "id", records: [{ id: 1 }] }, enumerable: true });
    resources["7"] = { primaryKey: "key", records: [{ key: "k" }] };
    const store = new core.VirtualBackendStore({ resources, operations: {} });
    assert.equal(store.editableText().includes("\n"), count === 2, count + " records");
    const steps = [
      () => {},
      () => store.commitResource("users", [record(-1)], "x"),
      () => store.commitResource("__proto__", [{ id: 2 }], "x"),
      () => store.reset(),
      () => store.replaceEditableSnapshot({ resources: { only: { primaryKey: "id", records: [{ id: "o" }] } } }),
      () => store.replaceEditableSnapshot({ resources: {} }),
    ];
    for (const [at, step] of steps.entries()) {
      step();
      assert.equal(store.editableText(), text(store), count + " records, step " + at);
      assert.equal(store.editableText(), store.editableText(), "an unchanged store keeps its text");
    }
  }
});

test("a failing listener does not stop the others", () => {
  const store = new core.VirtualBackendStore(build([endpoint("GET", "/users")]));
  const seen = [];
  const deferred = [];
  store.subscribe(() => { throw new Error("first listener"); });
  store.subscribe((event) => seen.push(event.resource));
  const realSetTimeout = globalThis.setTimeout;
  globalThis.setTimeout = (fn, delay) => deferred.push([fn, delay]);
  try {
    store.reset();
  } finally {
    globalThis.setTimeout = realSetTimeout;
  }
  assert.deepEqual(seen, ["*"]);
  assert.equal(deferred.length, 1);
  assert.equal(deferred[0][1], 0);
  assert.throws(deferred[0][0], { message: "first listener" });
});

test("each import error", () => {
  const resource = (extra) => ({ primaryKey: "id", records: [], ...extra });
  const wrap = (resources) => JSON.stringify({ resources });
  const manyResources = Object.fromEntries(Array.from({ length: 201 }, (_, i) => ["r" + i, resource()]));
  const manyValues = Array.from({ length: 2000 }, (_, i) => ({ id: i, list: Array(60).fill(0) }));
  const cases = [
    [" ".repeat(8000001), "Virtual backend JSON is limited to 2 MB written compactly"],
    [wrap({ users: resource({ records: [{ id: 1, text: "x".repeat(2000000) }] }) }),
      "Virtual backend JSON is limited to 2 MB written compactly"],
    ['{"resources": ', null],
    ["[]", "Virtual backend JSON must be an object"],
    ['{"resources": {}, "extra": 1}', "Virtual backend contains unsupported property extra"],
    ["{}", "Virtual backend JSON must contain a resources object"],
    ['{"resources": []}', "Virtual backend JSON must contain a resources object"],
    [wrap(manyResources), "Virtual backend exceeds the 200-resource budget"],
    [wrap({ " ": resource() }), "Resource names must contain between 1 and 128 characters"],
    [wrap({ ["n".repeat(129)]: resource() }), "Resource names must contain between 1 and 128 characters"],
    [wrap({ users: [] }), "Resource users must be an object"],
    [wrap({ users: resource({ owner: "me" }) }), "Resource users contains unsupported property owner"],
    [wrap({ users: resource({ primaryKey: 7 }) }), "Resource users must declare a primaryKey between 1 and 128 characters"],
    [wrap({ users: resource({ primaryKey: "  " }) }), "Resource users must declare a primaryKey between 1 and 128 characters"],
    [wrap({ users: resource({ primaryKey: "k".repeat(129) }) }), "Resource users must declare a primaryKey between 1 and 128 characters"],
    [wrap({ users: { primaryKey: "id" } }), "Resource users must contain a records array"],
    [wrap({ users: resource({ records: {} }) }), "Resource users must contain a records array"],
    [wrap({ users: resource({ records: Array.from({ length: 2001 }, (_, i) => ({ id: i })) }) }),
      "Resource users exceeds the 2000-record budget"],
    [wrap({ users: resource({ records: [{ id: 1 }, { id: 2, deep: JSON.parse("[".repeat(21) + "]".repeat(21)) }] }) }),
      "Resource users record 1 is not bounded JSON"],
    [wrap({ users: resource({ records: [{ id: 1, list: Array(2000).fill(Array(60).fill(0)) }] }) }),
      "Resource users record 0 is not bounded JSON"],
    [wrap({ users: resource({ records: [{ id: 1 }, 5] }) }), "Resource users record 1 must be a JSON object"],
    [wrap({ users: resource({ records: [[]] }) }), "Resource users record 0 must be a JSON object"],
    [wrap({ users: resource({ records: [{ name: "x" }] }) }), "Resource users record 0 must contain a string or number id"],
    [wrap({ users: resource({ records: [{ id: "" }] }) }), "Resource users record 0 must contain a string or number id"],
    [wrap({ users: resource({ records: [{ id: true }] }) }), "Resource users record 0 must contain a string or number id"],
    [wrap({ users: resource({ records: [{ id: 2 }, { id: "2" }] }) }), "Resource users contains duplicate id 2"],
  ];
  for (const [text, message] of cases) {
    if (message === null) assert.throws(() => core.parseBackendJson(text), SyntaxError);
    else assert.throws(() => core.parseBackendJson(text), { message }, message);
  }
  // Exactly at the budgets passes.
  const fine = {
    users: resource({ records: Array.from({ length: 2000 }, (_, i) => ({ id: "u" + i })) }),
    ...Object.fromEntries(Array.from({ length: 199 }, (_, i) => ["r" + i, resource()])),
  };
  assert.equal(Object.keys(core.parseBackendJson(wrap(fine)).resources).length, 200);
  // The node bound is per record: many records of modest size pass together.
  assert.equal(core.parseBackendJson(wrap({ users: resource({ records: manyValues }) })).resources.users.records.length, 2000);
  // Objects whose prototype is not the standard one are not records.
  assert.throws(() => core.validateSnapshot({ resources: { users: resource({ records: [Object.create({ id: 1 })] }) } }),
    { message: "Resource users record 0 is not bounded JSON" });
});

// A map of `count` resources whose records are objects of about `width` x 5
// nodes, read and written through /r{i} and /r{i}/{id}.
const wideMap = (count, width, extraEndpoints = []) => {
  const schemas = [{ id: "leaf", kind: "string" }];
  const inner = { id: "inner", kind: "object", properties: [] };
  for (let i = 0; i < 4; i++) inner.properties.push({ name: "f" + i, schema_id: "leaf" });
  const record = { id: "record", kind: "object", properties: [{ name: "id", schema_id: "leaf", required: true }] };
  for (let i = 0; i < width; i++) record.properties.push({ name: "p" + i, schema_id: "inner" });
  schemas.push(inner, record);
  const endpoints = [];
  for (let r = 0; r < count; r++) {
    endpoints.push({ id: "list-" + r, method: "GET", path: "/r" + r, contract: {
      request: { bodies: [{ schema_id: "record", media_type: "application/json" }] } } });
    endpoints.push({ id: "read-" + r, method: "GET", path: "/r" + r + "/{id}", contract: {
      request: { parameters: [{ name: "id", location: "path", schema_id: "leaf", required: true }] } } });
  }
  return { endpoints: endpoints.concat(extraEndpoints), schemas };
};

test("seeding bounds each record on its own and isolates a resource it cannot seed", () => {
  const longKey = "k".repeat(200);
  const cases = [
    // [what, map, resources seeded, unavailable resources]
    ["120 resources of ~500-node records", wideMap(120, 100), 120, []],
    ["a huge record schema is trimmed, not refused", wideMap(3, 100000 / 5), 3, []],
    ["a key the store cannot hold leaves that resource out", wideMap(2, 10, [
      { id: "bad", method: "GET", path: "/bad/{" + longKey + "}" }]), 2, ["bad"]],
  ];
  for (const [what, map, seeded, unavailable] of cases) {
    const state = core.buildVirtualBackend(map, 42);
    assert.equal(Object.keys(state.resources).length, seeded, what);
    assert.deepEqual(Object.keys(state.unavailable || {}), unavailable, what);
    const store = new core.VirtualBackendStore(state);
    const engine = new core.VirtualBackendEngine(map, store);
    assert.equal(engine.execute("read-0", engine.defaultRequest("read-0")).status, "200", what);
    for (const name of unavailable) {
      const result = engine.execute(name, engine.defaultRequest(name));
      assert.equal(result.status, "500", what);
      assert.match(result.body.error, new RegExp("^Virtual resource " + name + " is unavailable: .*primaryKey"), what);
      assert.match(engine.unavailable(name), /is unavailable/, what);
    }
    assert.equal(engine.unavailable("read-0"), undefined, what);
  }
  // Each record is bounded alone, so a store of many large records is valid.
  const big = core.buildVirtualBackend(wideMap(120, 100), 42);
  assert.doesNotThrow(() => core.validateSnapshot({ resources: big.resources }));
});

test("what the editor and the export write, Apply and Import read back", () => {
  // Records of about `size` bytes of compact JSON in all.
  const storeOf = (size, depth) => {
    const nested = (d) => (d === 0 ? "v" : { a: nested(d - 1), b: [1, 2, { c: d }] });
    const record = (i) => ({ id: "r" + i, body: nested(depth), text: "t".repeat(200) });
    const count = Math.floor(size / JSON.stringify(record(0)).length);
    const resources = {};
    for (let at = 0; at < count; at += 1000) {
      resources["things" + at] = { primaryKey: "id",
        records: Array.from({ length: Math.min(1000, count - at) }, (_, i) => record(at + i)) };
    }
    return { resources };
  };
  const cases = [
    ["small, indented", 2000, 1, (text) => text.includes("\n  ")],
    ["1 MB, deep: compact", 1000000, 12, (text) => !text.includes("\n")],
    ["1.3 MB: compact", 1300000, 3, (text) => !text.includes("\n")],
    ["1.95 MB: compact", 1950000, 3, (text) => !text.includes("\n")],
  ];
  for (const [what, size, depth, shape] of cases) {
    const snapshot = storeOf(size, depth);
    const text = core.storeText(snapshot);
    assert.ok(shape(text), what);
    assert.deepEqual(core.parseBackendJson(text), snapshot, what);
    // The same store indented by another editor is read as well.
    if (depth <= 3) assert.deepEqual(core.parseBackendJson(JSON.stringify(snapshot, null, 2)), snapshot, what);
  }
});
