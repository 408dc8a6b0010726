// @ts-check
// Viewer workspace: the floating endpoint and backend windows over the map.
// It keeps each window's state, renders them through the templates and
// answers the layer's delegated events.
/* global RailvaneViewerCore */
(function (core) {
  "use strict";

  var READ_METHODS = ["GET", "HEAD", "OPTIONS"];
  // The store editor takes a text of this length at once, a longer one after
  // a frame.
  var LIGHT_EDITOR_TEXT = 256000;

  /**
   * @constructor
   * @param {HTMLElement} layer
   * @param {any} map
   * @param {any} store
   * @param {any} engine
   */
  var EndpointWorkspace = function (layer, map, store, engine) {
    this.layer = layer;
    this.map = map;
    this.store = store;
    this.engine = engine;
    this.schemas = core.schemaMap(map);
    this.endpoints = new Map();
    for (var endpoint of core.listOf(map.endpoints)) {
      if (core.isPlainObject(endpoint) && !this.endpoints.has(String(endpoint.id))) {
        this.endpoints.set(String(endpoint.id), endpoint);
      }
    }
    this.windows = new Map();
    this.activeId = null;
    this.drag = null;
    this.stack = 10;
    this.cascade = 0;
    this.committing = false;
    this.queued = null;
    /** @type {Map<string, string>} the markup each shown window was made from */
    this.rendered = new Map();
    /** @type {HTMLTextAreaElement | null} the store editor shown, if any */
    this.editor = null;
    this.editorText = "";
    this.editorPending = false;
    /** @type {Map<string, Element[]> | null} stations by window id, found once */
    this.stations = null;
    /** @type {Map<string, string>} window id -> "open" or "active", as marked */
    this.marked = new Map();
    var self = this;
    layer.addEventListener("click", function (e) { self.handleClick(e); });
    layer.addEventListener("input", function (e) { self.handleInput(e); });
    layer.addEventListener("change", function (e) { self.handleChange(e); });
    layer.addEventListener("pointerdown", function (e) { self.handlePointerDown(e); });
    layer.addEventListener("pointermove", function (e) { self.handlePointerMove(e); });
    layer.addEventListener("pointerup", function (e) { self.handlePointerUp(e); });
    layer.addEventListener("pointercancel", function (e) { self.handlePointerUp(e); });
    store.subscribe(function (event) { self.receiveBackendChange(event); });
  };

  var proto = EndpointWorkspace.prototype;

  proto.layerSize = function () {
    var w = this.layer.clientWidth, h = this.layer.clientHeight;
    return w === 0 || h === 0 ? [window.innerWidth, window.innerHeight] : [w, h];
  };

  var TITLE_BAR = 44;

  // A moved window keeps its title bar inside the layer; a window taller than
  // the room left below may hang past the bottom, its content scrolls.
  proto.clampPosition = function (win) {
    var size = this.layerSize();
    win.x = Math.max(8, Math.min(win.x, Math.max(8, size[0] - win.width - 8)));
    win.y = Math.max(8, Math.min(win.y, Math.max(8, size[1] - TITLE_BAR - 8)));
  };

  // A window that opens is wholly inside the layer when it fits there.
  proto.placeInside = function (win) {
    this.clampPosition(win);
    var size = this.layerSize();
    win.y = Math.max(8, Math.min(win.y, size[1] - win.height - 8));
  };

  proto.endpointGeometry = function (win) {
    var size = this.layerSize();
    win.width = Math.min(480, Math.max(340, size[0] - 32));
    win.height = Math.min(650, Math.max(420, size[1] - 48));
    var n = this.cascade++;
    var right = size[0] - win.width - 18;
    var left = Math.max(18, right - 0.78 * win.width);
    win.x = n % 2 === 0 ? left : right;
    win.y = 38 + 34 * (Math.floor(n / 2) % 5);
    this.placeInside(win);
  };

  proto.backendGeometry = function (win) {
    var size = this.layerSize();
    win.width = Math.min(560, Math.max(340, size[0] - 32));
    win.height = Math.min(700, Math.max(420, size[1] - 48));
    win.x = size[0] - win.width - 38;
    win.y = 46;
    this.placeInside(win);
  };

  proto.execute = function (win) {
    try {
      return this.engine.execute(win.endpointId, win.request);
    } catch (error) {
      var text = core.message(error, "Virtual endpoint execution failed");
      return { endpointId: win.endpointId, status: "500", body: { error: text }, requestErrors: [text], responseErrors: [] };
    }
  };

  // A window's defaults. A new window shows no response until it is run; a
  // reset one runs again when it only reads.
  proto.freshRequest = function (win, rerun) {
    var endpoint = this.endpoints.get(win.endpointId);
    win.request = this.engine.defaultRequest(win.endpointId);
    win.bodyText = core.jsonText(win.request.body);
    win.requestView = "schema";
    win.responseView = "schema";
    win.requestError = undefined;
    win.response = rerun && READ_METHODS.includes(String(endpoint.method).toUpperCase()) ? this.execute(win) : undefined;
    win.notice = this.engine.unavailable(win.endpointId);
  };

  proto.openEndpoint = function (endpointId) {
    var id = "endpoint:" + endpointId;
    var existing = this.windows.get(id);
    if (existing) {
      existing.minimized = false;
      this.focusWindow(id);
      this.render();
      return;
    }
    if (!this.endpoints.has(String(endpointId))) return;
    var win = { id: id, kind: "endpoint", endpointId: String(endpointId), minimized: false };
    this.freshRequest(win);
    this.endpointGeometry(win);
    win.zIndex = ++this.stack;
    this.windows.set(id, win);
    this.activeId = id;
    this.render();
  };

  proto.openBackend = function () {
    var id = "virtual-backend";
    var existing = this.windows.get(id);
    if (existing) {
      existing.minimized = false;
      this.focusWindow(id);
      this.render();
      return;
    }
    var win = { id: id, kind: "backend", jsonText: this.store.editableText(), dirty: false, minimized: false };
    this.backendGeometry(win);
    win.zIndex = ++this.stack;
    this.windows.set(id, win);
    this.activeId = id;
    this.render();
  };

  proto.commit = function (action) {
    this.committing = true;
    try {
      return action();
    } finally {
      // A failed action must not leave later store events queued for ever.
      this.committing = false;
    }
  };

  proto.resetBackend = function () {
    var self = this;
    try {
      this.commit(function () { self.store.reset(); });
      var backend = this.windows.get("virtual-backend");
      if (backend) {
        backend.dirty = false;
        backend.error = undefined;
        backend.jsonText = this.store.editableText();
      }
    } finally {
      this.flushQueuedChange();
    }
  };

  proto.runEndpoint = function (win) {
    var self = this;
    var body;
    try {
      body = core.parseBoundedJson(win.bodyText);
    } catch (error) {
      var text = core.message(error, "Request body is not valid JSON");
      win.requestError = text;
      win.response = { endpointId: win.endpointId, status: "422", body: { error: text }, requestErrors: [text], responseErrors: [] };
      win.notice = "Request was not sent to the virtual backend";
      this.flushQueuedChange();
      return;
    }
    win.request.body = body;
    win.requestError = undefined;
    try {
      var result = this.commit(function () { return self.engine.execute(win.endpointId, win.request); });
      win.response = result;
      win.notice = !/^2\d\d$/.test(String(result.status)) ? "Request failed with status " + result.status
        : result.changedResource ? "Updated " + result.changedResource + " in virtual backend" : "Request completed";
    } catch (error) {
      var failure = core.message(error, "Virtual endpoint execution failed");
      win.response = { endpointId: win.endpointId, status: "500", body: { error: failure }, requestErrors: [failure], responseErrors: [] };
      win.notice = "Request failed: " + failure;
    }
    this.flushQueuedChange();
  };

  proto.switchRequestView = function (win, view) {
    if (view === "schema") {
      try {
        win.request.body = core.parseBoundedJson(win.bodyText);
        win.requestError = undefined;
      } catch (error) {
        win.requestError = core.message(error, "Request body is not valid JSON");
        this.render();
        return;
      }
    }
    win.requestView = view;
    this.render();
  };

  proto.applyBackendJson = function (win) {
    var self = this;
    try {
      var snapshot = core.parseBackendJson(win.jsonText);
      this.commit(function () { self.store.replaceEditableSnapshot(snapshot); });
      win.dirty = false;
      win.error = undefined;
      win.notice = "Backend JSON applied";
      win.jsonText = this.store.editableText();
    } catch (error) {
      win.error = core.message(error, "Virtual backend JSON is invalid");
      win.notice = undefined;
    }
    this.flushQueuedChange();
  };

  proto.importBackend = function (win, input) {
    var file = input.files && input.files[0];
    var self = this;
    input.value = "";
    if (!file) return;
    if (file.size > core.RAW_TEXT_LIMIT) {
      win.error = "Import is limited to 2 MB of compact JSON";
      this.render();
      return;
    }
    file.text().then(function (text) {
      try {
        core.parseBackendJson(text);
        win.jsonText = text;
        win.dirty = true;
        win.error = undefined;
        win.notice = file.name + " loaded · Apply JSON to replace the backend";
      } catch (error) {
        win.error = core.message(error, "The selected file is not valid JSON");
      }
      self.render();
    }, function (error) {
      win.error = core.message(error, "The selected file is not valid JSON");
      self.render();
    });
  };

  proto.exportBackend = function () {
    var blob = new Blob([this.store.editableText()], { type: "application/json" });
    var url = URL.createObjectURL(blob);
    var link = document.createElement("a");
    link.href = url;
    link.download = "railvane-backend.json";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 0);
  };

  proto.receiveBackendChange = function (event) {
    if (this.committing) {
      this.queued = event;
      return;
    }
    this.applyBackendChange(event);
  };

  proto.flushQueuedChange = function () {
    var event = this.queued;
    this.queued = null;
    if (event) this.applyBackendChange(event);
    else this.render();
  };

  proto.resetEndpointWindow = function (win, label) {
    this.freshRequest(win, true);
    win.notice = label + " · window reset";
  };

  proto.applyBackendChange = function (event) {
    var whole = event.resource === "*";
    var label = event.endpointId === "virtual-backend:reset" ? "Backend reset" : "Backend JSON applied";
    var source;
    if (whole) {
      source = event.endpointId === "virtual-backend:reset" ? "Backend reset" : "Backend JSON";
    } else {
      var origin = this.endpoints.get(String(event.endpointId));
      source = origin ? String(origin.method) + " " + String(origin.path) : String(event.endpointId);
    }
    for (var win of this.windows.values()) {
      if (win.kind === "backend") {
        if (!win.dirty) win.jsonText = this.store.editableText();
        win.notice = whole ? label + " · endpoint windows reset" : source + " updated " + event.resource;
      } else if (whole) {
        this.resetEndpointWindow(win, label);
      } else {
        var operation = this.store.operation(win.endpointId);
        if (!operation || operation.resource !== event.resource) continue;
        win.notice = source + " changed " + event.resource;
        var method = String(this.endpoints.get(win.endpointId).method).toUpperCase();
        if (method === "GET" || method === "HEAD") win.response = this.execute(win);
      }
    }
    this.render();
  };

  proto.focusWindow = function (id) {
    var win = this.windows.get(id);
    if (!win) return;
    win.zIndex = ++this.stack;
    this.activeId = id;
    this.applyActiveState();
  };

  proto.closeWindow = function (id) {
    this.windows.delete(id);
    if (this.activeId === id) {
      var top = null;
      for (var win of this.windows.values()) if (!top || win.zIndex > top.zIndex) top = win;
      this.activeId = top ? top.id : null;
    }
    this.render();
  };

  proto.windowElements = function () {
    return Array.prototype.filter.call(this.layer.children, function (el) { return el.hasAttribute("data-window-id"); });
  };

  proto.applyActiveState = function () {
    for (var element of this.windowElements()) {
      var win = this.windows.get(element.getAttribute("data-window-id"));
      element.classList.toggle("active", element.getAttribute("data-window-id") === this.activeId);
      if (win) element.style.setProperty("--window-z", String(win.zIndex));
    }
    for (var button of this.layer.querySelectorAll("[data-focus-window]")) {
      button.classList.toggle("active", button.getAttribute("data-focus-window") === this.activeId);
    }
    // Only stations whose marks change are touched: a large map has many.
    if (this.stations === null) {
      this.stations = new Map();
      for (var station of document.querySelectorAll(".station")) {
        var id = "endpoint:" + station.getAttribute("data-endpoint-id");
        if (!this.stations.has(id)) this.stations.set(id, []);
        this.stations.get(id).push(station);
      }
    }
    var marks = new Map();
    for (var windowId of this.windows.keys()) {
      if (this.stations.has(windowId)) marks.set(windowId, windowId === this.activeId ? "active" : "open");
    }
    var ids = new Set(Array.from(marks.keys()).concat(Array.from(this.marked.keys())));
    for (var marked of ids) {
      var mark = marks.get(marked);
      if (mark === this.marked.get(marked)) continue;
      for (var element2 of this.stations.get(marked) || []) {
        element2.classList.toggle("window-open", mark !== undefined);
        element2.classList.toggle("window-active", mark === "active");
      }
    }
    this.marked = marks;
  };

  proto.captureGeometry = function () {
    if (core.isCompact()) return;
    var origin = this.layer.getBoundingClientRect();
    for (var element of this.windowElements()) {
      var win = this.windows.get(element.getAttribute("data-window-id"));
      if (!win || win.minimized) continue;
      var box = element.getBoundingClientRect();
      if (box.width < 240 || box.height < 160) continue;
      win.x = box.left - origin.left;
      win.y = box.top - origin.top;
      win.width = box.width;
      win.height = box.height;
    }
  };

  // What the templates read: the map and the store, never the DOM.
  proto.view = function () {
    var store = this.store;
    return { endpoints: this.endpoints, schemas: this.schemas, activeId: this.activeId,
      operationOf: function (/** @type {string} */ id) { return store.operation(id); } };
  };

  var syncAttributes = function (old, fresh) {
    for (var name of old.getAttributeNames()) if (!fresh.hasAttribute(name)) old.removeAttribute(name);
    for (var attribute of Array.from(fresh.attributes)) {
      if (old.getAttribute(attribute.name) !== attribute.value) old.setAttribute(attribute.name, attribute.value);
    }
  };

  var FIELD_TAGS = ["INPUT", "TEXTAREA", "SELECT"];

  // A form field stays when its markup and its live value are those of the
  // fresh one; a text area's text is its value, not its markup.
  var sameField = function (old, fresh) {
    if (old.nodeName !== fresh.nodeName || old.value !== fresh.value) return false;
    if (old.nodeName === "TEXTAREA") {
      var a = old.getAttributeNames(), b = fresh.getAttributeNames();
      return a.length === b.length && a.every(function (n) { return old.getAttribute(n) === fresh.getAttribute(n); });
    }
    return old.isEqualNode(fresh);
  };

  // Brings `old` to the markup of `fresh` node by node. Equal subtrees stay
  // as they are, so a run lays out only what it changed and keeps focus and
  // scroll positions. Form fields are kept or replaced whole, never patched,
  // since their live values do not follow their markup. The store editor is
  // kept: its text is written apart (refreshEditor).
  var morph = function (old, fresh) {
    syncAttributes(old, fresh);
    var olds = Array.from(old.childNodes), news = Array.from(fresh.childNodes);
    for (var i = 0; i < news.length; i++) {
      var o = olds[i], n = news[i];
      if (o === undefined) {
        old.appendChild(n);
      } else if (o.nodeType !== n.nodeType || o.nodeName !== n.nodeName) {
        old.replaceChild(n, o);
      } else if (o.nodeType !== 1) {
        if (o.nodeValue !== n.nodeValue) o.nodeValue = n.nodeValue;
      } else if (o.hasAttribute("data-backend-json") && n.hasAttribute("data-backend-json")) {
        syncAttributes(o, n);
      } else if (FIELD_TAGS.includes(o.nodeName)) {
        if (!sameField(o, n)) old.replaceChild(n, o);
      } else if (!o.isEqualNode(n)) {
        morph(o, n);
      }
    }
    for (var j = news.length; j < olds.length; j++) olds[j].remove();
  };

  var elementOf = function (html) {
    var holder = document.createElement("template");
    holder.innerHTML = html;
    return /** @type {HTMLElement} */ (holder.content.firstElementChild);
  };

  // Renders each window and the dock as text and patches only what changed
  // (see morph). The store editor's text stays out of the markup: its text
  // area is carried over, and written only when the store text changed, so a
  // large store costs nothing per run.
  proto.render = function () {
    this.captureGeometry();
    var ordered = Array.from(this.windows.values()).sort(function (a, b) { return a.zIndex - b.zIndex; });
    var view = this.view();
    var previous = this.rendered;
    var next = new Map();
    var current = new Map();
    for (var child of Array.from(this.layer.children)) {
      current.set(child.hasAttribute("data-window-id") ? child.getAttribute("data-window-id") : "dock", child);
    }
    var nodes = [];
    var dockHtml = core.templates.mobileDock(ordered, view);
    if (dockHtml !== "") {
      var dock = current.get("dock");
      nodes.push(dock && previous.get("dock") === dockHtml ? dock : elementOf(dockHtml));
      next.set("dock", dockHtml);
    }
    for (var win of ordered) {
      var shown = win.kind === "backend" ? Object.assign({}, win, { jsonText: "" }) : win;
      var html = core.templates.windowHtml(shown, view);
      var old = current.get(win.id);
      next.set(win.id, html);
      var before = old ? previous.get(win.id) : undefined;
      if (before === html) {
        nodes.push(old);
        continue;
      }
      // The opening tag holds the window's place and stacking, which change
      // on every focus; the content mostly does not.
      var split = html.indexOf(">") + 1;
      if (before !== undefined && before.slice(before.indexOf(">") + 1) === html.slice(split)) {
        syncAttributes(old, elementOf(html.slice(0, split) + "</article>"));
        nodes.push(old);
        continue;
      }
      var element = elementOf(html);
      if (old) {
        morph(old, element);
        element = old;
      } else if (win.kind === "backend") {
        this.editor = /** @type {HTMLTextAreaElement} */ (element.querySelector("[data-backend-json]"));
        this.editor.value = win.jsonText;
        this.editorText = win.jsonText;
      }
      nodes.push(element);
    }
    this.rendered = next;
    this.placeNodes(nodes);
    this.applyActiveState();
    this.refreshEditor();
  };

  // Puts the layer's children in the given order. The store window stays
  // where it is and the others move around it: moving its text area lays
  // the whole text out anew.
  proto.placeNodes = function (nodes) {
    var layer = this.layer;
    var editorWindow = this.editor ? this.editor.closest("[data-window-id]") : null;
    var at = Math.max(0, nodes.indexOf(editorWindow));
    for (var child of Array.from(layer.children)) if (!nodes.includes(child)) child.remove();
    if (nodes.length === 0) return;
    if (nodes[at].parentNode !== layer) layer.insertBefore(nodes[at], layer.firstChild);
    for (var i = at - 1; i >= 0; i--) {
      if (nodes[i].nextSibling !== nodes[i + 1]) layer.insertBefore(nodes[i], nodes[i + 1]);
    }
    for (var j = at + 1; j < nodes.length; j++) {
      if (nodes[j - 1].nextSibling !== nodes[j]) layer.insertBefore(nodes[j], nodes[j - 1].nextSibling);
    }
  };

  // Writes the store's text into the editor when it changed. A new text in a
  // large text area takes long to lay out, so it is written after the run
  // that changed it has been shown.
  proto.refreshEditor = function () {
    var backend = this.windows.get("virtual-backend");
    // A minimized editor is brought up to date when it is shown again.
    if (!backend || backend.minimized || !this.editor || this.editorText === backend.jsonText) return;
    var self = this;
    if (this.editorPending) return;
    this.editorPending = true;
    var write = function () {
      self.editorPending = false;
      var current = self.windows.get("virtual-backend");
      if (!current || current.minimized || !self.editor || self.editorText === current.jsonText) return;
      self.editor.value = current.jsonText;
      self.editorText = current.jsonText;
    };
    // A large text waits for the next frame, so that the answer that changed
    // the store is painted before the text is laid out.
    if (backend.jsonText.length <= LIGHT_EDITOR_TEXT) {
      write();
    } else if (typeof window.requestAnimationFrame === "function") {
      window.requestAnimationFrame(function () { setTimeout(write, 0); });
    } else {
      setTimeout(write, 0);
    }
  };

  proto.windowOf = function (target) {
    var element = target.closest("[data-window-id]");
    if (!element || !this.layer.contains(element)) return null;
    return this.windows.get(element.getAttribute("data-window-id")) || null;
  };

  // What each data-window-action button does to its window.
  /** @type {Object<string, function(EndpointWorkspace, any, Event): void>} */
  var ACTIONS = {
    "close": function (ws, win) { ws.closeWindow(win.id); },
    "minimize": function (ws, win) { win.minimized = !win.minimized; ws.render(); },
    "run": function (ws, win) { ws.runEndpoint(win); },
    "request-schema": function (ws, win) { ws.switchRequestView(win, "schema"); },
    "request-json": function (ws, win) { ws.switchRequestView(win, "json"); },
    "response-schema": function (ws, win) { win.responseView = "schema"; ws.render(); },
    "response-json": function (ws, win) { win.responseView = "json"; ws.render(); },
    "backend-apply": function (ws, win) { ws.applyBackendJson(win); },
    "backend-reset": function (ws) { ws.resetBackend(); },
    "backend-import": function (ws, win, event) {
      var element = /** @type {Element} */ (event.target).closest("[data-window-id]");
      var input = element && element.querySelector("[data-backend-file]");
      if (input) /** @type {HTMLElement} */ (input).click();
    },
    "backend-export": function (ws) { ws.exportBackend(); },
  };

  proto.handleClick = function (event) {
    var dock = event.target.closest("[data-focus-window]");
    if (dock) {
      var target = this.windows.get(dock.getAttribute("data-focus-window"));
      if (!target) return;
      if (target.minimized) {
        target.minimized = false;
        this.focusWindow(target.id);
        this.render();
      } else {
        this.focusWindow(target.id);
      }
      return;
    }
    var win = this.windowOf(event.target);
    if (!win) return;
    this.focusWindow(win.id);
    var button = event.target.closest("[data-window-action]");
    var action = button ? button.getAttribute("data-window-action") : null;
    if (action !== null && core.hasOwn(ACTIONS, action)) ACTIONS[action](this, win, event);
  };

  proto.handleBodyField = function (win, field) {
    var pointer = field.getAttribute("data-body-field-path") || "";
    var kind = field.getAttribute("data-body-field-kind");
    var text = String(field.value);
    // A number input holding text it cannot read (say "1e") reports an empty
    // value: that is a bad number, not a cleared field.
    var unreadable = Boolean(field.validity && field.validity.badInput);
    try {
      var remove = !unreadable && field.getAttribute("data-body-field-required") !== "true" && text.trim() === "";
      var value = remove ? undefined : core.readField(kind, unreadable ? "" : text);
      win.request.body = core.writeAtPointer(win.request.body, pointer, value, remove);
      win.bodyText = core.jsonText(win.request.body);
      field.classList.remove("invalid");
      field.removeAttribute("aria-invalid");
      field.removeAttribute("title");
    } catch (error) {
      field.classList.add("invalid");
      field.setAttribute("aria-invalid", "true");
      field.setAttribute("title", core.message(error, "Invalid field value"));
    }
  };

  proto.handleInput = function (event) {
    var target = event.target;
    var win = this.windowOf(target);
    if (!win) return;
    if (target.hasAttribute("data-backend-json")) {
      win.jsonText = String(target.value);
      this.editorText = win.jsonText;
      win.dirty = true;
      win.error = undefined;
      var element = target.closest("[data-window-id]");
      var marker = element.querySelector(".backend-dirty-state");
      if (marker) {
        marker.classList.add("dirty");
        marker.textContent = "Unsaved changes";
      }
      var box = element.querySelector(".backend-editor-error");
      if (box) box.remove();
    } else if (target.hasAttribute("data-body-field-path")) {
      this.handleBodyField(win, target);
    } else if (target.hasAttribute("data-request-body")) {
      win.bodyText = String(target.value);
      win.requestError = undefined;
      target.removeAttribute("aria-invalid");
      var errorBox = target.closest("[data-window-id]").querySelector(".request-view-error");
      if (errorBox) errorBox.remove();
    } else if (target.hasAttribute("data-request-location")) {
      var location = target.getAttribute("data-request-location");
      var name = target.getAttribute("data-request-name");
      var group = win.request.parameters[location];
      if (!core.isPlainObject(group)) return;
      var raw = String(target.value);
      if (raw === "") {
        delete group[name];
        return;
      }
      var parameter = core.parametersOf(this.endpoints.get(win.endpointId)).find(function (p) {
        return p.location === location && String(p.name) === name;
      });
      core.defineOwn(group, name, core.readParameter(this.schemas, parameter ? parameter.schema_id : undefined, raw));
    }
  };

  proto.handleChange = function (event) {
    var target = event.target;
    var win = this.windowOf(target);
    if (!win) return;
    if (target.hasAttribute("data-backend-file")) this.importBackend(win, target);
    else if (target.tagName === "SELECT" && target.hasAttribute("data-body-field-path")) this.handleBodyField(win, target);
  };

  proto.handlePointerDown = function (event) {
    var win = this.windowOf(event.target);
    if (!win) return;
    if (win.zIndex !== this.stack || this.activeId !== win.id) this.focusWindow(win.id);
    var handle = event.target.closest("[data-window-drag-handle]");
    if (!handle || event.target.closest("button, input, textarea, select") || core.isCompact()) return;
    var element = event.target.closest("[data-window-id]");
    element.setPointerCapture(event.pointerId);
    element.classList.add("dragging");
    this.drag = { pointerId: event.pointerId, id: win.id, startX: event.clientX, startY: event.clientY,
      x: win.x, y: win.y, element: element };
  };

  proto.handlePointerMove = function (event) {
    var drag = this.drag;
    if (!drag || event.pointerId !== drag.pointerId) return;
    var win = this.windows.get(drag.id);
    if (!win) return;
    win.x = drag.x + event.clientX - drag.startX;
    win.y = drag.y + event.clientY - drag.startY;
    this.clampPosition(win);
    drag.element.style.setProperty("--window-x", win.x + "px");
    drag.element.style.setProperty("--window-y", win.y + "px");
  };

  proto.handlePointerUp = function (event) {
    var drag = this.drag;
    if (!drag || event.pointerId !== drag.pointerId) return;
    this.drag = null;
    drag.element.classList.remove("dragging");
    if (drag.element.hasPointerCapture(event.pointerId)) drag.element.releasePointerCapture(event.pointerId);
    this.captureGeometry();
  };

  core.EndpointWorkspace = EndpointWorkspace;
})(RailvaneViewerCore);
