// Loads the viewer core parts, exactly as embedded in the page and in the
// order the asset list gives, into this realm (so that prototypes compare).
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const root = path.join(__dirname, "..", "..", "..");
const assetDir = path.join(root, "src", "renderer", "assets");

// The viewer script's parts, in page order, from the build's asset list.
function viewerParts() {
  const list = fs.readFileSync(path.join(root, "cmake", "assets.cmake"), "utf8");
  const match = /viewer_script_asset=(\S+?)\)?\s/.exec(list);
  if (!match) throw new Error("viewer_script_asset missing from cmake/assets.cmake");
  return match[1].replace(/\)$/, "").split("+");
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
