// The window templates render from a window's state and the map alone, so
// their markup and escaping are checked here without a browser.
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadCore } = require("./load_core.js");

const core = loadCore();
const t = core.templates;

const schemas = new Map([
  ["s-order", { id: "s-order", name: "Order", kind: "object", properties: [
    { name: "note", schema_id: "s-text", required: true },
    { name: "count", schema_id: "s-int" },
    { name: "address", schema_id: "s-address" },
  ] }],
  ["s-address", { id: "s-address", kind: "object", properties: [{ name: "city", schema_id: "s-text" }] }],
  ["s-text", { id: "s-text", kind: "string" }],
  ["s-int", { id: "s-int", kind: "integer" }],
]);
const hostile = "<img src=x onerror='1'>&\"";
const endpoint = (extra) => Object.assign({ id: "e1", method: "POST", path: "/orders/" + hostile, contract: {
  request: { parameters: [{ name: hostile, location: "query", schema_id: "s-text" }],
    bodies: [{ schema_id: "s-order", media_type: "application/json" }] },
  responses: [{ status: "201", contents: [{ schema_id: "s-order", media_type: "application/json" }] }],
} }, extra);
const view = (e) => ({ endpoints: new Map([[e.id, e]]), schemas, activeId: null, operationOf: () => undefined });
const win = (extra) => Object.assign({ id: "endpoint:e1", kind: "endpoint", endpointId: "e1", x: 1, y: 2, width: 300,
  height: 400, zIndex: 11, request: { parameters: { query: { [hostile]: hostile } }, body: { note: hostile } },
  bodyText: "{}", requestView: "schema", responseView: "schema" }, extra);

test("escapeHtml leaves no markup and no quote that ends an attribute", () => {
  assert.equal(core.escapeHtml(hostile), "&lt;img src=x onerror=&#39;1&#39;&gt;&amp;&quot;");
  assert.equal(core.escapeHtml(12), "12");
});

test("an endpoint window keeps every map and user text as text", () => {
  const html = t.endpointWindow(win(), view(endpoint()));
  assert.doesNotMatch(html, /<img/);
  assert.doesNotMatch(html, /onerror='/);
  assert.match(html, /data-path="\/orders\/&lt;img src=x onerror=&#39;1&#39;&gt;&amp;&quot;"/);
  assert.match(html, /data-request-name="&lt;img/);
  assert.match(html, /data-body-field-path="\/note"[^>]*value="&lt;img/);
});

test("request and response sections by the endpoint's contract", () => {
  const cases = [
    // [what, endpoint, window, expected, unexpected]
    ["a body offers the schema/JSON switch", endpoint(), win(), [/request-view-switch/, /body-schema-card/], [/No request body/]],
    ["a read without a body, no switch", endpoint({ method: "GET", contract: {} }), win(), [/No request body/],
      [/request-view-switch/, /data-request-body/]],
    ["a write without a known body schema offers a free JSON body", endpoint({ contract: {} }), win({ bodyText: "{}" }),
      [/<textarea data-request-body[^>]*>\{\}<\/textarea>/, /any JSON object/], [/No request body/, /request-view-switch/]],
    ["the response view switch is there before the first run", endpoint(), win(),
      [/response-view-switch/], [/response-status/]],
    ["the JSON view shows the body text", endpoint(), win({ requestView: "json", bodyText: "{\"a\":1}" }),
      [/<textarea data-request-body[^>]*>\{&quot;a&quot;:1\}<\/textarea>/], [/class="body-schema-fields"/]],
    ["a request error is an alert", endpoint(), win({ requestError: "bad <json>" }),
      [/role="alert"><p>bad &lt;json&gt;<\/p>/], []],
    ["nested objects become nested groups with pointers", endpoint(), win(),
      [/<fieldset class="nested-schema-group"><legend><strong>address/, /data-body-field-path="\/address\/city"/], []],
  ];
  for (const [what, e, w, expected, unexpected] of cases) {
    const html = t.endpointWindow(w, view(e));
    for (const pattern of expected) assert.match(html, pattern, what);
    for (const pattern of unexpected) assert.doesNotMatch(html, pattern, what);
  }
});

test("the workspace lays windows out bottom to top and docks two or more", () => {
  const e = endpoint();
  const backend = { id: "virtual-backend", kind: "backend", x: 0, y: 0, width: 300, height: 400, zIndex: 12,
    jsonText: "{}", dirty: false };
  const one = t.workspaceHtml([win()], view(e));
  assert.doesNotMatch(one, /workspace-mobile-dock/);
  const two = t.workspaceHtml([win(), backend], Object.assign(view(e), { activeId: "virtual-backend" }));
  assert.match(two, /^<nav class="workspace-mobile-dock"/);
  assert.ok(two.indexOf("data-window-id=\"endpoint:e1\"") < two.indexOf("data-window-id=\"virtual-backend\""));
  assert.match(two, /backend-workspace-window active/);
});

test("a parameter's text is read by its schema", () => {
  const kinds = new Map([
    ["str", { kind: "string" }], ["int", { kind: "integer" }], ["num", { kind: "number" }],
    ["bool", { kind: "boolean" }], ["list", { kind: "array" }], ["obj", { kind: "object" }],
    ["color", { kind: "union", enum_values: [{ kind: "string", value: "1" }] }],
    ["mixed", { kind: "union", enum_values: [{ kind: "integer", value: "1" }] }],
  ]);
  const cases = [
    ["str", "123", "123"], ["str", "true", "true"], ["str", "[1]", "[1]"], ["str", " a ", " a "],
    ["color", "1", "1"], ["mixed", "1", 1],
    ["int", "123", 123], ["int", "12x", "12x"], ["num", " 1.5 ", 1.5], ["bool", "false", false],
    ["list", "[1,2]", [1, 2]], ["obj", "{\"a\":1}", { a: 1 }], ["obj", "{a", "{a"],
    ["unknown-schema", "123", 123], ["unknown-schema", "abc", "abc"],
  ];
  for (const [schema, raw, expected] of cases) {
    assert.deepEqual(core.readParameter(kinds, schema, raw), expected, schema + " " + raw);
  }
});

test("the response card and the verdict follow the declared responses", () => {
  const responses = (statuses) => statuses.map((status) => ({ status, contents: [{ schema_id: "s-order", media_type: "application/json" }] }));
  const result = (status) => ({ status, body: { note: "n" }, requestErrors: [], responseErrors: [] });
  const cases = [
    // [declared statuses, result status, card heading, verdict]
    [["2XX"], "201", /Response · 2XX/, /window-validation-ok/],
    [["201", "2XX"], "201", /Response · 201 /, /window-validation-ok/],
    [["default"], "200", /Response · default/, /window-validation-ok/],
    [["201"], "422", /No response schema declared for 422/, /simulator&#39;s own/],
    [[], "422", /No response schema declared for 422/, /simulator&#39;s own/],
    [[], "200", /No response schema declared for 200/, /window-validation-ok/],
  ];
  for (const [statuses, status, heading, verdict] of cases) {
    const e = endpoint({ contract: { responses: responses(statuses) } });
    const html = t.endpointWindow(win({ response: result(status) }), view(e));
    const what = statuses.join(",") + " -> " + status;
    assert.match(html, heading, what);
    assert.match(html, verdict, what);
    if (verdict.source !== "window-validation-ok") assert.doesNotMatch(html, /window-validation-ok/, what);
  }
});

test("a window names the fields whose pattern the simulator skips", () => {
  const local = new Map(schemas);
  local.set("s-code", { id: "s-code", kind: "string", constraints: { pattern: "^(a|b)+$" } });
  const e = endpoint({ contract: { request: { parameters: [{ name: "code", location: "query", schema_id: "s-code" }] } } });
  const html = t.endpointWindow(win(), { endpoints: new Map([[e.id, e]]), schemas: local, activeId: null, operationOf: () => undefined });
  assert.match(html, /Not checked by the simulator: the pattern of query\.code</);
  assert.doesNotMatch(t.endpointWindow(win(), view(endpoint())), /Not checked/);
});
