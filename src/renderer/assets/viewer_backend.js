// @ts-check
// Viewer core, part 2: the simulated back end derived from the map's paths
// (resources, one operation per endpoint, seed records) and its record store.
/* global RailvaneViewerCore */
(function (core) {
  "use strict";

  var RESOURCE_BUDGET = 200;
  var RECORD_BUDGET = 2000;
  // Each record is bounded on its own, so that many resources with large
  // records still fit; seeds are generated smaller still.
  var RECORD_NODE_BUDGET = 100000;
  var SEED_BUDGET = 2000;
  // The store's text is limited on its compact form; an indented text may be
  // up to four times that.
  var RAW_TEXT_LIMIT = 4 * core.TEXT_LIMIT;
  var SIZE_MESSAGE = "Virtual backend JSON is limited to 2 MB written compactly";
  var NAME_LIMIT = 128;
  var OVERFLOW_RESOURCE = "railvane-overflow";

  var PARAMETER_SEGMENT = /^\{(?:\*{0,2})?([^}]+)\}$/;
  var ACTION_SEGMENT = /^(?:action|search|login|logout|callback|health|status|sync|export|import|verify|cancel|confirm|preview|send|retry|approve|reject)(?:[-_].*)?$/i;
  var PREFIX_SEGMENT = /^(?:api|rest|graphql|v\d+(?:\.\d+)?)$/i;
  var SUCCESS_STATUS = /^2(?:\d\d|XX)$/i;
  var COLLECTION_PROPERTY = /^(?:data|items|records|results)$/i;

  var contentsOf = function (response) {
    return core.isPlainObject(response) ? core.listOf(response.contents) : [];
  };

  var firstSchemaId = function (contents) {
    var first = contents[0];
    return core.isPlainObject(first) && typeof first.schema_id === "string" ? first.schema_id : undefined;
  };

  var requestOf = function (endpoint) {
    var contract = core.isPlainObject(endpoint.contract) ? endpoint.contract : {};
    return core.isPlainObject(contract.request) ? contract.request : {};
  };

  var responsesOf = function (endpoint) {
    var contract = core.isPlainObject(endpoint.contract) ? endpoint.contract : {};
    return core.listOf(contract.responses).filter(core.isPlainObject);
  };

  var parametersOf = function (endpoint) {
    return core.listOf(requestOf(endpoint).parameters).filter(core.isPlainObject);
  };

  var firstBody = function (endpoint) {
    var body = core.listOf(requestOf(endpoint).bodies)[0];
    return core.isPlainObject(body) ? body : undefined;
  };

  // A write whose body schema is unknown takes any JSON object.
  var hasFreeBody = function (endpoint) {
    return firstBody(endpoint) === undefined &&
      ["POST", "PUT", "PATCH"].includes(String(endpoint.method).toUpperCase());
  };

  var parsePath = function (path) {
    var segments = String(path === undefined || path === null ? "" : path)
      .split("/").filter(function (s) { return s !== ""; });
    if (segments.length === 0) return { key: "root", name: "root", item: false, action: false };
    var parameter;
    var resourceSegments = [];
    for (var segment of segments) {
      var m = PARAMETER_SEGMENT.exec(segment);
      if (m) parameter = m[1];
      else if (!PREFIX_SEGMENT.test(segment)) resourceSegments.push(segment);
    }
    var last = segments[segments.length - 1];
    var item = PARAMETER_SEGMENT.test(last);
    var action = !item && ACTION_SEGMENT.test(last);
    if (action && resourceSegments.length > 1) resourceSegments.pop();
    var key = resourceSegments.length > 0 ? resourceSegments.join("/") : last;
    var base = resourceSegments.length > 0 ? resourceSegments[resourceSegments.length - 1] : last;
    var name = base.replace(/^\{+/, "").replace(/\}+$/, "").replace(/[^A-Za-z0-9_-]/gu, "-")
      .toLowerCase();
    return {
      key: key, name: (name || "root").slice(0, NAME_LIMIT), item: item, action: action,
      pathParameter: parameter,
    };
  };

  var primaryResponse = function (responses) {
    var success = function (r) { return SUCCESS_STATUS.test(String(r.status)); };
    var withContent = function (r) { return contentsOf(r).length > 0; };
    return responses.find(function (r) { return success(r) && withContent(r); }) ||
      responses.find(success) || responses.find(withContent) || responses[0];
  };

  var operationKind = function (method, route) {
    if (route.action) return "action";
    switch (method) {
      case "GET": return route.item ? "read" : "list";
      case "POST": return route.item ? "action" : "create";
      case "PUT": return route.item ? "replace" : "action";
      case "PATCH": return route.item ? "update" : "action";
      case "DELETE": return route.item ? "delete" : "action";
      case "HEAD": return "head";
      case "OPTIONS": return "options";
      default: return "action";
    }
  };

  var successStatus = function (method, response) {
    var fallback = method === "POST" ? "201" : method === "DELETE" ? "204" : "200";
    var status = response ? String(response.status) : "";
    if (/^[1-5]\d\d$/.test(status)) return status;
    if (/^[1-5]XX$/i.test(status)) return fallback[0] === status[0] ? fallback : status[0] + "00";
    return fallback;
  };

  var singular = function (name) {
    if (name.endsWith("ies")) return name.slice(0, -3) + "y";
    return name.endsWith("s") ? name.slice(0, -1) : name;
  };

  // Names resource keys in order of first use, at most RESOURCE_BUDGET of them.
  var ResourceNamer = function () {
    this.byKey = new Map();
    this.taken = new Set();
  };

  ResourceNamer.prototype.name = function (route) {
    if (this.byKey.has(route.key)) return { name: this.byKey.get(route.key), overflow: false };
    if (this.byKey.size >= RESOURCE_BUDGET - 1) {
      this.byKey.set(route.key, OVERFLOW_RESOURCE);
      this.taken.add(OVERFLOW_RESOURCE);
      return { name: OVERFLOW_RESOURCE, overflow: true };
    }
    var name = route.name;
    if (this.taken.has(name)) {
      var hash = core.pad(core.fnv1a(route.key).toString(16), 8);
      name = undefined;
      for (var i = 0; i <= RESOURCE_BUDGET && name === undefined; i++) {
        var suffix = i === 0 ? hash : hash + "-" + i;
        var candidate = route.name.slice(0, NAME_LIMIT - suffix.length - 1) + "-" + suffix;
        if (!this.taken.has(candidate)) name = candidate;
      }
      if (name === undefined) throw new Error("Could not allocate a unique virtual resource name");
    }
    this.byKey.set(route.key, name);
    this.taken.add(name);
    return { name: name, overflow: false };
  };

  // Items of the first list-like response, else the first object request body.
  var recordSchemaId = function (endpoints, schemas) {
    var isArrayWithItems = function (schema) {
      return schema !== undefined && schema.kind === "array" && typeof schema.items === "string";
    };
    for (var endpoint of endpoints) {
      var response = primaryResponse(responsesOf(endpoint));
      var id = response ? firstSchemaId(contentsOf(response)) : undefined;
      var schema = id === undefined ? undefined : schemas.get(id);
      if (isArrayWithItems(schema)) return schema.items;
      if (schema !== undefined && schema.kind === "object") {
        var collection = core.listOf(schema.properties).find(function (p) {
          return COLLECTION_PROPERTY.test(String(p.name)) && isArrayWithItems(schemas.get(p.schema_id));
        });
        return collection ? schemas.get(collection.schema_id).items : id;
      }
    }
    for (var other of endpoints) {
      var body = firstBody(other);
      var bodySchema = body ? schemas.get(body.schema_id) : undefined;
      if (bodySchema !== undefined && bodySchema.kind === "object") return body.schema_id;
    }
    return undefined;
  };

  var isKeyValue = function (value) {
    return (typeof value === "string" && value !== "") ||
      (typeof value === "number" && Number.isFinite(value));
  };

  // The schema a resource's key must meet: the key property of a record its
  // endpoints answer with, else the path parameter that names a record.
  // `endpoints` maps endpoint ids to endpoints, `operations` ids to operations.
  var keySchemaId = function (resourceName, key, endpoints, operations, schemas) {
    var fromResponse, fromPath;
    endpoints.forEach(function (endpoint, id) {
      var operation = core.hasOwn(operations, id) ? operations[id] : undefined;
      if (!operation || operation.resource !== resourceName) return;
      var record = schemas.get(operation.responseSchemaId);
      if (record && record.kind === "array") record = schemas.get(record.items);
      var property = record && record.kind === "object"
        ? core.listOf(record.properties).find(function (p) { return String(p.name) === key; }) : undefined;
      if (fromResponse === undefined && property && schemas.has(property.schema_id)) fromResponse = property.schema_id;
      var parameter = parametersOf(endpoint).find(function (p) {
        return p.location === "path" && String(p.name) === operation.pathParameter;
      });
      if (fromPath === undefined && parameter && schemas.has(parameter.schema_id)) fromPath = parameter.schema_id;
    });
    return fromResponse !== undefined ? fromResponse : fromPath;
  };

  // A key not used yet that meets the key's schema: "{base}-{i:03}" when that
  // fits (or nothing is known), the next integer for numeric keys, else one
  // of the schema's own examples (a uuid for a uuid, a text for a pattern).
  var newIdentifier = function (resourceName, key, records, schemaId, schemas, base) {
    if (base === undefined) base = resourceName.endsWith("s") ? resourceName.slice(0, -1) : resourceName;
    var used = new Set(records.map(function (r) {
      return String(core.isPlainObject(r) && core.hasOwn(r, key) ? r[key] : undefined);
    }));
    var schema = schemaId === undefined ? undefined : schemas.get(schemaId);
    var fits = function (value) {
      return !used.has(String(value)) &&
        (schema === undefined || core.validateValue(schemaId, value, schemas, "id").length === 0);
    };
    if (schema && (schema.kind === "integer" || schema.kind === "number")) {
      var top = records.reduce(function (most, r) {
        var value = core.isPlainObject(r) && core.hasOwn(r, key) ? r[key] : undefined;
        return typeof value === "number" && value > most ? value : most;
      }, 0);
      if (fits(Math.floor(top) + 1)) return Math.floor(top) + 1;
    }
    for (var i = 1; i <= records.length + 1; i++) {
      var candidate = base + "-" + core.pad(i, 3);
      if (!used.has(candidate)) {
        if (fits(candidate)) return candidate;
        break;
      }
    }
    for (var attempt = 0; attempt < 64 && schema !== undefined; attempt++) {
      var drawn = core.exampleValue(schemaId, schemas,
        core.seededRandom(core.fieldSeed(resourceName, "key:" + records.length + ":" + attempt)));
      if (isKeyValue(drawn) && fits(drawn)) return drawn;
    }
    throw new Error("Could not allocate an identifier for " + resourceName);
  };

  // A seed record within SEED_BUDGET schema visits; past it the generator
  // falls back to empty values, so a huge schema gives a trimmed record.
  var seedRecords = function (name, primaryKey, schemaId, schemas, seed, keySchema) {
    var records = [];
    var used = new Set();
    for (var k = 0; k < 2; k++) {
      var record = schemaId === undefined ? {}
        : core.exampleValue(schemaId, schemas, core.seededRandom(seed + k + name.length), 0, undefined,
          SEED_BUDGET);
      if (!core.isPlainObject(record)) record = core.defineOwn({}, "value", record);
      if (!core.isBoundedJson(record, RECORD_NODE_BUDGET, true)) record = {};
      var key = core.hasOwn(record, primaryKey) ? record[primaryKey] : undefined;
      // Example generators are deterministic, so both records would often get
      // the same key; give the later one the next free number or a fresh text.
      if (!isKeyValue(key) || used.has(String(key))) {
        if (typeof key === "number" && Number.isFinite(key)) {
          key = k + 1;
          while (used.has(String(key))) key++;
        } else {
          key = singular(name) + "-" + core.pad(k + 1, 3);
        }
        // A key the read endpoints would refuse (say a uuid) is drawn anew,
        // when the schema allows another key at all.
        if (keySchema !== undefined && core.validateValue(keySchema, key, schemas, "id").length > 0) {
          try {
            key = newIdentifier(name, primaryKey, records, keySchema, schemas, singular(name));
          } catch {
            // Kept as it is: distinct, if not of the key's schema.
          }
        }
        core.defineOwn(record, primaryKey, key);
      }
      used.add(String(key));
      records.push(record);
    }
    return records;
  };

  var byId = function (endpoints) {
    return new Map(endpoints.map(function (e) { return [String(e.id), e]; }));
  };

  var buildVirtualBackend = function (document, seed) {
    var schemas = core.schemaMap(document);
    var endpoints = core.isPlainObject(document) ? core.listOf(document.endpoints).filter(core.isPlainObject) : [];
    var namer = new ResourceNamer();
    var operations = {};
    var usage = new Map(); // resource name -> { endpoints, operations }
    for (var endpoint of endpoints) {
      var method = String(endpoint.method).toUpperCase();
      var route = parsePath(endpoint.path);
      var named = namer.name(route);
      var response = primaryResponse(responsesOf(endpoint));
      var parameter = route.pathParameter;
      var operation = {
        endpointId: endpoint.id,
        kind: operationKind(method, route),
        resource: named.name,
        primaryKey: parameter !== undefined && !/id$/i.test(parameter) ? parameter : "id",
      };
      if (parameter !== undefined) operation.pathParameter = parameter;
      operation.responseStatus = successStatus(method, response);
      var responseSchemaId = response ? firstSchemaId(contentsOf(response)) : undefined;
      if (responseSchemaId !== undefined) operation.responseSchemaId = responseSchemaId;
      operation.confidence = route.action || named.overflow ? "inferred" : "exact";
      core.defineOwn(operations, String(endpoint.id), operation);
      if (!usage.has(named.name)) usage.set(named.name, { endpoints: [], operations: [] });
      usage.get(named.name).endpoints.push(endpoint);
      usage.get(named.name).operations.push(operation);
    }
    var resources = {};
    var unavailable = {};
    usage.forEach(function (use, name) {
      var keyed = use.operations.find(function (op) { return op.pathParameter !== undefined; });
      var primaryKey = keyed ? keyed.primaryKey : "id";
      // One resource that cannot be seeded must not take the others down:
      // its endpoints report why instead.
      try {
        var resource = {
          primaryKey: primaryKey,
          records: seedRecords(name, primaryKey, recordSchemaId(use.endpoints, schemas), schemas,
            Number(seed) || 0, keySchemaId(name, primaryKey, byId(use.endpoints), operations, schemas)),
        };
        validateResource(name, resource);
        core.defineOwn(resources, name, resource);
      } catch (error) {
        core.defineOwn(unavailable, name, error && error.message ? String(error.message) : "could not be seeded");
      }
    });
    var failed = Object.keys(unavailable);
    // Nothing seeded at all is a back end that cannot be built.
    if (failed.length > 0 && Object.keys(resources).length === 0) fail(unavailable[failed[0]]);
    var state = { resources: resources, operations: operations };
    if (failed.length > 0) state.unavailable = unavailable;
    return state;
  };

  var fail = function (message) {
    throw new Error(message);
  };

  var validateRecords = function (name, primaryKey, records) {
    if (!Array.isArray(records)) fail("Resource " + name + " must contain a records array");
    if (records.length > RECORD_BUDGET) {
      fail("Resource " + name + " exceeds the " + RECORD_BUDGET + "-record budget");
    }
    var seen = new Set();
    records.forEach(function (record, i) {
      var where = "Resource " + name + " record " + i;
      if (!core.isBoundedJson(record, RECORD_NODE_BUDGET, true)) fail(where + " is not bounded JSON");
      if (!core.hasPlainPrototype(record)) fail(where + " must be a JSON object");
      var key = core.hasOwn(record, primaryKey) ? record[primaryKey] : undefined;
      if (!isKeyValue(key)) fail(where + " must contain a string or number " + primaryKey);
      if (seen.has(String(key))) {
        fail("Resource " + name + " contains duplicate " + primaryKey + " " + String(key));
      }
      seen.add(String(key));
    });
  };

  var validateResource = function (name, resource) {
    if (name.trim() === "" || name.length > NAME_LIMIT) {
      fail("Resource names must contain between 1 and " + NAME_LIMIT + " characters");
    }
    if (!core.hasPlainPrototype(resource)) fail("Resource " + name + " must be an object");
    for (var key of Object.keys(resource)) {
      if (key !== "primaryKey" && key !== "records") {
        fail("Resource " + name + " contains unsupported property " + key);
      }
    }
    var primaryKey = resource.primaryKey;
    if (typeof primaryKey !== "string" || primaryKey.trim() === "" || primaryKey.length > NAME_LIMIT) {
      fail("Resource " + name + " must declare a primaryKey between 1 and " + NAME_LIMIT + " characters");
    }
    validateRecords(name, primaryKey, core.hasOwn(resource, "records") ? resource.records : undefined);
  };

  // Checks a whole editable snapshot ({resources}); throws the first problem.
  var validateSnapshot = function (snapshot) {
    if (!core.hasPlainPrototype(snapshot)) fail("Virtual backend JSON must be an object");
    for (var key of Object.keys(snapshot)) {
      if (key !== "resources") fail("Virtual backend contains unsupported property " + key);
    }
    var resources = core.hasOwn(snapshot, "resources") ? snapshot.resources : undefined;
    if (!core.hasPlainPrototype(resources)) fail("Virtual backend JSON must contain a resources object");
    var names = Object.keys(resources);
    if (names.length > RESOURCE_BUDGET) {
      fail("Virtual backend exceeds the " + RESOURCE_BUDGET + "-resource budget");
    }
    for (var name of names) validateResource(name, resources[name]);
  };

  // Reads an edited or imported back end text into a validated snapshot.
  var parseBackendJson = function (text) {
    text = String(text);
    if (text.length > RAW_TEXT_LIMIT) fail(SIZE_MESSAGE);
    var snapshot = JSON.parse(text);
    if (core.compactTooLong(snapshot)) fail(SIZE_MESSAGE);
    validateSnapshot(snapshot);
    return snapshot;
  };

  // The store as the editor and the export write it: indented while small,
  // compact past STORE_INDENT_LIMIT so that a large store stays light.
  var STORE_INDENT_LIMIT = 256000;
  var storeText = function (snapshot) {
    var compact = JSON.stringify(snapshot);
    return compact.length > STORE_INDENT_LIMIT ? compact : JSON.stringify(snapshot, null, 2);
  };

  // A new object with the same own entries; "__proto__" stays a plain key.
  var ownCopy = function (object) {
    var copy = {};
    for (var key of Object.keys(object)) core.defineOwn(copy, key, object[key]);
    return copy;
  };

  var VirtualBackendStore = function (state) {
    var resources = core.isPlainObject(state) && core.hasOwn(state, "resources") ? state.resources : undefined;
    validateSnapshot({ resources: resources });
    // Resources are replaced whole, never changed in place, so the current
    // state may share them with the initial one.
    this.initial = core.deepCopy(resources);
    this.current = ownCopy(this.initial);
    this.ops = core.deepCopy(core.isPlainObject(state.operations) ? state.operations : {});
    this.unavailable = core.deepCopy(core.isPlainObject(state.unavailable) ? state.unavailable : {});
    this.listeners = [];
    // Each change counts up; the store's text is kept for the count it was
    // written at, and each resource's compact text for as long as the
    // resource object lives (resources are replaced whole, never changed).
    this.version = 0;
    this.text = null;
    this.textVersion = -1;
    this.resourceTexts = new WeakMap();
  };

  // The editable snapshot's text as storeText writes it, without copying
  // the store: a commit writes anew only the resource it replaced.
  VirtualBackendStore.prototype.editableText = function () {
    if (this.textVersion === this.version) return this.text;
    var current = this.current, texts = this.resourceTexts;
    var parts = Object.keys(current).map(function (name) {
      var resource = current[name];
      var text = texts.get(resource);
      if (text === undefined) {
        text = JSON.stringify(resource);
        texts.set(resource, text);
      }
      return JSON.stringify(name) + ":" + text;
    });
    var compact = "{\"resources\":{" + parts.join(",") + "}}";
    this.text = compact.length > STORE_INDENT_LIMIT ? compact : JSON.stringify({ resources: current }, null, 2);
    this.textVersion = this.version;
    return this.text;
  };

  VirtualBackendStore.prototype.snapshot = function () {
    var snapshot = { resources: core.deepCopy(this.current), operations: core.deepCopy(this.ops) };
    if (Object.keys(this.unavailable).length > 0) snapshot.unavailable = core.deepCopy(this.unavailable);
    return snapshot;
  };

  VirtualBackendStore.prototype.editableSnapshot = function () {
    return { resources: core.deepCopy(this.current) };
  };

  VirtualBackendStore.prototype.resource = function (name) {
    return core.hasOwn(this.current, name) ? core.deepCopy(this.current[name]) : undefined;
  };

  VirtualBackendStore.prototype.operation = function (endpointId) {
    return core.hasOwn(this.ops, endpointId) ? core.deepCopy(this.ops[endpointId]) : undefined;
  };

  // Why a resource of the map has no records, or undefined when it has them.
  VirtualBackendStore.prototype.unavailableReason = function (name) {
    return core.hasOwn(this.unavailable, name) && !core.hasOwn(this.current, name)
      ? String(this.unavailable[name]) : undefined;
  };

  VirtualBackendStore.prototype.operations = function () {
    return core.deepCopy(this.ops);
  };

  VirtualBackendStore.prototype.commitResource = function (name, records, endpointId) {
    if (!core.hasOwn(this.current, name)) fail("Unknown virtual resource: " + name);
    var primaryKey = this.current[name].primaryKey;
    validateRecords(name, primaryKey, records);
    core.defineOwn(this.current, name, { primaryKey: primaryKey, records: core.deepCopy(records) });
    this.version++;
    return this.publish({ endpointId: endpointId, resource: name });
  };

  VirtualBackendStore.prototype.replaceEditableSnapshot = function (snapshot) {
    validateSnapshot(snapshot);
    this.current = core.deepCopy(snapshot.resources);
    this.version++;
    return this.publish({ endpointId: "virtual-backend:apply", resource: "*" });
  };

  VirtualBackendStore.prototype.reset = function () {
    this.current = ownCopy(this.initial);
    this.version++;
    return this.publish({ endpointId: "virtual-backend:reset", resource: "*" });
  };

  VirtualBackendStore.prototype.subscribe = function (listener) {
    var entry = { listener: listener };
    var listeners = this.listeners;
    listeners.push(entry);
    return function () {
      var at = listeners.indexOf(entry);
      if (at >= 0) listeners.splice(at, 1);
    };
  };

  VirtualBackendStore.prototype.publish = function (event) {
    for (var entry of this.listeners.slice()) {
      try {
        entry.listener(core.deepCopy(event));
      } catch (error) {
        // One failing listener must not starve the others; report it later.
        setTimeout(function () { throw error; }, 0);
      }
    }
    return event;
  };

  core.firstBody = firstBody;
  core.hasFreeBody = hasFreeBody;
  core.parametersOf = parametersOf;
  core.responsesOf = responsesOf;
  core.contentsOf = contentsOf;
  core.firstSchemaId = firstSchemaId;
  core.isKeyValue = isKeyValue;
  core.keySchemaId = keySchemaId;
  core.newIdentifier = newIdentifier;
  core.parsePath = parsePath;
  core.buildVirtualBackend = buildVirtualBackend;
  core.validateSnapshot = validateSnapshot;
  core.parseBackendJson = parseBackendJson;
  core.RAW_TEXT_LIMIT = RAW_TEXT_LIMIT;
  core.storeText = storeText;
  core.VirtualBackendStore = VirtualBackendStore;
})(RailvaneViewerCore);
