const test = require("node:test");
const assert = require("node:assert/strict");
const { loadCore, scripted } = require("./load_core.js");

const core = loadCore();
const schemas = (...list) => core.schemaMap({ schemas: list });

// mulberry32 and FNV-1a in BigInt arithmetic, independent of 32-bit tricks.
const M = 2n ** 32n;
function referenceRandom(seed) {
  let state = BigInt.asUintN(32, BigInt(seed)) || 1n;
  const mul = (a, b) => (a * b) % M;
  return () => {
    state = (state + 0x6d2b79f5n) % M;
    let z = state;
    z = mul(z ^ (z >> 15n), z | 1n);
    z = z ^ ((z + mul(z ^ (z >> 7n), z | 61n)) % M);
    return Number(z ^ (z >> 14n)) / 4294967296;
  };
}
function referenceFnv(text) {
  let hash = 2166136261n;
  for (const ch of text) hash = ((hash ^ BigInt(ch.codePointAt(0))) * 16777619n) % M;
  return Number(hash);
}

test("the generator stream for seeds 0, 1 and 42", () => {
  for (const seed of [0, 1, 42]) {
    const random = core.seededRandom(seed);
    const reference = referenceRandom(seed);
    for (let i = 0; i < 1000; i++) assert.equal(random(), reference(), `seed ${seed} draw ${i}`);
  }
  const r42 = core.seededRandom(42);
  assert.deepEqual([r42(), r42(), r42()], [0.6011037519201636, 0.44829055899754167, 0.8524657934904099]);
  // A zero seed starts from state 1.
  const zero = core.seededRandom(0);
  const one = core.seededRandom(1);
  for (let i = 0; i < 10; i++) assert.equal(zero(), one());
});

test("fieldSeed hashes the JSON of endpoint id and field code point by code point", () => {
  assert.equal(core.fieldSeed("ep-1", "body"), referenceFnv('{"endpointId":"ep-1","field":"body"}'));
  // One XOR per code point, not per UTF-16 unit or byte.
  assert.equal(core.fieldSeed("ep-\u{1F600}", "q\"x"),
    referenceFnv('{"endpointId":"ep-\u{1F600}","field":"q\\"x"}'));
  assert.equal(core.fieldSeed("ep-1", "body"), core.fieldSeed("ep-1", "body"));
  assert.notEqual(core.fieldSeed("ep-1", "body"), core.fieldSeed("ep-1", "query"));
  const s = schemas({ id: "s", kind: "string" });
  assert.notEqual(core.exampleValue("s", s, core.seededRandom(core.fieldSeed("ep-1", "a"))),
    core.exampleValue("s", s, core.seededRandom(core.fieldSeed("ep-1", "b"))));
});

test("strings of each format", () => {
  const uuidBytes = Array.from({ length: 16 }, (_, i) => (i * 17 + 0.5) / 256);
  const cases = [
    [{}, [0.1234], "sample-1234"],
    [{ format: "email" }, [0.0042], "user-0042@example.com"],
    [{ format: "uri" }, [0.5], "https://example.com/resource-5000"],
    [{ format: "url" }, [0.99999], "https://example.com/resource-9999"],
    [{ format: "date" }, [0.1], "2026-01-15"],
    [{ format: "date-time" }, [0.1], "2026-01-15T10:30:00Z"],
    [{ format: "ipv4" }, [0.1], "192.0.2.10"],
    [{ format: "uuid" }, [0.1, ...uuidBytes], "00112233-4455-4677-8899-aabbccddeeff"],
    [{ format: "hostname" }, [0.1234], "sample-1234"],
    [{ constraints: { min_length: 14 } }, [0.1234], "sample-1234xxx"],
    [{ constraints: { max_length: 3 } }, [0.1234], "sam"],
    [{ constraints: { min_length: 2, max_length: 9 } }, [0.1234], "sample-12"],
    [{ constraints: { min_length: 600 } }, [0.1234], "sample-1234" + "x".repeat(589)],
  ];
  for (const [extra, draws, expected] of cases) {
    const random = scripted(...draws);
    const value = core.exampleValue("s", schemas({ id: "s", kind: "string", ...extra }), random);
    assert.equal(value, expected, JSON.stringify(extra));
    assert.equal(random.used, draws.length, JSON.stringify(extra));
    if (extra.format && extra.format !== "hostname") {
      assert.ok(core.checkFormat(extra.format, value), value);
    }
  }
  // Generated UUIDs follow the version-4 layout whatever the draws.
  const random = core.seededRandom(7);
  for (let i = 0; i < 50; i++) {
    const uuid = core.exampleValue("u", schemas({ id: "u", kind: "string", format: "uuid" }), random);
    assert.match(uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  }
});

test("numbers with and without limits", () => {
  const cases = [
    ["integer", undefined, undefined, 2],
    ["number", undefined, undefined, 2],
    ["integer", "10", undefined, 11],
    ["integer", "5", "5", 5],
    ["integer", "0.5", undefined, 2],
    ["integer", "-3", "-2.5", -2],
    ["number", "3", "3.2", 3.2],
    ["number", "-7", undefined, -6.5],
    ["integer", "abc", undefined, 2],
    ["integer", "4", "oops", 5],
    ["number", "1e400", undefined, 1.5],
    ["number", undefined, "0", 0],
  ];
  for (const [kind, minimum, maximum, expected] of cases) {
    const constraints = {};
    if (minimum !== undefined) constraints.minimum = minimum;
    if (maximum !== undefined) constraints.maximum = maximum;
    const value = core.exampleValue("n", schemas({ id: "n", kind, constraints }), scripted());
    assert.equal(value, expected, `${kind} ${minimum} ${maximum}`);
  }
  assert.equal(core.exampleValue("b", schemas({ id: "b", kind: "boolean" }), scripted(0.5)), true);
  assert.equal(core.exampleValue("b", schemas({ id: "b", kind: "boolean" }), scripted(0.49)), false);
  assert.equal(core.exampleValue("z", schemas({ id: "z", kind: "null" }), scripted()), null);
  assert.equal(core.exampleValue("missing", schemas(), scripted()), null);
});

test("arrays follow min_items and max_items", () => {
  const cases = [
    [{}, 2],
    [{ min_items: 5 }, 5],
    [{ min_items: 30 }, 30],
    [{ max_items: 1 }, 1],
    [{ max_items: 0 }, 0],
    [{ min_items: 1, max_items: 10 }, 2],
  ];
  for (const [constraints, count] of cases) {
    const list = schemas({ id: "a", kind: "array", items: "i", constraints }, { id: "i", kind: "integer" });
    assert.deepEqual(core.exampleValue("a", list, scripted()), Array(count).fill(2), JSON.stringify(constraints));
  }
  assert.deepEqual(core.exampleValue("a", schemas({ id: "a", kind: "array" }), scripted()), [null, null]);
});

test("objects, unions, intersections, enums and consts", () => {
  const map = schemas(
    { id: "user", kind: "object", properties: [
      { name: "name", schema_id: "str", required: true },
      { name: "age", schema_id: "int", required: false },
      { name: "__proto__", schema_id: "int", required: false },
    ] },
    { id: "str", kind: "string" },
    { id: "int", kind: "integer" },
    { id: "choice", kind: "union", variants: ["str", "int"] },
    { id: "none", kind: "union" },
    { id: "both", kind: "intersection", variants: ["user", "extra"] },
    { id: "extra", kind: "object", properties: [
      { name: "age", schema_id: "flag", required: true },
      { name: "tag", schema_id: "str", required: true },
    ] },
    { id: "flag", kind: "boolean" },
    { id: "color", kind: "string", enum_values: [
      { kind: "string", value: "red" }, { kind: "string", value: "green" }, { kind: "string", value: "blue" }] },
    { id: "count", kind: "integer", enum_values: [{ kind: "integer", value: "7" }, { kind: "null", value: "" }] },
    { id: "fixed", kind: "boolean", const_value: { kind: "boolean", value: "true" } },
  );
  const user = core.exampleValue("user", map, scripted(0.1234));
  assert.deepEqual(Object.keys(user), ["name", "age", "__proto__"]);
  assert.equal(user.name, "sample-1234");
  assert.equal(user.age, 2);
  assert.equal(Object.getPrototypeOf(user), Object.prototype);
  assert.equal(Object.getOwnPropertyDescriptor(user, "__proto__").value, 2);

  assert.equal(core.exampleValue("choice", map, scripted(0.7)), 2);
  assert.equal(core.exampleValue("choice", map, scripted(0.2, 0.0042)), "sample-0042");
  const random = scripted(0.3);
  assert.equal(core.exampleValue("none", map, random), null);
  assert.equal(random.used, 1, "an empty union still draws");

  const merged = core.exampleValue("both", map, scripted(0.1234, 0.9, 0.0001));
  assert.deepEqual(merged, { name: "sample-1234", age: true, ["__proto__"]: 2, tag: "sample-0001" });
  assert.equal(Object.getPrototypeOf(merged), Object.prototype);

  assert.equal(core.exampleValue("color", map, scripted(0.6)), "green");
  assert.equal(core.exampleValue("count", map, scripted(0.1)), 7);
  assert.equal(core.exampleValue("count", map, scripted(0.9)), null);
  assert.equal(core.exampleValue("fixed", map, scripted()), true);
});

test("generation stops at cycles, depth 7 and the work budget", () => {
  const self = schemas({ id: "node", kind: "object", properties: [{ name: "next", schema_id: "node" }] });
  assert.deepEqual(core.exampleValue("node", self, scripted()), { next: {} });

  // A chain of distinct object schemas is cut at depth 7.
  const chain = [];
  for (let i = 0; i < 12; i++) {
    chain.push({ id: "n" + i, kind: "object", properties: [{ name: "next", schema_id: "n" + (i + 1) }] });
  }
  chain.push({ id: "n12", kind: "string" });
  let value = core.exampleValue("n0", core.schemaMap({ schemas: chain }), scripted());
  let depth = 0;
  while (value.next !== undefined) {
    value = value.next;
    depth++;
  }
  assert.equal(depth, 7);
  assert.deepEqual(value, {});

  const wide = schemas({ id: "o", kind: "object", properties: [
    { name: "a", schema_id: "i" }, { name: "b", schema_id: "i" }, { name: "c", schema_id: "i" }] },
  { id: "i", kind: "integer", const_value: { kind: "integer", value: "9" } });
  assert.deepEqual(core.exampleValue("o", wide, scripted(), 0, new Set(), { remaining: 3 }), { a: 9, b: 9, c: 9 });
  assert.deepEqual(core.exampleValue("o", wide, scripted(), 0, new Set(), { remaining: 0 }), {});
  // Object properties beyond the first 100 are left out.
  const many = Array.from({ length: 120 }, (_, i) => ({ name: "p" + i, schema_id: "i" }));
  const big = core.exampleValue("o", schemas({ id: "o", kind: "object", properties: many },
    { id: "i", kind: "integer" }), scripted());
  assert.equal(Object.keys(big).length, 100);
});

test("every validation message", () => {
  const map = schemas(
    { id: "obj", kind: "object", properties: [
      { name: "id", schema_id: "int", required: true },
      { name: "name", schema_id: "str", required: false }] },
    { id: "int", kind: "integer", constraints: { minimum: "1", maximum: "10" } },
    { id: "num", kind: "number", constraints: { minimum: "0.5" } },
    { id: "str", kind: "string", constraints: { min_length: 2, max_length: 4 } },
    { id: "pat", kind: "string", constraints: { pattern: "^[a-z]{3}$" } },
    { id: "unsafe", kind: "string", constraints: { pattern: "^(a|b)$" } },
    { id: "broken", kind: "string", constraints: { pattern: "[z-a]" } },
    { id: "mail", kind: "string", format: "email" },
    { id: "list", kind: "array", items: "int", constraints: { min_items: 1, max_items: 2 } },
    { id: "any", kind: "array" },
    { id: "bool", kind: "boolean" },
    { id: "nil", kind: "null" },
    { id: "opt", kind: "string", nullable: true },
    { id: "color", kind: "string", enum_values: [{ kind: "string", value: "red" }] },
    { id: "fixed", kind: "integer", const_value: { kind: "integer", value: "3" } },
    { id: "either", kind: "union", variants: ["int", "bool"] },
    { id: "wide", kind: "union", variants: Array(21).fill("bool") },
    { id: "all", kind: "intersection", variants: ["obj", "named"] },
    { id: "named", kind: "object", properties: [{ name: "name", schema_id: "str", required: true }] },
    { id: "self", kind: "array", items: "self" },
    { id: "free", kind: "unknown" },
  );
  const cases = [
    ["nope", 1, ["$ references an unresolved schema"]],
    ["obj", "abc", ["$ must be an object"]],
    ["obj", [], ["$ must be an object"]],
    ["obj", {}, ["$.id is required"]],
    ["obj", { id: 0, name: "x" }, ["$.id is below minimum", "$.name is shorter than minLength"]],
    ["obj", { id: 5, extra: true }, []],
    ["int", 1.5, ["$ must be an integer"]],
    ["int", "3", ["$ must be an integer"]],
    ["int", 11, ["$ is above maximum"]],
    ["num", Infinity, ["$ must be a number"]],
    ["num", 0.25, ["$ is below minimum"]],
    ["str", 5, ["$ must be a string"]],
    ["str", "abcde", ["$ is longer than maxLength"]],
    ["pat", "abc", []],
    ["pat", "abcd", ["$ does not match the declared pattern"]],
    // Patterns the simulator cannot run are not checked (the window says so).
    ["unsafe", "a", []],
    ["broken", "a", []],
    ["mail", "not-mail", ["$ must match the email format"]],
    ["list", {}, ["$ must be an array"]],
    ["list", [], ["$ has too few items"]],
    ["list", [1, 2, 30], ["$ has too many items", "$[2] is above maximum"]],
    ["any", Array(2001).fill(0), ["$ exceeds the 2000-item simulator validation budget"]],
    ["bool", 0, ["$ must be a boolean"]],
    ["nil", 0, ["$ must be null"]],
    ["opt", null, []],
    ["opt", 3, ["$ must be a string"]],
    ["color", "blue", ["$ is not one of the declared enum values"]],
    ["fixed", 4, ["$ does not match the declared constant"]],
    ["fixed", 3.5, ["$ must be an integer"]],
    ["either", true, []],
    ["either", "x", ["$ does not match any schema variant"]],
    ["wide", true, ["$ exceeds the schema-variant simulator budget"]],
    ["all", { id: 2 }, ["$.name is required"]],
    ["free", { anything: [1] }, []],
  ];
  for (const [id, value, expected] of cases) {
    assert.deepEqual(core.validateValue(id, value, map), expected, `${id} ${JSON.stringify(value)}`);
  }
  assert.deepEqual(core.validateValue("obj", { id: 0 }, map, "body"), ["body.id is below minimum"]);
  let deep = 1;
  for (let i = 0; i < 11; i++) deep = [deep];
  assert.deepEqual(core.validateValue("self", deep, map), ["$" + "[0]".repeat(10) + " exceeds the simulator validation depth"]);
  assert.deepEqual(core.validateValue("obj", { id: 1 }, map, "$", 0, { remaining: 1 }),
    ["$.id exceeds the simulator work budget"]);
  const wide = Array.from({ length: 101 }, (_, i) => ({ name: "p" + i, schema_id: "int" }));
  assert.deepEqual(core.validateValue("o", {}, schemas({ id: "o", kind: "object", properties: wide }, { id: "int", kind: "integer" })),
    ["$ exceeds the 100-property simulator budget"]);
});

test("the safe pattern subset", () => {
  const cases = [
    ["^[a-z]{3}$", true],
    ["^[a-z]+$", false],
    ["^[a-z]{2,3}$", false],
    ["^[a-z+*?()|]$", true],
    ["^\\d{4}-\\d{2}$", true],
    ["a\\+b", true],
    ["(a)", false],
    ["a|b", false],
    ["a*", false],
    ["a?", false],
    ["(a)\\1", false],
    ["a\\0", true],
    ["x{256}", true],
    ["x{257}", false],
    ["x{}", false],
    ["x{2", false],
    ["x}", false],
    ["[abc", false],
    ["abc\\", false],
    ["a".repeat(128), true],
    ["a".repeat(129), false],
  ];
  for (const [pattern, safe] of cases) assert.equal(core.isSafePattern(pattern), safe, pattern);
});

test("format checkers", () => {
  const cases = [
    ["email", "a@b.co", true], ["email", "a b@c.d", false], ["email", "a@b", false],
    ["uuid", "123E4567-E89B-12D3-A456-426614174000", true], ["uuid", "123e4567-e89b-12d3-a456", false],
    ["date", "2024-02-29", true], ["date", "2023-02-29", false], ["date", "2024-13-01", false],
    ["date", "0099-01-01", true], ["date", "2024-1-01", false],
    ["date-time", "2026-01-15T10:30:00Z", true], ["date-time", "2026-01-15T10:30:00.123+02:00", true],
    ["date-time", "2026-01-15 10:30:00Z", false], ["date-time", "2026-01-15T25:30:00Z", false],
    ["ipv4", "192.0.2.255", true], ["ipv4", "192.0.2.256", false], ["ipv4", "1.2.3", false],
    ["ipv4", "1.2.3.0004", false],
    ["uri", "urn:isbn:123", true], ["uri", "no scheme", false],
    ["url", "https://example.com/x", true], ["url", "ftp://host/file", true],
    ["url", "mailto:a@b.c", false], ["url", "file:///tmp/x", false],
    ["unknown-format", "anything", true],
  ];
  for (const [format, text, ok] of cases) assert.equal(core.checkFormat(format, text), ok, `${format} ${text}`);
});

test("conformValue reshapes values to fit", () => {
  const map = schemas(
    { id: "obj", kind: "object", properties: [
      { name: "id", schema_id: "int", required: true },
      { name: "name", schema_id: "str", required: false },
      { name: "tags", schema_id: "tags", required: false },
      { name: "__proto__", schema_id: "str", required: true }] },
    { id: "int", kind: "integer" },
    { id: "str", kind: "string" },
    { id: "tags", kind: "array", items: "str" },
    { id: "maybe", kind: "integer", nullable: true },
    { id: "either", kind: "union", variants: ["int", "str"] },
    { id: "both", kind: "intersection", variants: ["a", "b"] },
    { id: "a", kind: "object", properties: [{ name: "x", schema_id: "int", required: true }] },
    { id: "b", kind: "object", properties: [{ name: "y", schema_id: "str", required: true }] },
    { id: "free", kind: "unknown" },
  );
  const random = core.seededRandom(3);
  const shaped = core.conformValue("obj", { id: 4, extra: 1, tags: ["a", 2] }, map, random);
  assert.deepEqual(Object.keys(shaped), ["id", "tags", "__proto__"]);
  assert.equal(shaped.id, 4);
  assert.equal(shaped.tags[0], "a");
  assert.equal(typeof shaped.tags[1], "string");
  assert.equal(Object.getPrototypeOf(shaped), Object.prototype);
  assert.deepEqual(core.validateValue("obj", shaped, map), []);

  assert.equal(core.conformValue("maybe", null, map, random), null);
  assert.equal(core.conformValue("int", "7", map, scripted()), 2);
  assert.equal(core.conformValue("either", "text", map, scripted()), "text");
  assert.equal(core.conformValue("either", 3, map, scripted()), 3);
  assert.equal(core.conformValue("either", true, map, scripted()), 2);
  assert.deepEqual(core.conformValue("both", { x: 1, y: "z", q: 0 }, map, scripted()), { x: 1, y: "z" });
  assert.deepEqual(core.conformValue("tags", "oops", map, scripted(0.1, 0.2)), ["sample-1000", "sample-2000"]);
  assert.deepEqual(core.conformValue("free", { q: [1] }, map, scripted()), { q: [1] });
  assert.equal(core.conformValue("missing", 5, map, scripted()), 5);
});

test("bounded JSON at its limits and one past", () => {
  const nest = (levels) => {
    let value = 0;
    for (let i = 0; i < levels; i++) value = [value];
    return value;
  };
  const entries = (count) => Object.fromEntries(Array.from({ length: count }, (_, i) => ["k" + i, i]));
  const cases = [
    [Array(2000).fill(0), true], [Array(2001).fill(0), false],
    [entries(300), true], [entries(301), false],
    [nest(20), true], [nest(21), false],
    [[1, "a", true, null, { b: -0.5 }], true],
    [[NaN], false], [{ x: Infinity }, false], [undefined, false], [[() => 0], false],
  ];
  for (const [value, bounded] of cases) {
    assert.equal(core.isBoundedJson(value, 100000), bounded, JSON.stringify(value)?.slice(0, 40));
  }
  // One unit per value: the array and its three elements.
  assert.equal(core.isBoundedJson([1, 2, 3], 4), true);
  assert.equal(core.isBoundedJson([1, 2, 3], 3), false);
  const budget = { remaining: 5 };
  assert.equal(core.isBoundedJson([1, 2], budget), true);
  assert.equal(core.isBoundedJson([1, 2], budget), false, "the budget is shared across calls");
  // The prototype rule of back end records.
  assert.equal(core.isBoundedJson({ a: Object.create(null) }, 100, true), true);
  assert.equal(core.isBoundedJson({ a: Object.create({ b: 1 }) }, 100, true), false);
  assert.equal(core.isBoundedJson({ a: new Date(0) }, 100, true), false);
});

test("parseBoundedJson", () => {
  const atLimit = '"' + "a".repeat(1999998) + '"';
  assert.equal(core.parseBoundedJson(atLimit).length, 1999998);
  assert.throws(() => core.parseBoundedJson(atLimit + " "), { message: "JSON input is limited to 2 MB" });
  // The limit also holds for UTF-8 bytes: "é" takes two.
  assert.equal(core.parseBoundedJson('"' + "é".repeat(999999) + '"').length, 999999);
  assert.throws(() => core.parseBoundedJson('"' + "é".repeat(1000000) + '"'), { message: "JSON input is limited to 2 MB" });
  assert.throws(() => core.parseBoundedJson("{"), SyntaxError);
  assert.throws(() => core.parseBoundedJson("[1e999]"), { message: "Value must be finite, bounded JSON" });
  assert.throws(() => core.parseBoundedJson(JSON.stringify(Array(2001).fill(0))), { message: "Value must be finite, bounded JSON" });
  assert.throws(() => core.parseBoundedJson("[[1,2],[3]]", 4), { message: "Value must be finite, bounded JSON" });
  const parsed = core.parseBoundedJson('{"__proto__": {"x": 1}}');
  assert.deepEqual(Object.keys(parsed), ["__proto__"]);
  assert.equal(Object.getPrototypeOf(parsed), Object.prototype);
});

test("generated examples pass their own checks", () => {
  const item = { id: "item", kind: "object", properties: [
    { name: "sku", schema_id: "code", required: true }, { name: "tags", schema_id: "tags", required: true }] };
  const deep = [];
  for (let i = 0; i < 5; i++) {
    deep.push({ id: "d" + i, kind: "object", properties: [{ name: "next", schema_id: i < 4 ? "d" + (i + 1) : "items", required: true }] });
  }
  const cases = [
    ["a pattern", { id: "root", kind: "string", constraints: { pattern: "^[A-Z]{2}-\\d{4}$" } }],
    ["a long minimum length", { id: "root", kind: "string", constraints: { min_length: 700 } }],
    ["many items at least", { id: "root", kind: "array", items: "item", constraints: { min_items: 25 } }],
    ["required fields of nested arrays, past the depth limit", { id: "root", kind: "object", properties: [
      { name: "deep", schema_id: "d0", required: true }] }],
    ["a budget that runs out", { id: "root", kind: "array", items: "item", constraints: { min_items: 3 } }],
  ];
  const shared = [item, ...deep,
    { id: "items", kind: "array", items: "item", constraints: { min_items: 1 } },
    { id: "code", kind: "string", constraints: { pattern: "^[a-z]{3}$" } },
    { id: "tags", kind: "array", items: "tag", constraints: { min_items: 1 } },
    { id: "tag", kind: "string", constraints: { min_length: 1 } }];
  for (const [what, root] of cases) {
    const map = core.schemaMap({ schemas: [root, ...shared] });
    const budget = what.startsWith("a budget") ? { remaining: 2 } : undefined;
    const value = core.exampleValue("root", map, core.seededRandom(7), 0, new Set(), budget);
    assert.deepEqual(core.validateValue("root", value, map), [], what + " " + JSON.stringify(value).slice(0, 200));
  }
  // Patterns it cannot run are listed for the window, not failed.
  const map = core.schemaMap({ schemas: [{ id: "o", kind: "object", properties: [
    { name: "a", schema_id: "bad" }, { name: "b", schema_id: "ok" }, { name: "c", schema_id: "list" }] },
  { id: "bad", kind: "string", constraints: { pattern: "^(x|y)+$" } }, { id: "ok", kind: "string", constraints: { pattern: "^x$" } },
  { id: "list", kind: "array", items: "bad" }] });
  assert.deepEqual(core.uncheckedPatterns("o", map, "body"), ["body.a", "body.c[]"]);
});
