const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { viewerParts, assetDir } = require("./load_core.js");

const script = viewerParts().map((p) => fs.readFileSync(path.join(assetDir, p), "utf8")).join("");

test("the page script is one strict function that leaves no globals", () => {
  assert.match(script, /^\(function \(\) \{\n {2}"use strict";\n/);
  assert.ok(script.endsWith("})();\n"));
  assert.doesNotMatch(script, /<\/script|<!--/i);
  const sandbox = { document: { getElementById: () => null, querySelector: () => null } };
  const context = vm.createContext(sandbox);
  try {
    vm.runInContext(script, context, { filename: "viewer" });
  } catch (error) {
    // The page's own part may stop on the missing DOM; the scope test holds.
    assert.match(String(error && error.message), /railvane viewer is missing/);
  }
  assert.deepEqual(Object.keys(sandbox), ["document"]);
  assert.equal(vm.runInContext("typeof RailvaneViewerCore", context), "undefined");
});

test("every script part is type-checked as it is written", () => {
  // The JSDoc types are read by an editor's checker; the build has none.
  for (const part of viewerParts().filter((p) => p.endsWith(".js"))) {
    assert.match(fs.readFileSync(path.join(assetDir, part), "utf8"), /^\/\/ @ts-check\n/, part);
  }
});
