// @ts-check
// Viewer templates: the endpoint and backend windows as HTML text, built from
// a window's state and the map alone. Every text from the map or the user
// goes through escapeHtml. No DOM: the Node tests render them directly.
/* global RailvaneViewerCore */
(function (core) {
  "use strict";

  var LOCATIONS = [["path", "Path"], ["query", "Query"], ["header", "Headers"], ["cookie", "Cookies"]];
  var STATUS_LABELS = { "200": "200 OK", "201": "201 Created", "202": "202 Accepted", "204": "204 No Content",
    "400": "400 Bad Request", "404": "404 Not Found", "422": "422 Unprocessable Entity", "500": "500 Internal Error" };
  var FIELD_BUDGET = 500;

  /**
   * What the window templates read besides the window itself.
   * @typedef {{ endpoints: Map<string, any>, schemas: Map<string, any>, activeId: string | null,
   *   operationOf: function(string): any }} WorkspaceView
   */

  /**
   * Text made safe for HTML element content and quoted attribute values.
   * @param {unknown} text
   */
  var escapeHtml = function (text) {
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
    return "<strong>" + escapeHtml(name) + (isRequired ? " *" : "") + "</strong><code>" + escapeHtml(typeLabel(schemas, schemaId)) +
      "</code>" + (hint ? "<small>" + escapeHtml(hint) + "</small>" : "");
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
    var attrs = " aria-label=\"" + escapeHtml(accessible) + "\" data-body-field-path=\"" + escapeHtml(pointer) +
      "\" data-body-field-required=\"" + (field.required ? "true" : "false") + "\"";
    var inputAttrs = attrs + (field.required ? " required" : "") + " autocomplete=\"off\" spellcheck=\"false\"";
    var value = field.value;
    var jsonField = function () {
      return "<label class=\"body-schema-field body-schema-json-field\"><span>" + label + "</span><textarea" + inputAttrs +
        " data-body-field-kind=\"json\">" + escapeHtml(jsonText(value === undefined ? null : value)) + "</textarea></label>";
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
        return "<option value=\"" + escapeHtml(text) + "\"" + (text === current ? " selected" : "") + ">" + escapeHtml(literalText(literal)) + "</option>";
      }).join("") + "</select>");
    }
    if (kind === "string") {
      var types = { email: "email", date: "date", uri: "url", url: "url" };
      var type = core.hasOwn(types, String(schema.format)) ? types[schema.format] : "text";
      return wrap("<input type=\"" + type + "\"" + inputAttrs + " data-body-field-kind=\"string\" value=\"" +
        escapeHtml(typeof value === "string" ? value : "") + "\">");
    }
    if (kind === "integer" || kind === "number") {
      return wrap("<input type=\"number\"" + (kind === "integer" ? " step=\"1\"" : "") + inputAttrs +
        " data-body-field-kind=\"" + kind + "\" value=\"" + escapeHtml(typeof value === "number" ? String(value) : "") + "\">");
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
      escapeHtml(body.media_type || "") + "</span><strong>" + escapeHtml(schema.name || "Request schema") +
      "</strong><small>Fill the typed fields — Body JSON is built automatically</small></div><code>" +
      escapeHtml(typeLabel(schemas, body.schema_id)) + "</code></header><div class=\"body-schema-fields\">" + fields +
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

  // A parameter's text as the value sent: text stays text for a string
  // schema; other schemas read JSON (numbers, booleans, arrays, objects) and
  // keep the text when it is not JSON.
  /** @param {Map<string, any>} schemas @param {unknown} schemaId @param {string} raw */
  var readParameter = function (schemas, schemaId, raw) {
    var schema = schemas.get(String(schemaId));
    var literals = schema ? core.listOf(schema.enum_values) : [];
    var textual = schema !== undefined && (String(schema.kind) === "string" ||
      (literals.length > 0 && literals.every(function (l) { return core.isPlainObject(l) && l.kind === "string"; })));
    if (textual) return raw;
    try {
      return core.parseBoundedJson(raw.trim());
    } catch {
      return raw;
    }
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
      "</span><output class=\"response-field-value\" data-response-field-path=\"" + escapeHtml(pointerOf(path)) +
      "\" aria-label=\"response." + escapeHtml(path.join(".")) + "\">" + escapeHtml(valueText(value, ctx.shown)) + "</output></div>";
  };

  var arrayBlock = function (ctx, schema, value, path, depth, seen) {
    if (schema.items === undefined || schema.items === null) {
      return "<div class=\"body-schema-field response-schema-field\"><span><strong>items</strong><code>array</code></span>" +
        "<output class=\"response-field-value multiline\" aria-label=\"response." + escapeHtml(path.concat(["items"]).join(".")) +
        "\">" + escapeHtml(valueText(value, ctx.shown)) + "</output></div>";
    }
    var items = Array.isArray(value) ? value : [];
    if (ctx.shown && Array.isArray(value) && items.length === 0) {
      return "<div class=\"response-array-empty\">Empty array · 0 items</div>";
    }
    var itemSchema = ctx.schemas.get(String(schema.items));
    var shownItems = ctx.shown ? items.slice(0, 20) : [undefined];
    var html = "<div class=\"response-array-block\"><header><span>" +
      escapeHtml(ctx.shown ? items.length + (items.length === 1 ? " item" : " items") : "Item schema") + "</span><code>" +
      escapeHtml(typeLabel(ctx.schemas, schema.items)) + "</code></header>";
    shownItems.forEach(function (item, index) {
      var name = ctx.shown ? "Item " + (index + 1) : "Item";
      var itemPath = path.concat([String(index)]);
      if (itemSchema && String(itemSchema.kind) === "object" && depth < 4) {
        html += "<fieldset class=\"response-array-item\"><legend>" + escapeHtml(name) + "</legend>" +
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

  // The declared response for a status: the exact status, then its range
  // ("2XX"), then "default"; the rule that picks the response body's schema.
  var declaredResponse = function (responses, status) {
    status = String(status);
    var by = function (test) { return responses.find(function (r) { return test(String(r.status)); }); };
    return by(function (s) { return s === status; }) ||
      by(function (s) { return /^[1-5]XX$/i.test(s) && s[0] === status[0]; }) ||
      by(function (s) { return s === "default"; });
  };

  // A contract that declares no response at all says nothing against a
  // success; otherwise the status must be one it declares.
  var statusDeclared = function (responses, status) {
    return responses.length === 0 ? isSuccess(status) : declaredResponse(responses, status) !== undefined;
  };

  var responseCard = function (schemas, endpoint, operation, result) {
    var responses = core.responsesOf(endpoint);
    var chosen;
    if (result) {
      chosen = declaredResponse(responses, result.status);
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
        return "<code>" + escapeHtml(r.status) + (content ? " · " + escapeHtml(content.media_type || "") : " · no body") + "</code>";
      }).join("") + "</div>";
    var content = chosen ? firstContent(chosen) : undefined;
    if (!content) {
      return "<section class=\"response-schema-card unresolved\"><strong>" +
        escapeHtml(result ? "No response schema declared for " + result.status : "No response body schema was proven") +
        "</strong>" + alternatives + "</section>";
    }
    var schema = schemas.get(String(content.schema_id));
    if (!schema) {
      return "<section class=\"response-schema-card unresolved\"><strong>Response schema could not be resolved</strong><code>" +
        escapeHtml(content.schema_id) + "</code>" + alternatives + "</section>";
    }
    var ctx = { schemas: schemas, budget: FIELD_BUDGET, shown: Boolean(result) };
    return "<section class=\"body-schema-card response-schema-card\"><header class=\"body-schema-heading\"><div><span>" +
      escapeHtml("Response · " + chosen.status + " · " + (content.media_type || "")) + "</span><strong>" +
      escapeHtml(schema.name || "Response schema") + "</strong><small>Read-only values shaped by this endpoint contract</small></div><code>" +
      escapeHtml(typeLabel(schemas, content.schema_id)) + "</code></header><div class=\"body-schema-fields response-schema-fields\">" +
      responseFields(ctx, content.schema_id, result ? result.body : undefined, [], 0, new Set()) + "</div>" +
      alternatives + "</section>";
  };

  var mobileDock = function (ordered, view) {
    if (ordered.length < 2) return "";
    return "<nav class=\"workspace-mobile-dock\" aria-label=\"Open API windows\">" + ordered.map(function (win) {
      var pill, text;
      if (win.kind === "backend") {
        pill = "<span class=\"dock-method backend\">DB</span>";
        text = "Backend";
      } else {
        var endpoint = view.endpoints.get(win.endpointId);
        pill = "<span class=\"dock-method " + escapeHtml(methodClass(endpoint.method)) + "\">" + escapeHtml(endpoint.method) + "</span>";
        text = String(endpoint.path);
      }
      return "<button type=\"button\" data-focus-window=\"" + escapeHtml(win.id) + "\"" +
        (win.id === view.activeId ? " class=\"active\"" : "") + ">" + pill + "<span>" + escapeHtml(text) + "</span></button>";
    }).join("") + "</nav>";
  };

  var windowOpen = function (win, classes, extra, active) {
    return "<article class=\"workspace-window " + classes + (active ? " active" : "") + (win.minimized ? " minimized" : "") +
      "\" data-window-id=\"" + escapeHtml(win.id) + "\"" + extra + " style=\"--window-x:" + win.x + "px;--window-y:" + win.y +
      "px;--window-width:" + win.width + "px;--window-height:" + win.height + "px;--window-z:" + win.zIndex + "\">";
  };
  var titleButtons = function (label) {
    return "<span class=\"window-title-spacer\"></span><button type=\"button\" class=\"window-icon-button\" data-window-action=\"minimize\" aria-label=\"Minimize " +
      escapeHtml(label) + "\">" + icon("minimize") + "</button><button type=\"button\" class=\"window-icon-button\" data-window-action=\"close\" aria-label=\"Close " +
      escapeHtml(label) + "\">" + icon("close") + "</button></header>";
  };
  var notice = function (text) {
    return text ? "<div class=\"window-live-notice\" role=\"status\"><span class=\"live-dot watching\"></span>" + escapeHtml(text) + "</div>" : "";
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

  var backendWindow = function (win, active) {
    return windowOpen(win, "backend-workspace-window", "", active) +
      "<header class=\"workspace-window-titlebar\" data-window-drag-handle><span class=\"window-drag-icon\">" + icon("drag") +
      "</span><span class=\"backend-title-icon\">" + icon("database") + "</span><strong>Virtual backend</strong>" +
      titleButtons("virtual backend") + "<div class=\"workspace-window-content\"><div class=\"backend-editor-heading\"><div><strong>Editable JSON store</strong><small>Apply replaces the backend and resets endpoint windows</small></div><span class=\"backend-dirty-state" +
      (win.dirty ? " dirty\">Unsaved changes" : "\">Synced") + "</span></div><textarea class=\"backend-json-editor\" data-backend-json spellcheck=\"false\" aria-label=\"Virtual backend JSON\">" +
      escapeHtml(win.jsonText) + "</textarea>" + (win.error ? "<div class=\"backend-editor-error\" role=\"alert\">" + escapeHtml(win.error) + "</div>" : "") +
      notice(win.notice) + "<div class=\"backend-window-actions\"><button type=\"button\" class=\"primary\" data-window-action=\"backend-apply\">Apply JSON</button><button type=\"button\" data-window-action=\"backend-reset\">" +
      icon("reset") + "Reset</button><button type=\"button\" data-window-action=\"backend-import\">" + icon("import") +
      "Import</button><button type=\"button\" data-window-action=\"backend-export\">" + icon("export") +
      "Export</button><input type=\"file\" data-backend-file accept=\"application/json,.json\" class=\"sr-only\"></div></div></article>";
  };

  // Request and response fields whose pattern the simulator cannot run.
  var uncheckedFields = function (endpoint, schemas) {
    var found = [];
    for (var p of core.parametersOf(endpoint)) core.uncheckedPatterns(p.schema_id, schemas, String(p.location) + "." + p.name, found);
    var body = core.firstBody(endpoint);
    if (body) core.uncheckedPatterns(body.schema_id, schemas, "body", found);
    for (var r of core.responsesOf(endpoint)) {
      var content = firstContent(r);
      if (content) core.uncheckedPatterns(content.schema_id, schemas, "response", found);
    }
    return found.filter(function (name, i) { return found.indexOf(name) === i; }).slice(0, 20);
  };

  var endpointWindow = function (win, view) {
    var endpoint = view.endpoints.get(win.endpointId);
    var schemas = view.schemas;
    var method = String(endpoint.method), path = String(endpoint.path);
    var body = core.firstBody(endpoint);
    var html = windowOpen(win, "endpoint-workspace-window", " data-endpoint-id=\"" + escapeHtml(win.endpointId) + "\" data-method=\"" +
      escapeHtml(method) + "\" data-path=\"" + escapeHtml(path) + "\"", win.id === view.activeId) +
      "<header class=\"workspace-window-titlebar\" data-window-drag-handle><span class=\"window-drag-icon\">" + icon("drag") +
      "</span><span class=\"endpoint-method " + escapeHtml(methodClass(method)) + "\">" + escapeHtml(method) + "</span><strong>" + escapeHtml(path) +
      "</strong>" + titleButtons(method + " " + path) +
      "<div class=\"workspace-window-content\"><section class=\"endpoint-request-section\"><div class=\"request-title\"><h3>Request</h3>" +
      (body ? viewSwitch("request", win.requestView) : "") + "</div>";
    var free = !body && core.hasFreeBody(endpoint);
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
        html += "<label><span><strong>" + escapeHtml(name) + (p.required === true ? " *" : "") + "</strong><code>" +
          escapeHtml(typeLabel(schemas, p.schema_id)) + "</code></span><input type=\"text\" data-request-location=\"" + escapeHtml(pair[0]) +
          "\" data-request-name=\"" + escapeHtml(name) + "\" value=\"" + escapeHtml(text) + "\" autocomplete=\"off\" spellcheck=\"false\"></label>";
      }
      html += "</fieldset>";
    }
    if (free) {
      html += "<label class=\"request-body-editor request-json-view request-free-body\"><span class=\"request-json-heading\"><strong>Body JSON</strong><code>any JSON object</code></span><small>No body schema is known for this endpoint; the simulator takes any JSON object</small><textarea data-request-body spellcheck=\"false\" aria-label=\"Body JSON\"" +
        (win.requestError ? " aria-invalid=\"true\"" : "") + ">" + escapeHtml(win.bodyText) + "</textarea></label>";
    } else if (!body) {
      html += "<p class=\"window-empty-copy\">No request body</p>";
    } else if (win.requestView === "json") {
      html += "<label class=\"request-body-editor request-json-view\"><span class=\"request-json-heading\"><strong>Body JSON</strong><code>" +
        escapeHtml(body.media_type || "") + "</code></span><textarea data-request-body spellcheck=\"false\" aria-label=\"Body JSON\"" +
        (win.requestError ? " aria-invalid=\"true\"" : "") + ">" + escapeHtml(win.bodyText) + "</textarea></label>";
    } else {
      html += bodyForm(schemas, body, win.request.body);
    }
    if (win.requestError) {
      html += "<div class=\"window-validation-errors request-view-error\" role=\"alert\"><p>" + escapeHtml(win.requestError) + "</p></div>";
    }
    var unchecked = uncheckedFields(endpoint, schemas);
    if (unchecked.length > 0) {
      html += "<p class=\"window-empty-copy request-unchecked-note\">" + escapeHtml("Not checked by the simulator: the pattern of " +
        unchecked.join(", ")) + "</p>";
    }
    html += "<button type=\"button\" class=\"run-request-button\" data-window-action=\"run\">" + icon("play") + "Run</button></section>";
    var result = win.response;
    html += "<section class=\"endpoint-response-section\"><div class=\"response-title\"><h3>Response</h3>";
    if (result) {
      var status = String(result.status);
      html += "<span class=\"response-status " + (isSuccess(status) ? "success" : "error") + "\"><span></span>" +
        escapeHtml(core.hasOwn(STATUS_LABELS, status) ? STATUS_LABELS[status] : status) + "</span>";
    }
    html += viewSwitch("response", win.responseView) + "</div>";
    if (win.responseView === "json" && result) {
      html += "<div class=\"response-code\"><pre><code>" + escapeHtml(jsonText(result.body)) + "</code></pre></div>";
    } else if (win.responseView === "json") {
      html += "<div class=\"response-code\"><pre><code>" +
        escapeHtml(jsonText({ message: "Run the virtual endpoint to see its response" })) + "</code></pre></div>";
    } else {
      html += responseCard(schemas, endpoint, view.operationOf(win.endpointId), result);
    }
    var problems = result ? core.listOf(result.requestErrors).concat(core.listOf(result.responseErrors)) : [];
    if (problems.length > 0) {
      html += "<div class=\"window-validation-errors\">" + problems.map(function (p) { return "<p>" + escapeHtml(p) + "</p>"; }).join("") + "</div>";
    } else if (result && !statusDeclared(core.responsesOf(endpoint), result.status)) {
      html += "<div class=\"window-validation-errors\"><p>" + escapeHtml("Status " + result.status +
        " is the simulator's own: the contract declares no such response") + "</p></div>";
    } else if (result) {
      html += "<div class=\"window-validation-ok\">✓ Request and response conform to the available contract</div>";
    }
    return html + "</section>" + notice(win.notice) + "</div></article>";
  };


  /** @param {any} win @param {WorkspaceView} view */
  var windowHtml = function (win, view) {
    return win.kind === "backend" ? backendWindow(win, win.id === view.activeId) : endpointWindow(win, view);
  };

  // The layer's whole content: the dock, then the windows bottom to top.
  /** @param {Array<any>} ordered windows by stacking order @param {WorkspaceView} view */
  var workspaceHtml = function (ordered, view) {
    return mobileDock(ordered, view) + ordered.map(function (win) { return windowHtml(win, view); }).join("");
  };

  core.escapeHtml = escapeHtml;
  core.jsonText = jsonText;
  core.message = message;
  core.typeLabel = typeLabel;
  core.readField = readField;
  core.readParameter = readParameter;
  core.writeAtPointer = writeAtPointer;
  core.templates = {
    bodyForm: bodyForm,
    responseCard: responseCard,
    backendWindow: backendWindow,
    endpointWindow: endpointWindow,
    mobileDock: mobileDock,
    windowHtml: windowHtml,
    workspaceHtml: workspaceHtml,
  };
})(RailvaneViewerCore);
