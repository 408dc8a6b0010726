// Viewer workspace: the floating endpoint and backend windows over the map,
// rendered as escaped HTML into the layer and driven by delegated events.
/* global RailvaneViewerCore */
(function (core) {
  "use strict";

  var COMPACT = "(max-width: 900px)";
  var READ_METHODS = ["GET", "HEAD", "OPTIONS"];
  var LOCATIONS = [["path", "Path"], ["query", "Query"], ["header", "Headers"], ["cookie", "Cookies"]];
  var STATUS_LABELS = { "200": "200 OK", "201": "201 Created", "202": "202 Accepted", "204": "204 No Content",
    "400": "400 Bad Request", "404": "404 Not Found", "422": "422 Unprocessable Entity", "500": "500 Internal Error" };
  var FIELD_BUDGET = 500;

  var u = function (text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
  };
  var jsonText = function (value) {
    var text = JSON.stringify(value, null, 2);
    return text === undefined ? "null" : text;
  };
  var methodClass = function (method) {
    var name = String(method).toLowerCase().replace(/[^a-z0-9_-]/g, "-");
    return "method-" + (name === "" ? "unknown" : name);
  };
  var message = function (error, fallback) {
    return error && error.message ? String(error.message) : fallback;
  };
  var isCompact = function () {
    return typeof window.matchMedia === "function" && window.matchMedia(COMPACT).matches;
  };

  var ICONS = {
    close: "<path d=\"M5 5l14 14M19 5L5 19\"/>",
    minimize: "<path d=\"M5 12h14\"/>",
    play: "<path d=\"m8 5 11 7-11 7Z\"/>",
    database: "<ellipse cx=\"12\" cy=\"5\" rx=\"7\" ry=\"3\"/><path d=\"M5 5v6c0 1.7 3.1 3 7 3s7-1.3 7-3V5M5 11v6c0 1.7 3.1 3 7 3s7-1.3 7-3v-6\"/>",
    reset: "<path d=\"M4 7v5h5M5.6 16a8 8 0 1 0 .4-9l-2 2\"/>",
    import: "<path d=\"M12 3v12m0 0 4-4m-4 4-4-4M5 18v3h14v-3\"/>",
    export: "<path d=\"M12 21V9m0 0 4 4m-4-4-4 4M5 6V3h14v3\"/>",
    drag: [[8, 6], [16, 6], [8, 12], [16, 12], [8, 18], [16, 18]].map(function (p) {
      return "<circle cx=\"" + p[0] + "\" cy=\"" + p[1] + "\" r=\"1\"/>";
    }).join(""),
    schema: "<rect x=\"4\" y=\"4\" width=\"6\" height=\"5\" rx=\"1\"/><rect x=\"14\" y=\"15\" width=\"6\" height=\"5\" rx=\"1\"/><path d=\"M10 6.5h4a2 2 0 0 1 2 2V15M7 9v3a3 3 0 0 0 3 3h4\"/>",
    json: "<path d=\"M8 3H6a2 2 0 0 0-2 2v4a2 2 0 0 1-2 2 2 2 0 0 1 2 2v6a2 2 0 0 0 2 2h2M16 3h2a2 2 0 0 1 2 2v4a2 2 0 0 0 2 2 2 2 0 0 0-2 2v6a2 2 0 0 1-2 2h-2\"/>",
  };
  var icon = function (name) {
    return "<svg class=\"ui-icon\" viewBox=\"0 0 24 24\" aria-hidden=\"true\">" + ICONS[name] + "</svg>";
  };

  // ---- schema texts -------------------------------------------------------

  var typeLabel = function (schemas, id, depth, seen) {
    var schema = schemas.get(String(id));
    if (!schema) return "unresolved";
    depth = depth || 0;
    seen = seen || new Set();
    var kind = String(schema.kind);
    if (depth >= 8 || seen.has(String(id))) return kind;
    if (kind === "array") {
      if (schema.items === undefined || schema.items === null) return "array";
      var next = new Set(seen);
      next.add(String(id));
      return "array<" + typeLabel(schemas, schema.items, depth + 1, next) + ">";
    }
    if (core.listOf(schema.enum_values).length > 0) return kind + " · enum";
    if (schema.format) return kind + " · " + schema.format;
    return kind;
  };

  var literalText = function (literal) {
    var value = core.literalValue(literal);
    return typeof value === "string" ? value : jsonText(value);
  };

  var schemaHint = function (schema) {
    var values = core.listOf(schema.enum_values);
    if (values.length > 0) {
      var text = "one of " + values.slice(0, 50).map(literalText).join(", ");
      return values.length > 50 ? text + ", +" + (values.length - 50) + " more" : text;
    }
    var parts = [];
    var c = core.isPlainObject(schema.constraints) ? schema.constraints : {};
    var add = function (key, pattern) {
      if (c[key] !== undefined && c[key] !== null) parts.push(pattern.replace("{}", c[key]));
    };
    add("min_length", "min {} chars");
    add("max_length", "max {} chars");
    add("minimum", "min {}");
    add("maximum", "max {}");
    add("min_items", "min {} items");
    add("max_items", "max {} items");
    if (schema.nullable === true) parts.push("nullable");
    return parts.join(" · ");
  };

  var fieldLabel = function (schemas, name, schemaId, isRequired) {
    var schema = schemas.get(String(schemaId));
    var hint = schema ? schemaHint(schema) : "";
    return "<strong>" + u(name) + (isRequired ? " *" : "") + "</strong><code>" + u(typeLabel(schemas, schemaId)) +
      "</code>" + (hint ? "<small>" + u(hint) + "</small>" : "");
  };

  var pointerOf = function (path) {
    return path.map(function (name) { return "/" + String(name).replace(/~/g, "~0").replace(/\//g, "~1"); }).join("");
  };

  // ---- request body form ---------------------------------------------------

  var bodyField = function (ctx, field) {
    if (ctx.budget <= 0) return "";
    ctx.budget -= 1;
    var schemas = ctx.schemas;
    var schema = schemas.get(String(field.schemaId));
    var label = fieldLabel(schemas, field.name, field.schemaId, field.required);
    var pointer = pointerOf(field.path);
    var accessible = field.path.length > 0 ? field.path.join(".") : field.name;
    var attrs = " aria-label=\"" + u(accessible) + "\" data-body-field-path=\"" + u(pointer) +
      "\" data-body-field-required=\"" + (field.required ? "true" : "false") + "\"";
    var inputAttrs = attrs + (field.required ? " required" : "") + " autocomplete=\"off\" spellcheck=\"false\"";
    var value = field.value;
    var jsonField = function () {
      return "<label class=\"body-schema-field body-schema-json-field\"><span>" + label + "</span><textarea" + inputAttrs +
        " data-body-field-kind=\"json\">" + u(jsonText(value === undefined ? null : value)) + "</textarea></label>";
    };
    if (!schema) return jsonField();
    var kind = String(schema.kind);
    var values = core.listOf(schema.enum_values);
    if (kind === "object" && field.depth < 3 && !field.seen.has(String(field.schemaId))) {
      var seen = new Set(field.seen);
      seen.add(String(field.schemaId));
      var nested = core.isPlainObject(value) ? value : {};
      return "<fieldset class=\"nested-schema-group\"><legend>" + label + "</legend>" +
        core.listOf(schema.properties).slice(0, FIELD_BUDGET).map(function (p) {
          return bodyField(ctx, { name: String(p.name), schemaId: p.schema_id, required: p.required === true,
            value: core.hasOwn(nested, String(p.name)) ? nested[p.name] : undefined,
            path: field.path.concat([String(p.name)]), depth: field.depth + 1, seen: seen });
        }).join("") + "</fieldset>";
    }
    var wrap = function (control) {
      return "<label class=\"body-schema-field\"><span>" + label + "</span>" + control + "</label>";
    };
    if (values.length > 0) {
      var current = value === undefined ? jsonText(core.literalValue(values[0])) : jsonText(value);
      return wrap("<select" + attrs + " data-body-field-kind=\"enum\">" + values.slice(0, FIELD_BUDGET).map(function (literal) {
        var text = jsonText(core.literalValue(literal));
        return "<option value=\"" + u(text) + "\"" + (text === current ? " selected" : "") + ">" + u(literalText(literal)) + "</option>";
      }).join("") + "</select>");
    }
    if (kind === "string") {
      var types = { email: "email", date: "date", uri: "url", url: "url" };
      var type = core.hasOwn(types, String(schema.format)) ? types[schema.format] : "text";
      return wrap("<input type=\"" + type + "\"" + inputAttrs + " data-body-field-kind=\"string\" value=\"" +
        u(typeof value === "string" ? value : "") + "\">");
    }
    if (kind === "integer" || kind === "number") {
      return wrap("<input type=\"number\"" + (kind === "integer" ? " step=\"1\"" : "") + inputAttrs +
        " data-body-field-kind=\"" + kind + "\" value=\"" + u(typeof value === "number" ? String(value) : "") + "\">");
    }
    if (kind === "boolean") {
      return wrap("<select" + attrs + " data-body-field-kind=\"boolean\"><option value=\"true\"" +
        (value === true ? " selected" : "") + ">true</option><option value=\"false\"" +
        (value === true ? "" : " selected") + ">false</option></select>");
    }
    if (kind === "null") {
      return "<div class=\"body-schema-field\"><span>" + label + "</span><code>null</code></div>";
    }
    return jsonField();
  };

  var bodyForm = function (schemas, body, current) {
    var schema = schemas.get(String(body.schema_id));
    if (!schema) return "<div class=\"schema-unresolved\">The request body schema could not be resolved.</div>";
    var ctx = { schemas: schemas, budget: FIELD_BUDGET };
    var seen = new Set([String(body.schema_id)]);
    var fields;
    if (String(schema.kind) === "object") {
      var object = core.isPlainObject(current) ? current : {};
      fields = core.listOf(schema.properties).slice(0, FIELD_BUDGET).map(function (p) {
        return bodyField(ctx, { name: String(p.name), schemaId: p.schema_id, required: p.required === true,
          value: core.hasOwn(object, String(p.name)) ? object[p.name] : undefined,
          path: [String(p.name)], depth: 0, seen: seen });
      }).join("");
      if (fields === "") fields = "<p class=\"schema-unresolved\">This object schema has no declared fields.</p>";
    } else {
      fields = bodyField(ctx, { name: "Body", schemaId: body.schema_id, required: true, value: current,
        path: [], depth: 0, seen: new Set() });
    }
    return "<section class=\"body-schema-card\"><header class=\"body-schema-heading\"><div><span>Body · " +
      u(body.media_type || "") + "</span><strong>" + u(schema.name || "Request schema") +
      "</strong><small>Fill the typed fields — Body JSON is built automatically</small></div><code>" +
      u(typeLabel(schemas, body.schema_id)) + "</code></header><div class=\"body-schema-fields\">" + fields +
      "</div></section>";
  };

  var readField = function (kind, text) {
    if (kind === "string") return text;
    if (kind === "integer") {
      var integer = Number(text);
      if (text.trim() === "" || !Number.isInteger(integer)) throw new Error("Expected an integer");
      return integer;
    }
    if (kind === "number") {
      if (text.trim() === "") throw new Error("Expected a number");
      var number = Number(text);
      if (!Number.isFinite(number)) throw new Error("Expected a finite number");
      return number;
    }
    if (kind === "boolean") return text === "true";
    var value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      throw new Error("Expected bounded JSON", { cause: error });
    }
    if (!core.isBoundedJson(value, 10000)) throw new Error("Expected bounded JSON");
    return value;
  };

  var writeAtPointer = function (body, pointer, value, remove) {
    if (pointer === "") return remove ? null : value;
    var tokens = pointer.split("/").slice(1).map(function (t) { return t.replace(/~1/g, "/").replace(/~0/g, "~"); });
    var root = core.isPlainObject(body) ? core.deepCopy(body) : {};
    var node = root;
    for (var i = 0; i < tokens.length - 1; i++) {
      if (!core.hasOwn(node, tokens[i]) || !core.isPlainObject(node[tokens[i]])) core.defineOwn(node, tokens[i], {});
      node = node[tokens[i]];
    }
    var last = tokens[tokens.length - 1];
    if (remove) delete node[last];
    else core.defineOwn(node, last, value);
    return root;
  };

  // ---- response card ------------------------------------------------------

  var isSuccess = function (status) { return /^2\d\d$/.test(String(status)); };
  var firstContent = function (response) { return core.listOf(response.contents)[0]; };

  var valueText = function (value, shown) {
    if (!shown) return "Run endpoint";
    if (value === undefined) return "Not returned";
    if (typeof value === "string") return value;
    if (value === null || typeof value === "number" || typeof value === "boolean") return String(value);
    return jsonText(value);
  };

  var responseFields = function (ctx, schemaId, value, path, depth, seen) {
    var schema = ctx.schemas.get(String(schemaId));
    if (!schema) return "<p class=\"schema-unresolved\">Unresolved schema</p>";
    var kind = String(schema.kind);
    if (kind === "object") {
      var props = core.listOf(schema.properties).slice(0, FIELD_BUDGET);
      if (props.length === 0) return "<p class=\"schema-unresolved\">This response object has no declared fields.</p>";
      var next = new Set(seen);
      next.add(String(schemaId));
      return props.map(function (p) {
        var has = core.isPlainObject(value) && core.hasOwn(value, String(p.name));
        return responseField(ctx, String(p.name), p.schema_id, p.required === true, has ? value[p.name] : undefined,
          path.concat([String(p.name)]), depth, next);
      }).join("");
    }
    if (kind === "array") return arrayBlock(ctx, schema, value, path, depth, seen);
    return responseField(ctx, "response", schemaId, false, value, path, depth, seen);
  };

  var responseField = function (ctx, name, schemaId, isRequired, value, path, depth, seen) {
    if (ctx.budget <= 0) return "";
    ctx.budget -= 1;
    var schema = ctx.schemas.get(String(schemaId));
    var label = fieldLabel(ctx.schemas, name, schemaId, isRequired);
    var kind = schema ? String(schema.kind) : "";
    var usable = depth < 4 && !seen.has(String(schemaId)) && (!ctx.shown || value !== undefined);
    if (kind === "object" && usable) {
      return "<fieldset class=\"nested-schema-group response-schema-group\"><legend>" + label + "</legend>" +
        responseFields(ctx, schemaId, value, path, depth + 1, seen) + "</fieldset>";
    }
    if (kind === "array" && usable) {
      return "<fieldset class=\"nested-schema-group response-schema-group response-array-group\"><legend>" + label +
        "</legend>" + arrayBlock(ctx, schema, value, path, depth + 1, seen) + "</fieldset>";
    }
    var missing = ctx.shown && value === undefined;
    return "<div class=\"body-schema-field response-schema-field" + (missing ? " missing" : "") + "\"><span>" + label +
      "</span><output class=\"response-field-value\" data-response-field-path=\"" + u(pointerOf(path)) +
      "\" aria-label=\"response." + u(path.join(".")) + "\">" + u(valueText(value, ctx.shown)) + "</output></div>";
  };

  var arrayBlock = function (ctx, schema, value, path, depth, seen) {
    if (schema.items === undefined || schema.items === null) {
      return "<div class=\"body-schema-field response-schema-field\"><span><strong>items</strong><code>array</code></span>" +
        "<output class=\"response-field-value multiline\" aria-label=\"response." + u(path.concat(["items"]).join(".")) +
        "\">" + u(valueText(value, ctx.shown)) + "</output></div>";
    }
    var items = Array.isArray(value) ? value : [];
    if (ctx.shown && Array.isArray(value) && items.length === 0) {
      return "<div class=\"response-array-empty\">Empty array · 0 items</div>";
    }
    var itemSchema = ctx.schemas.get(String(schema.items));
    var shownItems = ctx.shown ? items.slice(0, 20) : [undefined];
    var html = "<div class=\"response-array-block\"><header><span>" +
      u(ctx.shown ? items.length + (items.length === 1 ? " item" : " items") : "Item schema") + "</span><code>" +
      u(typeLabel(ctx.schemas, schema.items)) + "</code></header>";
    shownItems.forEach(function (item, index) {
      var name = ctx.shown ? "Item " + (index + 1) : "Item";
      var itemPath = path.concat([String(index)]);
      if (itemSchema && String(itemSchema.kind) === "object" && depth < 4) {
        html += "<fieldset class=\"response-array-item\"><legend>" + u(name) + "</legend>" +
          responseFields(ctx, schema.items, item, itemPath, depth + 1, seen) + "</fieldset>";
      } else {
        html += responseField(ctx, name, schema.items, false, item, itemPath, depth + 1, seen);
      }
    });
    if (ctx.shown && items.length > 20) {
      html += "<p class=\"response-array-more\">" + (items.length - 20) + " more items · switch to JSON to inspect all</p>";
    }
    return html + "</div>";
  };

  var responseCard = function (schemas, endpoint, operation, result) {
    var responses = core.responsesOf(endpoint);
    var chosen;
    if (result) {
      chosen = responses.find(function (r) { return String(r.status) === String(result.status); }) ||
        responses.find(function (r) { return String(r.status) === "default"; });
    } else {
      var withContent = function (r) { return firstContent(r) !== undefined; };
      chosen = responses.find(function (r) {
        return operation && String(r.status) === String(operation.responseStatus) && withContent(r);
      }) || responses.find(function (r) { return isSuccess(r.status) && withContent(r); }) ||
        responses.find(withContent) || responses[0];
    }
    var others = responses.filter(function (r) { return r !== chosen; });
    var alternatives = others.length === 0 ? "" : "<div class=\"response-schema-alternatives\"><span>Also declared</span>" +
      others.map(function (r) {
        var content = firstContent(r);
        return "<code>" + u(r.status) + (content ? " · " + u(content.media_type || "") : " · no body") + "</code>";
      }).join("") + "</div>";
    var content = chosen ? firstContent(chosen) : undefined;
    if (!content) {
      return "<section class=\"response-schema-card unresolved\"><strong>" +
        u(result ? "No response schema declared for " + result.status : "No response body schema was proven") +
        "</strong>" + alternatives + "</section>";
    }
    var schema = schemas.get(String(content.schema_id));
    if (!schema) {
      return "<section class=\"response-schema-card unresolved\"><strong>Response schema could not be resolved</strong><code>" +
        u(content.schema_id) + "</code>" + alternatives + "</section>";
    }
    var ctx = { schemas: schemas, budget: FIELD_BUDGET, shown: Boolean(result) };
    return "<section class=\"body-schema-card response-schema-card\"><header class=\"body-schema-heading\"><div><span>" +
      u("Response · " + chosen.status + " · " + (content.media_type || "")) + "</span><strong>" +
      u(schema.name || "Response schema") + "</strong><small>Read-only values shaped by this endpoint contract</small></div><code>" +
      u(typeLabel(schemas, content.schema_id)) + "</code></header><div class=\"body-schema-fields response-schema-fields\">" +
      responseFields(ctx, content.schema_id, result ? result.body : undefined, [], 0, new Set()) + "</div>" +
      alternatives + "</section>";
  };

  // ---- workspace ----------------------------------------------------------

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

  proto.clampPosition = function (win) {
    var size = this.layerSize();
    win.x = Math.max(8, Math.min(win.x, Math.max(8, size[0] - win.width - 8)));
    win.y = Math.max(8, Math.min(win.y, Math.max(8, size[1] - win.height - 8)));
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
    this.clampPosition(win);
  };

  proto.backendGeometry = function (win) {
    var size = this.layerSize();
    win.width = Math.min(560, Math.max(340, size[0] - 32));
    win.height = Math.min(700, Math.max(420, size[1] - 48));
    win.x = size[0] - win.width - 38;
    win.y = 46;
    this.clampPosition(win);
  };

  proto.execute = function (win) {
    try {
      return this.engine.execute(win.endpointId, win.request);
    } catch (error) {
      var text = message(error, "Virtual endpoint execution failed");
      return { endpointId: win.endpointId, status: "500", body: { error: text }, requestErrors: [text], responseErrors: [] };
    }
  };

  proto.freshRequest = function (win) {
    var endpoint = this.endpoints.get(win.endpointId);
    win.request = this.engine.defaultRequest(win.endpointId);
    win.bodyText = jsonText(win.request.body);
    win.requestView = "schema";
    win.responseView = "schema";
    win.requestError = undefined;
    win.response = READ_METHODS.includes(String(endpoint.method).toUpperCase()) ? this.execute(win) : undefined;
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
    var win = { id: id, kind: "backend", jsonText: jsonText(this.store.editableSnapshot()), dirty: false, minimized: false };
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
        backend.jsonText = jsonText(this.store.editableSnapshot());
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
      var text = message(error, "Request body is not valid JSON");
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
      win.notice = result.changedResource ? "Updated " + result.changedResource + " in virtual backend" : "Request completed";
    } catch (error) {
      var failure = message(error, "Virtual endpoint execution failed");
      win.response = { endpointId: win.endpointId, status: "500", body: { error: failure }, requestErrors: [failure], responseErrors: [] };
    }
    this.flushQueuedChange();
  };

  proto.switchRequestView = function (win, view) {
    if (view === "schema") {
      try {
        win.request.body = core.parseBoundedJson(win.bodyText);
        win.requestError = undefined;
      } catch (error) {
        win.requestError = message(error, "Request body is not valid JSON");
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
      win.jsonText = jsonText(this.store.editableSnapshot());
    } catch (error) {
      win.error = message(error, "Virtual backend JSON is invalid");
      win.notice = undefined;
    }
    this.flushQueuedChange();
  };

  proto.importBackend = function (win, input) {
    var file = input.files && input.files[0];
    var self = this;
    input.value = "";
    if (!file) return;
    if (file.size > 2000000) {
      win.error = "Import is limited to 2 MB";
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
        win.error = message(error, "The selected file is not valid JSON");
      }
      self.render();
    }, function (error) {
      win.error = message(error, "The selected file is not valid JSON");
      self.render();
    });
  };

  proto.exportBackend = function () {
    var blob = new Blob([jsonText(this.store.editableSnapshot())], { type: "application/json" });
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
    this.freshRequest(win);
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
        if (!win.dirty) win.jsonText = jsonText(this.store.editableSnapshot());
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
    for (var station of document.querySelectorAll(".station")) {
      var windowId = "endpoint:" + station.getAttribute("data-endpoint-id");
      station.classList.toggle("window-open", this.windows.has(windowId));
      station.classList.toggle("window-active", windowId === this.activeId);
    }
  };

  proto.captureGeometry = function () {
    if (isCompact()) return;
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

  proto.renderMobileDock = function (ordered) {
    if (ordered.length < 2) return "";
    var self = this;
    return "<nav class=\"workspace-mobile-dock\" aria-label=\"Open API windows\">" + ordered.map(function (win) {
      var pill, text;
      if (win.kind === "backend") {
        pill = "<span class=\"dock-method backend\">DB</span>";
        text = "Backend";
      } else {
        var endpoint = self.endpoints.get(win.endpointId);
        pill = "<span class=\"dock-method " + u(methodClass(endpoint.method)) + "\">" + u(endpoint.method) + "</span>";
        text = String(endpoint.path);
      }
      return "<button type=\"button\" data-focus-window=\"" + u(win.id) + "\"" +
        (win.id === self.activeId ? " class=\"active\"" : "") + ">" + pill + "<span>" + u(text) + "</span></button>";
    }).join("") + "</nav>";
  };

  var windowOpen = function (win, classes, extra, active) {
    return "<article class=\"workspace-window " + classes + (active ? " active" : "") + (win.minimized ? " minimized" : "") +
      "\" data-window-id=\"" + u(win.id) + "\"" + extra + " style=\"--window-x:" + win.x + "px;--window-y:" + win.y +
      "px;--window-width:" + win.width + "px;--window-height:" + win.height + "px;--window-z:" + win.zIndex + "\">";
  };
  var titleButtons = function (label) {
    return "<span class=\"window-title-spacer\"></span><button type=\"button\" class=\"window-icon-button\" data-window-action=\"minimize\" aria-label=\"Minimize " +
      u(label) + "\">" + icon("minimize") + "</button><button type=\"button\" class=\"window-icon-button\" data-window-action=\"close\" aria-label=\"Close " +
      u(label) + "\">" + icon("close") + "</button></header>";
  };
  var notice = function (text) {
    return text ? "<div class=\"window-live-notice\" role=\"status\"><span class=\"live-dot watching\"></span>" + u(text) + "</div>" : "";
  };
  var viewSwitch = function (which, current) {
    var button = function (view, iconName, text) {
      var on = current === view;
      return "<button type=\"button\" data-window-action=\"" + which + "-" + view + "\"" + (on ? " class=\"active\"" : "") +
        " aria-pressed=\"" + on + "\" aria-label=\"Show " + which + " as " + (view === "json" ? "JSON" : "schema") + "\">" +
        icon(iconName) + text + "</button>";
    };
    return "<div class=\"" + which + "-view-switch payload-view-switch\" role=\"group\" aria-label=\"" +
      (which === "request" ? "Request body view" : "Response view") + "\">" + button("schema", "schema", "Schema") +
      button("json", "json", "JSON") + "</div>";
  };

  proto.renderBackend = function (win) {
    return windowOpen(win, "backend-workspace-window", "", win.id === this.activeId) +
      "<header class=\"workspace-window-titlebar\" data-window-drag-handle><span class=\"window-drag-icon\">" + icon("drag") +
      "</span><span class=\"backend-title-icon\">" + icon("database") + "</span><strong>Virtual backend</strong>" +
      titleButtons("virtual backend") + "<div class=\"workspace-window-content\"><div class=\"backend-editor-heading\"><div><strong>Editable JSON store</strong><small>Apply replaces the backend and resets endpoint windows</small></div><span class=\"backend-dirty-state" +
      (win.dirty ? " dirty\">Unsaved changes" : "\">Synced") + "</span></div><textarea class=\"backend-json-editor\" data-backend-json spellcheck=\"false\" aria-label=\"Virtual backend JSON\">" +
      u(win.jsonText) + "</textarea>" + (win.error ? "<div class=\"backend-editor-error\" role=\"alert\">" + u(win.error) + "</div>" : "") +
      notice(win.notice) + "<div class=\"backend-window-actions\"><button type=\"button\" class=\"primary\" data-window-action=\"backend-apply\">Apply JSON</button><button type=\"button\" data-window-action=\"backend-reset\">" +
      icon("reset") + "Reset</button><button type=\"button\" data-window-action=\"backend-import\">" + icon("import") +
      "Import</button><button type=\"button\" data-window-action=\"backend-export\">" + icon("export") +
      "Export</button><input type=\"file\" data-backend-file accept=\"application/json,.json\" class=\"sr-only\"></div></div></article>";
  };

  proto.renderEndpoint = function (win) {
    var endpoint = this.endpoints.get(win.endpointId);
    var schemas = this.schemas;
    var method = String(endpoint.method), path = String(endpoint.path);
    var body = core.firstBody(endpoint);
    var html = windowOpen(win, "endpoint-workspace-window", " data-endpoint-id=\"" + u(win.endpointId) + "\" data-method=\"" +
      u(method) + "\" data-path=\"" + u(path) + "\"", win.id === this.activeId) +
      "<header class=\"workspace-window-titlebar\" data-window-drag-handle><span class=\"window-drag-icon\">" + icon("drag") +
      "</span><span class=\"endpoint-method " + u(methodClass(method)) + "\">" + u(method) + "</span><strong>" + u(path) +
      "</strong>" + titleButtons(method + " " + path) +
      "<div class=\"workspace-window-content\"><section class=\"endpoint-request-section\"><div class=\"request-title\"><h3>Request</h3>" +
      (body ? viewSwitch("request", win.requestView) : "") + "</div>";
    var parameters = core.parametersOf(endpoint);
    for (var pair of LOCATIONS) {
      var group = parameters.filter(function (p) { return p.location === pair[0]; });
      if (group.length === 0) continue;
      html += "<fieldset class=\"request-parameter-group\"><legend>" + pair[1] + "</legend>";
      var values = win.request.parameters[pair[0]] || {};
      for (var p of group) {
        var name = String(p.name);
        var value = core.hasOwn(values, name) ? values[name] : undefined;
        var text = value === undefined ? "" : typeof value === "string" ? value : jsonText(value);
        html += "<label><span><strong>" + u(name) + (p.required === true ? " *" : "") + "</strong><code>" +
          u(typeLabel(schemas, p.schema_id)) + "</code></span><input type=\"text\" data-request-location=\"" + u(pair[0]) +
          "\" data-request-name=\"" + u(name) + "\" value=\"" + u(text) + "\" autocomplete=\"off\" spellcheck=\"false\"></label>";
      }
      html += "</fieldset>";
    }
    if (!body) {
      html += "<p class=\"window-empty-copy\">No request body</p>";
    } else if (win.requestView === "json") {
      html += "<label class=\"request-body-editor request-json-view\"><span class=\"request-json-heading\"><strong>Body JSON</strong><code>" +
        u(body.media_type || "") + "</code></span><textarea data-request-body spellcheck=\"false\" aria-label=\"Body JSON\"" +
        (win.requestError ? " aria-invalid=\"true\"" : "") + ">" + u(win.bodyText) + "</textarea></label>";
    } else {
      html += bodyForm(schemas, body, win.request.body);
    }
    if (win.requestError) {
      html += "<div class=\"window-validation-errors request-view-error\" role=\"alert\"><p>" + u(win.requestError) + "</p></div>";
    }
    html += "<button type=\"button\" class=\"run-request-button\" data-window-action=\"run\">" + icon("play") + "Run</button></section>";
    var result = win.response;
    html += "<section class=\"endpoint-response-section\"><div class=\"response-title\"><h3>Response</h3>";
    if (result) {
      var status = String(result.status);
      html += "<span class=\"response-status " + (isSuccess(status) ? "success" : "error") + "\"><span></span>" +
        u(core.hasOwn(STATUS_LABELS, status) ? STATUS_LABELS[status] : status) + "</span>" + viewSwitch("response", win.responseView);
    }
    html += "</div>";
    if (win.responseView === "json" && result) {
      html += "<div class=\"response-code\"><pre><code>" + u(jsonText(result.body)) + "</code></pre></div>";
    } else if (win.responseView === "json") {
      html += "<div class=\"response-code\"><pre><code>" +
        u(jsonText({ message: "Run the virtual endpoint to see its response" })) + "</code></pre></div>";
    } else {
      html += responseCard(schemas, endpoint, this.store.operation(win.endpointId), result);
    }
    var problems = result ? core.listOf(result.requestErrors).concat(core.listOf(result.responseErrors)) : [];
    if (problems.length > 0) {
      html += "<div class=\"window-validation-errors\">" + problems.map(function (p) { return "<p>" + u(p) + "</p>"; }).join("") + "</div>";
    } else if (result) {
      html += "<div class=\"window-validation-ok\">✓ Request and response conform to the available contract</div>";
    }
    return html + "</section>" + notice(win.notice) + "</div></article>";
  };

  proto.render = function () {
    this.captureGeometry();
    var ordered = Array.from(this.windows.values()).sort(function (a, b) { return a.zIndex - b.zIndex; });
    var self = this;
    this.layer.innerHTML = this.renderMobileDock(ordered) + ordered.map(function (win) {
      return win.kind === "backend" ? self.renderBackend(win) : self.renderEndpoint(win);
    }).join("");
    this.applyActiveState();
  };

  proto.windowOf = function (target) {
    var element = target.closest("[data-window-id]");
    if (!element || !this.layer.contains(element)) return null;
    return this.windows.get(element.getAttribute("data-window-id")) || null;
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
    if (!button) return;
    var action = button.getAttribute("data-window-action");
    if (action === "close") this.closeWindow(win.id);
    else if (action === "minimize") { win.minimized = !win.minimized; this.render(); }
    else if (action === "run") this.runEndpoint(win);
    else if (action === "request-schema") this.switchRequestView(win, "schema");
    else if (action === "request-json") this.switchRequestView(win, "json");
    else if (action === "response-schema" || action === "response-json") {
      win.responseView = action === "response-json" ? "json" : "schema";
      this.render();
    } else if (action === "backend-apply") this.applyBackendJson(win);
    else if (action === "backend-reset") this.resetBackend();
    else if (action === "backend-import") {
      var element = event.target.closest("[data-window-id]");
      var input = element.querySelector("[data-backend-file]");
      if (input) input.click();
    } else if (action === "backend-export") this.exportBackend();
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
      var value = remove ? undefined : readField(kind, unreadable ? "" : text);
      win.request.body = writeAtPointer(win.request.body, pointer, value, remove);
      win.bodyText = jsonText(win.request.body);
      field.classList.remove("invalid");
      field.removeAttribute("aria-invalid");
      field.removeAttribute("title");
    } catch (error) {
      field.classList.add("invalid");
      field.setAttribute("aria-invalid", "true");
      field.setAttribute("title", message(error, "Invalid field value"));
    }
  };

  proto.handleInput = function (event) {
    var target = event.target;
    var win = this.windowOf(target);
    if (!win) return;
    if (target.hasAttribute("data-backend-json")) {
      win.jsonText = String(target.value);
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
      var value;
      try {
        value = core.parseBoundedJson(raw.trim());
      } catch {
        value = raw;
      }
      core.defineOwn(group, name, value);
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
    if (!handle || event.target.closest("button, input, textarea, select") || isCompact()) return;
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
  core.escapeHtml = u;
  core.writeAtPointer = writeAtPointer;
  core.typeLabel = typeLabel;
})(RailvaneViewerCore);
