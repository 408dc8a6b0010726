// Loads the viewer core parts, exactly as embedded in the page and in the
// order of the parts manifest, into this realm (so that prototypes compare).
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const root = path.join(__dirname, "..", "..", "..");
const assetDir = path.join(root, "src", "renderer", "assets");

// The viewer script's parts, in page order, from the manifest the build reads.
function viewerParts() {
  return fs.readFileSync(path.join(assetDir, "viewer_parts.txt"), "utf8").split("\n")
    .map((line) => line.trim()).filter((line) => line !== "" && !line.startsWith("#"));
}

let core;
function loadCore() {
  if (!core) {
    // viewer.js is the page's DOM code; the core parts run anywhere.
    for (const part of viewerParts().filter((p) => p.endsWith(".js") && p !== "viewer.js")) {
      vm.runInThisContext(fs.readFileSync(path.join(assetDir, part), "utf8"), { filename: part });
    }
    core = globalThis.RailvaneViewerCore;
  }
  return core;
}

// A generator that hands out the given numbers and fails when asked for more.
function scripted(...values) {
  const next = () => {
    if (next.used >= values.length) throw new Error("unexpected draw " + (next.used + 1));
    return values[next.used++];
  };
  next.used = 0;
  return next;
}

module.exports = { loadCore, scripted, viewerParts, assetDir };
