// Drives generated pages in Debian's Chromium: map interaction, theme,
// endpoint and backend windows, and script-breaking text from a fixture.
const nodeTest = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { chromium } = require("playwright-core");
const { writeLargeApi } = require("./large_api.js");
const { writeBudgetApi } = require("./budget_api.js");

// ctest runs the cases in parts side by side, each part with a browser of
// its own: RAILVANE_BROWSER_PART "k/n" runs every n-th case from the k-th.
const [part, parts] = (process.env.RAILVANE_BROWSER_PART || "0/1").split("/").map(Number);
let dealt = 0;
const test = (name, fn) => nodeTest(name, { skip: dealt++ % parts !== part && "another part runs it" }, fn);
test.before = nodeTest.before;
test.after = nodeTest.after;

const root = path.join(__dirname, "..", "..", "..");
const railvane = process.env.RAILVANE_BIN;
const artifacts = process.env.RAILVANE_ARTIFACTS || fs.mkdtempSync(path.join(os.tmpdir(), "railvane-shots-"));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "railvane-pages-"));

// Pages are generated once per run and shared by the tests that read them.
const generated = new Map();
function generate(name, source, extra) {
  if (generated.has(name)) return generated.get(name);
  const out = path.join(work, name);
  execFileSync(railvane, ["generate", source, "--format", "html", "--out", out].concat(extra || []));
  generated.set(name, out + ".html");
  return out + ".html";
}

let browser;
test.before(async () => {
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--no-first-run", "--disable-sync"],
    // launch() starts Chromium on a fresh temporary profile of its own.
  });
});
test.after(async () => { if (browser) await browser.close(); });

async function open(file, options, init) {
  const context = await browser.newContext(Object.assign({ viewport: { width: 1600, height: 1000 }, acceptDownloads: true }, options));
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push(m.text()); });
  page.on("pageerror", (e) => problems.push(String(e.message)));
  page.on("dialog", (d) => { problems.push("dialog " + d.message()); d.dismiss(); });
  await page.goto("file://" + file);
  return { page, problems, context };
}

const shop = () => generate("shop", path.join(root, "examples", "shop"));
const viewBox = (page) => page.$eval(".api-map", (svg) => svg.getAttribute("viewBox").split(" ").map(Number));
// Windows may overlap: a window's buttons are pressed the way the page gets
// them, after raising the window with a press on its content.
const press = async (page, selector) => {
  const win = await page.$(selector);
  const owner = await win.evaluateHandle((e) => e.closest("[data-window-id]"));
  await owner.evaluate((w) => w.querySelector(".workspace-window-content").dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, pointerId: 9 })));
  await page.click(selector);
};
// The map point drawn under a screen point, as the browser draws the view.
const mapPoint = (page, x, y) => page.$eval(".api-map", (svg, p) => {
  const point = new globalThis.DOMPoint(p[0], p[1]).matrixTransform(svg.getScreenCTM().inverse());
  return [point.x, point.y];
}, [x, y]);
const muted = (page, selector) => page.$$eval(selector, (els) => els.filter((e) => e.classList.contains("is-muted")).length);

test("start-up fits the map, fills the method filter and counts stations", async () => {
  const file = shop();
  const { page, problems, context } = await open(file);
  const methods = await page.$$eval("#method-filter option", (os) => os.map((o) => o.value));
  assert.deepEqual(methods, ["all", "GET", "POST", "DELETE"]);
  assert.equal(await page.textContent("#result-count"), "13 of 13 stations");
  const base = await viewBox(page);
  assert.equal(await page.getAttribute(".api-map", "preserveAspectRatio"), "xMidYMid meet");
  assert.deepEqual(problems, []);
  await context.close();
  const compact = await open(file, { viewport: { width: 390, height: 800 } });
  const fitted = await viewBox(compact.page);
  assert.ok(Math.abs(fitted[2] - base[2] * 0.82) < 1e-6);
  assert.equal(fitted[1], base[1]);
  assert.equal(await compact.page.getAttribute(".api-map", "preserveAspectRatio"), "xMidYMin meet");
  assert.deepEqual(compact.problems, []);
  await compact.context.close();
});

test("search, method and kind filters mute stations, rails, lines and legend", async () => {
  const { page, problems, context } = await open(shop());
  await page.fill("#search", "GET /API/PRODUCTS");
  assert.equal(await page.textContent("#result-count"), "2 of 13 stations");
  await page.fill("#search", "");
  await page.selectOption("#method-filter", "POST");
  assert.equal(await page.textContent("#result-count"), "4 of 13 stations");
  assert.equal(await muted(page, ".station"), 9);
  await page.selectOption("#method-filter", "all");
  await page.click("#kind-filters button[data-kind='datastore']");
  assert.equal(await page.$eval("#kind-filters .active", (b) => b.getAttribute("data-kind")), "datastore");
  const others = await page.$$eval(".dependency-rail, .dependency-line, .legend-item",
    (els) => els.filter((e) => e.getAttribute("data-kind") !== "datastore").every((e) => e.classList.contains("is-muted")));
  assert.ok(others);
  const datastore = await page.$$eval("[data-kind='datastore'].is-muted", (els) => els.length);
  assert.equal(datastore, 0);
  await page.click("#kind-filters button[data-kind='all']");
  assert.equal(await muted(page, ".station, .dependency-rail, .dependency-line, .legend-item"), 0);
  assert.deepEqual(problems, []);
  await context.close();
});

test("zoom clamps, the wheel keeps the pointer's point, pans need 3 pixels", async () => {
  const { page, problems, context } = await open(shop());
  const base = await viewBox(page);
  for (let i = 0; i < 20; i++) await page.click("#zoom-in");
  assert.ok(Math.abs((await viewBox(page))[2] - 0.22 * base[2]) < 1e-6);
  for (let i = 0; i < 20; i++) await page.click("#zoom-out");
  assert.ok(Math.abs((await viewBox(page))[2] - 2 * base[2]) < 1e-6);
  await page.click("#fit-map");
  assert.deepEqual(await viewBox(page), base);
  const box = await page.$eval(".api-map", (svg) => { const r = svg.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
  const px = box.x + box.w * 0.25, py = box.y + box.h * 0.5;
  const before = await mapPoint(page, px, py);
  await page.mouse.move(px, py);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction((w) => Number(document.querySelector(".api-map").getAttribute("viewBox").split(" ")[2]) < w, base[2]);
  const zoomed = await viewBox(page);
  assert.ok(Math.abs(zoomed[2] - base[2] * 0.9) < 1e-6);
  const after = await mapPoint(page, px, py);
  assert.ok(Math.abs(after[0] - before[0]) < 1e-3 && Math.abs(after[1] - before[1]) < 1e-3);
  // A drag on the empty map pans and does not open a window.
  await page.click("#fit-map");
  const sx = box.x + 4, sy = box.y + box.h - 4;
  await page.mouse.move(sx, sy);
  await page.mouse.down();
  await page.mouse.move(sx + 40, sy - 20, { steps: 4 });
  await page.mouse.up();
  const panned = await viewBox(page);
  assert.ok(panned[0] < base[0] && panned[1] > base[1]);
  // Keyboard: "/" focuses search outside inputs, Enter opens a station.
  await page.focus("#map-viewport");
  await page.keyboard.press("/");
  assert.equal(await page.evaluate(() => document.activeElement.id), "search");
  await page.keyboard.type("/");
  assert.equal(await page.inputValue("#search"), "/");
  await page.focus(".station[data-path='/health']");
  await page.keyboard.press("Enter");
  assert.equal(await page.$$eval(".endpoint-workspace-window", (w) => w.length), 1);
  assert.deepEqual(problems, []);
  await context.close();
});

test("the page theme follows --theme and the toggle", async () => {
  const source = path.join(root, "examples", "shop");
  const paper = await open(generate("paper", source, ["--theme", "paper"]));
  const theme = (p) => p.evaluate(() => document.documentElement.getAttribute("data-theme"));
  assert.equal(await theme(paper.page), "paper");
  await paper.page.click("#theme-toggle");
  assert.equal(await theme(paper.page), "midnight");
  await paper.page.click("#theme-toggle");
  assert.equal(await theme(paper.page), "paper");
  await paper.context.close();
  const midnight = await open(generate("midnight", source, ["--theme", "midnight"]), { colorScheme: "light" });
  assert.equal(await theme(midnight.page), "midnight");
  await midnight.context.close();
  const auto = generate("auto", source, ["--theme", "auto"]);
  for (const [scheme, expected] of [["light", "paper"], ["dark", "midnight"]]) {
    const opened = await open(auto, { colorScheme: scheme });
    assert.equal(await theme(opened.page), expected);
    await opened.context.close();
  }
});

test("endpoint windows cascade, stack, dock, run and follow the back end", async () => {
  const { page, problems, context } = await open(shop());
  const station = (p, m) => page.click(".station[data-method='" + m + "'][data-path='" + p + "']");
  await station("/api/products", "GET");
  await station("/api/products/{id}", "GET");
  await station("/api/products", "POST");
  const geometry = await page.$$eval(".workspace-window", (ws) => ws.map((w) => [w.style.getPropertyValue("--window-x"), w.style.getPropertyValue("--window-y")]));
  assert.equal(geometry.length, 3);
  assert.equal(geometry[0][1], "38px");
  assert.equal(geometry[1][1], "38px");
  assert.equal(geometry[2][1], "72px");
  assert.ok(parseFloat(geometry[0][0]) < parseFloat(geometry[1][0]));
  assert.equal(await page.$$eval(".workspace-mobile-dock button", (b) => b.length), 3);
  // Opening the same station again focuses it.
  await station("/api/products", "GET");
  assert.equal(await page.$$eval(".endpoint-workspace-window", (w) => w.length), 3);
  const active = await page.$eval(".workspace-window.active", (w) => w.getAttribute("data-path") + " " + w.getAttribute("data-method"));
  assert.equal(active, "/api/products GET");
  const list = ".endpoint-workspace-window[data-method='GET'][data-path='/api/products']";
  // A new window has run nothing: no status yet, the JSON view holds the
  // placeholder, and a run fills it.
  assert.equal(await page.$$eval(".endpoint-workspace-window .response-status", (s) => s.length), 0);
  await press(page, list + " [data-window-action='response-json']");
  assert.deepEqual(JSON.parse(await page.textContent(list + " .response-code code")), { message: "Run the virtual endpoint to see its response" });
  await press(page, list + " [data-window-action='run']");
  assert.equal(await page.textContent(list + " .response-status"), "200 OK");
  const listBody = JSON.parse(await page.textContent(list + " .response-code code"));
  // POST then the open list window re-runs with the notice.
  const post = ".endpoint-workspace-window[data-method='POST']";
  await press(page, post + " [data-window-action='run']");
  assert.equal(await page.$eval(post + " .response-status", (s) => s.textContent), "201 Created");
  const notice = await page.textContent(list + " .window-live-notice");
  assert.match(notice, /^POST \/api\/products changed /);
  const after = JSON.parse(await page.textContent(list + " .response-code code"));
  assert.notDeepEqual(after, listBody);
  // Invalid body JSON is not sent.
  await press(page, post + " [data-window-action='request-json']");
  await page.fill(post + " textarea[data-request-body]", "{oops");
  await press(page, post + " [data-window-action='run']");
  assert.equal(await page.textContent(post + " .window-live-notice"), "Request was not sent to the virtual backend");
  assert.equal(await page.$eval(post + " .response-status", (s) => s.textContent), "422 Unprocessable Entity");
  // Minimize and close.
  await press(page, post + " [data-window-action='minimize']");
  assert.ok(await page.$eval(post, (w) => w.classList.contains("minimized")));
  await press(page, post + " [data-window-action='close']");
  assert.equal(await page.$$eval(".endpoint-workspace-window", (w) => w.length), 2);
  // Dragging a title bar moves the window.
  const bar = await page.$eval(list + " .workspace-window-titlebar strong", (e) => { const r = e.getBoundingClientRect(); return [r.left + 2, r.top + 4]; });
  const x0 = await page.$eval(list, (w) => parseFloat(w.style.getPropertyValue("--window-x")));
  await page.mouse.move(bar[0], bar[1]);
  await page.mouse.down();
  await page.mouse.move(bar[0] + 60, bar[1] + 30, { steps: 3 });
  await page.mouse.up();
  const x1 = await page.$eval(list, (w) => parseFloat(w.style.getPropertyValue("--window-x")));
  assert.ok(Math.abs(x1 - x0 - 60) < 2);
  assert.deepEqual(problems, []);
  await context.close();
});

test("DELETE turns an open item window into 404", async () => {
  const { page, problems, context } = await open(shop());
  await page.click(".station[data-method='GET'][data-path='/api/products/{id}']");
  await page.click(".station[data-method='DELETE'][data-path='/api/products/{id}']");
  const del = ".endpoint-workspace-window[data-method='DELETE']";
  await press(page, del + " [data-window-action='run']");
  const item = ".endpoint-workspace-window[data-method='GET']";
  assert.equal(await page.$eval(item + " .response-status", (s) => s.textContent), "404 Not Found");
  assert.deepEqual(problems, []);
  await context.close();
});

test("the backend editor applies, refuses, resets, exports and imports", async () => {
  const { page, problems, context } = await open(shop());
  await page.click("#open-backend");
  const editor = ".backend-workspace-window textarea[data-backend-json]";
  const original = await page.inputValue(editor);
  await page.fill(editor, "{not json");
  await page.click("[data-window-action='backend-apply']");
  assert.ok((await page.textContent(".backend-editor-error")).length > 0);
  await page.fill(editor, JSON.stringify({ resources: {}, extra: 1 }));
  await page.click("[data-window-action='backend-apply']");
  assert.match(await page.textContent(".backend-editor-error"), /unsupported property extra/);
  const state = JSON.parse(original);
  await page.fill(editor, JSON.stringify(state));
  await page.click("[data-window-action='backend-apply']");
  assert.equal(await page.textContent(".backend-workspace-window .window-live-notice"), "Backend JSON applied · endpoint windows reset");
  const download = page.waitForEvent("download");
  await page.click("[data-window-action='backend-export']");
  const saved = await download;
  assert.equal(saved.suggestedFilename(), "railvane-backend.json");
  const exported = fs.readFileSync(await saved.path(), "utf8");
  assert.equal(exported, await page.inputValue(editor));
  await page.setInputFiles("[data-backend-file]", { name: "railvane-backend.json", mimeType: "application/json", buffer: Buffer.from(exported) });
  await page.waitForSelector(".backend-dirty-state.dirty");
  assert.equal(await page.textContent(".backend-workspace-window .window-live-notice"), "railvane-backend.json loaded · Apply JSON to replace the backend");
  await page.setInputFiles("[data-backend-file]", { name: "big.json", mimeType: "application/json", buffer: Buffer.alloc(8000001, 32) });
  await page.waitForSelector(".backend-editor-error");
  assert.equal(await page.textContent(".backend-editor-error"), "Import is limited to 2 MB of compact JSON");
  await page.click("#reset-backend");
  assert.equal(await page.inputValue(editor), original);
  assert.deepEqual(problems, []);
  await context.close();
});

test("compact layout: the dock restores windows and title bars do not drag", async () => {
  const { page, problems, context } = await open(shop(), { viewport: { width: 390, height: 800 } });
  // Sheets cover the map in this layout; stations get the click directly.
  const station = (m, p) => page.$eval(".station[data-method='" + m + "'][data-path='" + p + "']",
    (s) => s.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const dock = () => page.$$eval(".workspace-mobile-dock button", (bs) => bs.map((b) =>
    [b.querySelector(".dock-method").textContent, b.lastChild.textContent, b.classList.contains("active")]));
  await station("GET", "/api/products");
  assert.deepEqual(await dock(), []);
  await station("POST", "/api/products");
  await page.click("#open-backend");
  assert.deepEqual(await dock(), [["GET", "/api/products", false], ["POST", "/api/products", false], ["DB", "Backend", true]]);
  const list = ".endpoint-workspace-window[data-method='GET'][data-path='/api/products']";
  const listId = await page.getAttribute(list, "data-window-id");
  const dockButton = ".workspace-mobile-dock button[data-focus-window='" + listId + "']";
  await page.click(dockButton);
  assert.ok(await page.$eval(list, (w) => w.classList.contains("active")));
  await page.click(list + " [data-window-action='minimize']");
  assert.ok(await page.$eval(list, (w) => w.classList.contains("minimized")));
  await page.click(dockButton);
  assert.deepEqual(await page.$eval(list, (w) => [w.classList.contains("minimized"), w.classList.contains("active")]), [false, true]);
  // Windows are listed by stacking order: the restored one comes last.
  assert.deepEqual(await dock(), [["POST", "/api/products", false], ["DB", "Backend", false], ["GET", "/api/products", true]]);
  // A title-bar drag leaves the sheet where it is.
  const where = () => page.$eval(list, (w) => { const r = w.getBoundingClientRect(); return [r.left, r.top, w.style.getPropertyValue("--window-x"), w.style.getPropertyValue("--window-y")]; });
  const before = await where();
  const bar = await page.$eval(list + " .workspace-window-titlebar strong", (e) => { const r = e.getBoundingClientRect(); return [r.left + 2, r.top + 4]; });
  await page.mouse.move(bar[0], bar[1]);
  await page.mouse.down();
  await page.mouse.move(bar[0] - 60, bar[1] - 120, { steps: 3 });
  assert.equal(await page.$eval(list, (w) => w.classList.contains("dragging")), false);
  await page.mouse.up();
  assert.deepEqual(await where(), before);
  assert.deepEqual(problems, []);
  await context.close();
});

const forms = () => generate("forms", path.join(root, "tests", "fixtures", "renderer", "forms"));
const windowOf = (method, routePath) => ".endpoint-workspace-window[data-method='" + method + "'][data-path='" + routePath + "']";

test("the body form writes typed values at their pointers and marks unreadable ones", async () => {
  const { page, problems, context } = await open(forms());
  await page.click(".station[data-method='POST']");
  const post = windowOf("POST", "/widgets");
  const bodyJson = async () => {
    await press(page, post + " [data-window-action='request-json']");
    const body = JSON.parse(await page.inputValue(post + " textarea[data-request-body]"));
    await press(page, post + " [data-window-action='request-schema']");
    return body;
  };
  const initial = await bodyJson();
  const field = (pointer) => post + " [data-body-field-path='" + pointer + "']";
  const mark = (pointer) => page.$eval(field(pointer), (e) => [e.classList.contains("invalid"), e.getAttribute("aria-invalid"), e.getAttribute("title")]);
  // "1e" is text a number input cannot read: it reports an empty value.
  await page.click(field("/count"));
  await page.keyboard.press("Control+a");
  await page.keyboard.type("1e");
  assert.deepEqual(await mark("/count"), [true, "true", "Expected an integer"]);
  const cases = [
    ["/count", "7", null],
    ["/count", "1.5", "Expected an integer"],
    ["/size/dims/width", "", "Expected an integer"],
    ["/size/dims/width", "12", null],
    ["/note", "", null],
  ];
  for (const [pointer, text, error] of cases) {
    await page.fill(field(pointer), text);
    assert.deepEqual(await mark(pointer), error ? [true, "true", error] : [false, null, null], pointer + " " + text);
  }
  const expected = JSON.parse(JSON.stringify(initial));
  expected.count = 7;
  expected.size.dims.width = 12;
  delete expected.note;
  assert.deepEqual(await bodyJson(), expected);
  await press(page, post + " [data-window-action='run']");
  assert.equal(await page.textContent(post + " .response-status"), "201 Created");
  await press(page, post + " [data-window-action='response-json']");
  const created = JSON.parse(await page.textContent(post + " .response-code code"));
  assert.equal(typeof created.id, "string");
  // The response keeps what its schema declares of the stored record.
  assert.deepEqual(created, { id: created.id, name: expected.name, count: 7 });
  // A GET without a body has no body form and no view switch.
  await page.click(".station[data-path='/widgets/{id}']");
  const item = windowOf("GET", "/widgets/{id}");
  assert.equal(await page.textContent(item + " .window-empty-copy"), "No request body");
  assert.equal(await page.$$eval(item + " .request-view-switch", (s) => s.length), 0);
  assert.deepEqual(problems, []);
  await context.close();
});

test("applying backend JSON resets endpoint windows; long arrays and undeclared statuses", async () => {
  const { page, problems, context } = await open(forms());
  await page.click(".station[data-method='GET'][data-path='/widgets']");
  await page.click(".station[data-method='POST']");
  await page.click(".station[data-path='/widgets/{id}']");
  const list = windowOf("GET", "/widgets"), post = windowOf("POST", "/widgets"), item = windowOf("GET", "/widgets/{id}");
  // An id the back end does not hold: 404, which the operation does not declare.
  const defaultId = await page.inputValue(item + " input[data-request-location='path']");
  await page.fill(item + " input[data-request-location='path']", "missing");
  await press(page, item + " [data-window-action='run']");
  assert.equal(await page.textContent(item + " .response-status"), "404 Not Found");
  assert.equal(await page.textContent(item + " .response-schema-card.unresolved strong"), "No response schema declared for 404");
  assert.deepEqual(await page.$$eval(item + " .response-schema-alternatives code", (cs) => cs.map((c) => c.textContent)), ["200 · application/json"]);
  // The POST window in the JSON view with a refused body and a JSON response view.
  await press(page, post + " [data-window-action='request-json']");
  await page.fill(post + " textarea[data-request-body]", "{broken");
  await press(page, post + " [data-window-action='run']");
  await press(page, post + " [data-window-action='response-json']");
  assert.equal(await page.$$eval(post + " .request-view-error", (e) => e.length), 1);
  await page.click("#open-backend");
  const editor = ".backend-workspace-window textarea[data-backend-json]";
  const state = JSON.parse(await page.inputValue(editor));
  const widgets = (n) => Array.from({ length: n }, (_, i) => ({ id: "w" + (i + 1), name: "widget " + (i + 1), count: i }));
  // Over the record budget: refused, and no window is touched.
  state.resources.widgets.records = widgets(2001);
  await page.fill(editor, JSON.stringify(state));
  await press(page, "[data-window-action='backend-apply']");
  assert.equal(await page.textContent(".backend-editor-error"), "Resource widgets exceeds the 2000-record budget");
  assert.equal(await page.$$eval(post + " .request-view-error", (e) => e.length), 1);
  assert.equal(await page.textContent(item + " .response-status"), "404 Not Found");
  state.resources.widgets.records = widgets(25);
  await page.fill(editor, JSON.stringify(state));
  await press(page, "[data-window-action='backend-apply']");
  for (const win of [list, post, item]) {
    assert.equal(await page.textContent(win + " .window-live-notice"), "Backend JSON applied · window reset", win);
  }
  // Every endpoint window is back to its defaults: schema views, no error,
  // GETs run again and the POST holds no response.
  assert.deepEqual(await page.$$eval(post + " .request-view-switch button", (bs) => bs.map((b) => b.getAttribute("aria-pressed"))), ["true", "false"]);
  assert.equal(await page.$$eval(post + " .endpoint-request-section .body-schema-card, " + post + " textarea[data-request-body]", (es) => es.map((e) => e.tagName).join()), "SECTION");
  assert.equal(await page.$$eval(post + " .request-view-error, " + post + " .response-status", (e) => e.length), 0);
  assert.equal(await page.$$eval(post + " .response-code", (e) => e.length), 0);
  const itemId = await page.inputValue(item + " input[data-request-location='path']");
  assert.notEqual(itemId, "missing");
  assert.ok(itemId === defaultId || /^w\d+$/.test(itemId), itemId);
  assert.ok(await page.$eval(item + " .response-status", (s) => s.textContent.length > 0));
  // The list shows 20 of its 25 items.
  assert.equal(await page.textContent(list + " .response-status"), "200 OK");
  assert.equal(await page.textContent(list + " .response-array-block > header span"), "25 items");
  assert.equal(await page.$$eval(list + " .response-array-item", (i) => i.length), 20);
  assert.equal(await page.textContent(list + " .response-array-more"), "5 more items · switch to JSON to inspect all");
  await press(page, list + " [data-window-action='response-json']");
  assert.equal(JSON.parse(await page.textContent(list + " .response-code code")).length, 25);
  assert.deepEqual(problems, []);
  await context.close();
});

test("a back end that cannot be built leaves the map working", async () => {
  // The store checks its records' prototypes; without Object.getPrototypeOf
  // building throws. (A fault in seeding alone would only take out the
  // resources it touches.)
  const { page, problems, context } = await open(shop(), {}, () => {
    Object.getPrototypeOf = () => { throw new Error("no prototypes"); };
  });
  // The back end is built just after start-up, once the map answers.
  await page.waitForFunction(() => document.querySelector(".backend-status").textContent !== "Virtual backend");
  assert.equal(await page.textContent(".backend-status"), "Virtual backend unavailable: no prototypes");
  assert.deepEqual(await page.$$eval("#open-backend, #reset-backend", (bs) => bs.map((b) => b.disabled)), [true, true]);
  await page.fill("#search", "products");
  assert.match(await page.textContent("#result-count"), /^\d+ of 13 stations$/);
  assert.notEqual(await page.textContent("#result-count"), "13 of 13 stations");
  await page.fill("#search", "");
  await page.selectOption("#method-filter", "POST");
  assert.equal(await page.textContent("#result-count"), "4 of 13 stations");
  await page.selectOption("#method-filter", "all");
  await page.click("#kind-filters button[data-kind='datastore']");
  assert.ok(await muted(page, ".legend-item") > 0);
  await page.click("#kind-filters button[data-kind='all']");
  const base = await viewBox(page);
  await page.click("#zoom-in");
  assert.ok((await viewBox(page))[2] < base[2]);
  await page.click("#fit-map");
  assert.deepEqual(await viewBox(page), base);
  const theme = await page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  await page.click("#theme-toggle");
  assert.notEqual(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), theme);
  await page.click(".station[data-path='/health']");
  await page.focus(".station[data-path='/health']");
  await page.keyboard.press("Enter");
  assert.equal(await page.$$eval("#workspace-layer *", (e) => e.length), 0);
  assert.deepEqual(problems, []);
  await context.close();
});

test("a page without #search stops with its error and keeps the map", async () => {
  const html = fs.readFileSync(shop(), "utf8").replace('<input id="search"', '<input id="not-search"');
  const file = path.join(work, "no-search.html");
  fs.writeFileSync(file, html);
  const { page, problems, context } = await open(file);
  assert.ok(problems.some((p) => p.includes("railvane viewer is missing #search")));
  assert.ok(await page.isVisible(".api-map"));
  await context.close();
});

test("script-breaking route and schema texts stay text", async () => {
  const file = generate("injection", path.join(root, "tests", "fixtures", "renderer", "injection"));
  const { page, problems, context } = await open(file);
  // The viewer ran: the data island did not end its script early.
  assert.equal(await page.textContent("#result-count"), "3 of 3 stations");
  await page.$$eval(".station", (els) => els.forEach((e) => e.dispatchEvent(new MouseEvent("click", { bubbles: true }))));
  const notes = ".endpoint-workspace-window[data-method='POST'][data-path='/notes']";
  await press(page, notes + " [data-window-action='request-json']");
  const line = "/lines/a\u2028b</script><!--";
  const schemaName = "</script><img src=x onerror=alert(3)>\u2028\"q'";
  const property = "</textarea><img src=x onerror=alert(4)>";
  const paths = await page.$$eval(".endpoint-workspace-window .workspace-window-titlebar strong", (s) => s.map((e) => e.textContent));
  assert.ok(paths.includes("/notes/</script><img src=x onerror=alert(1)>/\"q'"));
  assert.ok(paths.includes(line));
  assert.match(await page.textContent(notes + " textarea"), /"title"/);
  const lines = await page.$$eval(".endpoint-workspace-window", (ws) => ws.map((w) => w.getAttribute("data-window-id"))
    .filter((id, i) => ws[i].getAttribute("data-path").startsWith("/lines/")));
  assert.equal(lines.length, 1);
  const win = ".endpoint-workspace-window[data-window-id='" + lines[0] + "']";
  assert.equal(await page.getAttribute(win, "data-path"), line);
  assert.deepEqual(await page.$$eval(win + " .body-schema-heading strong", (s) => s.map((e) => e.textContent)), [schemaName, schemaName]);
  const labels = await page.$$eval(win + " .endpoint-request-section .body-schema-field > span", (s) => s.map((e) => e.textContent));
  assert.deepEqual(labels, [property + " *string · <img src=x onerror=alert(5)>", "kindstring · enumone of \"', </script>, \u2028"]);
  assert.deepEqual(await page.$$eval(win + " select[data-body-field-kind='enum'] option", (os) => os.map((o) => [o.value, o.textContent])),
    [["\"\\\"'\"", "\"'"], ["\"</script>\"", "</script>"], ["\"\u2028\"", "\u2028"]]);
  await press(page, win + " [data-window-action='request-json']");
  assert.ok(Object.keys(JSON.parse(await page.inputValue(win + " textarea[data-request-body]"))).includes(property));
  // Nothing was injected: no image, no script, no comment from the texts.
  const injected = await page.evaluate(() => {
    const comments = document.createTreeWalker(document.getElementById("workspace-layer"), globalThis.NodeFilter.SHOW_COMMENT);
    return [document.querySelectorAll("img").length, document.querySelectorAll("script").length, comments.nextNode()];
  });
  assert.deepEqual(injected, [0, 2, null]);
  assert.deepEqual(problems, []);
  await context.close();
});

// An Express back end of 12 districts and 300 routes, written at test time;
// a third of the write routes charge a card, every read goes to a cache.
function largeTree() {
  const dir = path.join(work, "large");
  const write = (name, text) => {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  };
  write("package.json", JSON.stringify({ name: "large", dependencies: { express: "^4.19.2", ioredis: "^5.4.1", stripe: "^16.2.0" } }));
  write("stores/cache.ts", 'import Redis from "ioredis";\nconst redis = new Redis();\nexport async function load(key: string) {\n  return redis.get(key);\n}\n');
  write("stores/charges.ts", 'import Stripe from "stripe";\nconst stripe = new Stripe("key");\nexport async function charge(amount: number) {\n  return stripe.charges.create({ amount });\n}\n');
  const districts = ["accounts", "billing", "catalog", "carts", "orders", "payments", "shipping", "reviews", "search", "users", "reports", "webhooks"];
  let index = 'import express from "express";\n';
  let mounts = "";
  districts.forEach((name, d) => {
    const lines = ['import { Router } from "express";', 'import { load } from "../stores/cache";',
      'import { charge } from "../stores/charges";', "export const " + name + "Router = Router();"];
    ["items", "notes", "events", "tags", "links"].forEach((sub, k) => {
      for (const [method, suffix] of [["get", ""], ["post", ""], ["get", "/:id"], ["put", "/:id"], ["delete", "/:id"]]) {
        const call = method === "get" ? "await load(req.path);" : (d + k) % 3 === 0 ? "await charge(1);" : "";
        lines.push(name + "Router." + method + '("/' + sub + suffix + '", async (req, res) => {\n  ' + call + "\n  res.json({ ok: true });\n});");
      }
    });
    write("routes/" + name + ".ts", lines.join("\n") + "\n");
    index += "import { " + name + 'Router } from "./routes/' + name + '";\n';
    mounts += 'app.use("/' + name + '", ' + name + "Router);\n";
  });
  write("index.ts", index + "const app = express();\n" + mounts + "app.listen(3000);\n");
  return dir;
}

test("screenshots of a larger map, fitted and zoomed", async () => {
  const { page, context } = await open(shop());
  await page.screenshot({ path: path.join(artifacts, "map-fitted.png") });
  const box = await page.$eval(".api-map", (svg) => { const r = svg.getBoundingClientRect(); return [r.left + r.width / 3, r.top + r.height / 2]; });
  await page.mouse.move(box[0], box[1]);
  for (let i = 0; i < 8; i++) await page.mouse.wheel(0, -100);
  await page.screenshot({ path: path.join(artifacts, "map-zoomed.png") });
  await context.close();
  // A few hundred stations: the fitted map, then one district brought to the
  // middle by a pan and zoomed in about the middle.
  const large = await open(generate("large", largeTree()));
  assert.equal(await large.page.textContent("#result-count"), "300 of 300 stations");
  await large.page.screenshot({ path: path.join(artifacts, "large-map-fitted.png") });
  const rect = (selector) => large.page.$eval(selector, (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
  const district = "g.district[data-district='ORDERS']";
  const map = await rect(".api-map");
  const middle = [map.x + map.w / 2, map.y + map.h / 2];
  let target = await rect(district);
  // The fitted column leaves the map's left edge empty: the pan starts there.
  const start = [map.x + 6, map.y + map.h / 2];
  await large.page.mouse.move(start[0], start[1]);
  await large.page.mouse.down();
  const end = [start[0] + middle[0] - (target.x + target.w / 2), start[1] + middle[1] - (target.y + target.h / 2)];
  const grabbed = await mapPoint(large.page, start[0], start[1]);
  await large.page.mouse.move(end[0], end[1], { steps: 5 });
  await large.page.mouse.up();
  // The map follows the pointer on both axes, though the column is far
  // narrower than the box.
  const held = await mapPoint(large.page, end[0], end[1]);
  assert.ok(Math.abs(held[0] - grabbed[0]) < 1e-3 && Math.abs(held[1] - grabbed[1]) < 1e-3, JSON.stringify([grabbed, held]));
  await large.page.mouse.move(middle[0], middle[1]);
  for (let i = 0; i < 30 && (await rect(district)).h < 0.8 * map.h; i++) {
    const width = (await viewBox(large.page))[2];
    await large.page.mouse.wheel(0, -100);
    const changed = await large.page.waitForFunction((w) => Number(document.querySelector(".api-map").getAttribute("viewBox").split(" ")[2]) < w, width, { timeout: 2000 }).catch(() => null);
    if (!changed) break;
  }
  target = await rect(district);
  assert.ok(Math.abs(target.y + target.h / 2 - middle[1]) < 2 && Math.abs(target.x + target.w / 2 - middle[0]) < 2);
  assert.ok(target.h > 2 * (await rect(".station")).h);
  await large.page.screenshot({ path: path.join(artifacts, "large-map-district.png") });
  assert.deepEqual(large.problems, []);
  await large.context.close();
});

// One district of 1,000 stations over 150 resources with deep schemas, at a
// laptop's screen size. Figures go to the screenshot folder as a benchmark.
const largeApi = () => {
  const dir = path.join(work, "large-api");
  if (!generated.has("large-api")) writeLargeApi(dir, 150);
  return generate("large-api", dir, ["--openapi", "openapi.json"]);
};
const laptop = { viewport: { width: 1366, height: 768 } };
const figures = {};
// The parts share one figures file: each adds its own.
const record = (name, value) => {
  const file = path.join(artifacts, "large-map-benchmark.json");
  let all;
  try { all = JSON.parse(fs.readFileSync(file, "utf8")); } catch { all = {}; }
  figures[name] = Math.round(value);
  // Whichever part records first makes the folder.
  fs.mkdirSync(artifacts, { recursive: true });
  fs.writeFileSync(file, JSON.stringify(Object.assign(all, figures), null, 2) + "\n");
};
const windowFor = (method, p) => ".endpoint-workspace-window[data-method='" + method + "'][data-path='" + p + "']";
const stationFor = (method, p) => ".station[data-method='" + method + "'][data-path='" + p + "']";
// Finds a station by search; Enter opens a single match, a click the others.
const openWindow = async (page, method, p) => {
  await page.fill("#search", method + " " + p);
  await page.press("#search", "Enter");
  if (!(await page.$(windowFor(method, p)))) {
    await page.$eval(stationFor(method, p), (s) => s.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  }
  await page.waitForSelector(windowFor(method, p));
};

test("a map of 1,000 stations: start-up, search and the back end", async () => {
  const file = largeApi();
  const { page, problems, context } = await open(file, laptop);
  fs.mkdirSync(artifacts, { recursive: true });
  record("interactive_ms", await page.evaluate(() => performance.getEntriesByType("navigation")[0].loadEventEnd));
  assert.equal(await page.textContent("#result-count"), "1000 of 1000 stations");
  assert.equal(await page.textContent(".backend-status"), "Virtual backend");
  await page.screenshot({ path: path.join(artifacts, "large-api-fitted.png") });
  // Enter shows the one match centred, its label readable, and opens it.
  await openWindow(page, "GET", "/api/things-77/{id}");
  const label = await page.$eval(stationFor("GET", "/api/things-77/{id}") + " .endpoint-label", (e) => {
    const r = e.getBoundingClientRect();
    const map = document.querySelector("#map-viewport").getBoundingClientRect();
    return { h: r.height, inside: r.left >= map.left && r.right <= map.right && r.top >= map.top && r.bottom <= map.bottom };
  });
  assert.ok(label.h >= 14 && label.inside, JSON.stringify(label));
  const read = windowFor("GET", "/api/things-77/{id}");
  await press(page, read + " [data-window-action='run']");
  assert.equal(await page.textContent(read + " .response-status"), "200 OK");
  await page.screenshot({ path: path.join(artifacts, "large-api-searched.png") });
  // Zoom in as far as it goes: labels grow past 14 pixels.
  await page.click("#fit-map");
  for (let i = 0; i < 40; i++) await page.click("#zoom-in");
  const closest = await page.$eval(".station .endpoint-label", (e) => e.getBoundingClientRect().height);
  assert.ok(closest >= 14, String(closest));
  // A required string query parameter typed 123 is sent as text and fills
  // the list rather than emptying it.
  await page.click("#fit-map");
  await openWindow(page, "GET", "/api/things-3");
  const list = windowFor("GET", "/api/things-3");
  await page.fill(list + " input[data-request-name='tenant']", "123");
  await press(page, list + " [data-window-action='run']");
  assert.equal(await page.textContent(list + " .response-status"), "200 OK");
  await press(page, list + " [data-window-action='response-json']");
  assert.equal(JSON.parse(await page.textContent(list + " .response-code code")).items.length, 2);
  assert.deepEqual(problems, []);
  await context.close();
});

// A map at the model's own budgets: 10,000 stations and 10,000 lines. The
// page shows its first 2,000 stations and 120 lines and says so.
test("a map at the model's budgets: the page shows a part, loads and answers", async () => {
  const dir = path.join(work, "budget-api");
  const file = generate("budget-api", dir, writeBudgetApi(dir, 10000, 2500));
  const { page, problems, context } = await open(file, laptop);
  record("budget_map_load_ms", await page.evaluate(() => performance.getEntriesByType("navigation")[0].loadEventEnd));
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  record("budget_map_js_heap_mb", metrics.JSHeapUsedSize / 1048576);
  record("budget_map_dom_nodes", metrics.Nodes);
  record("budget_map_page_kb", fs.statSync(file).size / 1024);
  assert.equal(await page.textContent("#result-count"), "2000 of 2000 stations");
  assert.equal(await page.textContent(".page-budget-notice"),
    "Page budget: the page shows 2000 of 10000 stations and 120 of 10000 lines; the JSON map has them all.");
  assert.equal(await page.$$eval(".dependency-rail", (rails) => rails.length), 120);
  const started = Date.now();
  await openWindow(page, "GET", "/area-1/items-401");
  record("budget_map_search_open_ms", Date.now() - started);
  await press(page, windowFor("GET", "/area-1/items-401") + " [data-window-action='run']");
  assert.equal(await page.textContent(windowFor("GET", "/area-1/items-401") + " .response-status"), "200 OK");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a map of 1,000 stations: a tall window drags by the pointer's distance", async () => {
  const { page, problems, context } = await open(largeApi(), laptop);
  await openWindow(page, "POST", "/api/things-5");
  const post = windowFor("POST", "/api/things-5");
  const where = () => page.$eval(post, (w) => [parseFloat(w.style.getPropertyValue("--window-x")), parseFloat(w.style.getPropertyValue("--window-y"))]);
  for (const [dx, dy] of [[-80, 60], [40, -30], [-20, 90]]) {
    const before = await where();
    const bar = await page.$eval(post + " .workspace-window-titlebar strong", (e) => { const r = e.getBoundingClientRect(); return [r.left + 2, r.top + 4]; });
    await page.mouse.move(bar[0], bar[1]);
    await page.mouse.down();
    await page.mouse.move(bar[0] + dx, bar[1] + dy, { steps: 4 });
    await page.mouse.up();
    const after = await where();
    assert.ok(Math.abs(after[0] - before[0] - dx) < 2 && Math.abs(after[1] - before[1] - dy) < 2, JSON.stringify([dx, dy, before, after]));
  }
  // The title bar stays inside the map area, however far the pointer goes.
  const bar = await page.$eval(post + " .workspace-window-titlebar strong", (e) => { const r = e.getBoundingClientRect(); return [r.left + 2, r.top + 4]; });
  await page.mouse.move(bar[0], bar[1]);
  await page.mouse.down();
  await page.mouse.move(bar[0], bar[1] + 2000, { steps: 4 });
  await page.mouse.up();
  const title = await page.$eval(post + " .workspace-window-titlebar", (e) => e.getBoundingClientRect().bottom);
  const layer = await page.$eval("#workspace-layer", (e) => e.getBoundingClientRect().bottom);
  assert.ok(title <= layer, JSON.stringify([title, layer]));
  // Creating succeeds with the form's own example body.
  await press(page, post + " [data-window-action='run']");
  assert.equal(await page.textContent(post + " .response-status"), "201 Created");
  await page.screenshot({ path: path.join(artifacts, "large-api-window.png") });
  assert.deepEqual(problems, []);
  await context.close();
});

test("a map of 1,000 stations: the store exports, imports and applies again; runs stay quick", async () => {
  const { page, problems, context } = await open(largeApi(), laptop);
  await page.click("#open-backend");
  const editor = ".backend-workspace-window textarea[data-backend-json]";
  const [download] = await Promise.all([page.waitForEvent("download"), press(page, "[data-window-action='backend-export']")]);
  const exported = fs.readFileSync(await download.path(), "utf8");
  assert.ok(exported.length > 1300000, String(exported.length));
  assert.equal(await page.inputValue(editor), exported);
  await page.setInputFiles("[data-backend-file]", { name: "store.json", mimeType: "application/json", buffer: Buffer.from(exported) });
  await page.waitForSelector(".backend-workspace-window .backend-dirty-state.dirty");
  await press(page, "[data-window-action='backend-apply']");
  assert.equal(await page.textContent(".backend-workspace-window .window-live-notice"), "Backend JSON applied · endpoint windows reset");
  assert.equal(await page.$$eval(".backend-editor-error", (e) => e.length), 0);
  assert.equal(await page.inputValue(editor), exported);
  // A run with the store window open: from the press to the painted answer.
  await openWindow(page, "GET", "/api/things-9/{id}");
  const read = windowFor("GET", "/api/things-9/{id}");
  // A run patches the window: its request part and the store editor stay
  // the very elements they were.
  await page.evaluate((selector) => {
    document.querySelector(selector + " .endpoint-request-section").kept = true;
    document.querySelector("[data-backend-json]").kept = true;
  }, read);
  const kept = (selector) => page.$eval(selector, (e) => e.kept === true);
  const timedRun = (selector) => page.evaluate((s) => new Promise((resolve) => {
    const button = document.querySelector(s + " [data-window-action='run']");
    const start = performance.now();
    button.click();
    globalThis.requestAnimationFrame(() => resolve(performance.now() - start));
  }), selector);
  const runs = [];
  for (let i = 0; i < 3; i++) runs.push(await timedRun(read));
  record("run_with_store_open_ms", Math.min(...runs));
  assert.equal(await page.textContent(read + " .response-status"), "200 OK");
  assert.ok(await kept(read + " .endpoint-request-section"));
  assert.ok(await kept("[data-backend-json]"));
  await openWindow(page, "POST", "/api/things-9");
  const post = windowFor("POST", "/api/things-9");
  record("create_with_store_open_ms", await timedRun(post));
  assert.equal(await page.textContent(post + " .response-status"), "201 Created");
  // The create changed the store: its editor shows the new record once the
  // answer has been painted, in the same text area.
  await page.waitForFunction(() => document.querySelector("[data-backend-json]").value.length > 0 &&
    JSON.parse(document.querySelector("[data-backend-json]").value).resources["things-9"].records.length === 3);
  assert.ok(await kept("[data-backend-json]"));
  assert.deepEqual(problems, []);
  await context.close();
});

test("the example's orders: create, list and read by the returned id", async () => {
  const { page, problems, context } = await open(shop());
  const json = async (selector) => {
    await press(page, selector + " [data-window-action='response-json']");
    return JSON.parse(await page.textContent(selector + " .response-code code"));
  };
  await page.click(stationFor("POST", "/api/orders"));
  const post = windowFor("POST", "/api/orders");
  await press(page, post + " [data-window-action='run']");
  assert.equal(await page.textContent(post + " .response-status"), "201 Created");
  const created = await json(post);
  assert.match(created.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  await page.click(stationFor("GET", "/api/orders"));
  const list = windowFor("GET", "/api/orders");
  await press(page, list + " [data-window-action='run']");
  const ids = (await json(list)).map((order) => order.id);
  assert.equal(ids.length, 3);
  assert.equal(ids[2], created.id);
  await page.click(stationFor("GET", "/api/orders/{orderId}"));
  const read = windowFor("GET", "/api/orders/{orderId}");
  await page.fill(read + " input[data-request-name='orderId']", created.id);
  await press(page, read + " [data-window-action='run']");
  assert.equal(await page.textContent(read + " .response-status"), "200 OK");
  assert.deepEqual(await json(read), created);
  assert.deepEqual(problems, []);
  await context.close();
});

test("the store editor fills the backend window", async () => {
  const { page, problems, context } = await open(shop());
  await page.click("#open-backend");
  const sizes = await page.$eval(".backend-workspace-window", (w) => {
    const editor = w.querySelector("[data-backend-json]").getBoundingClientRect();
    const heading = w.querySelector(".backend-editor-heading strong").getBoundingClientRect();
    const help = w.querySelector(".backend-editor-heading small").getBoundingClientRect();
    return { window: w.getBoundingClientRect().height, editor: editor.height, apart: help.top >= heading.bottom - 1 };
  });
  assert.ok(sizes.editor > sizes.window / 2, JSON.stringify(sizes));
  assert.ok(sizes.apart, JSON.stringify(sizes));
  assert.deepEqual(problems, []);
  await context.close();
});
