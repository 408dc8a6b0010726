// @ts-check
// Viewer core, part 3: answers endpoint requests against the simulated back
// end. Request problems become error results; only unknown ids throw.
/* global RailvaneViewerCore */
(function (core) {
  "use strict";

  var LOCATIONS = ["path", "query", "header", "cookie"];
  var PAGING_KEYS = ["page", "limit", "offset", "cursor"];
  var COLLECTION_PROPERTY = /^(?:data|items|records|results)$/i;

  // Two strings or numbers match by their text, anything else by its JSON.
  var keysMatch = function (a, b) {
    var scalar = function (v) { return typeof v === "string" || typeof v === "number"; };
    if (scalar(a) && scalar(b)) return String(a) === String(b);
    return a !== undefined && b !== undefined && JSON.stringify(a) === JSON.stringify(b);
  };

  var ownValue = function (object, key) {
    return core.isPlainObject(object) && core.hasOwn(object, key) ? object[key] : undefined;
  };

  // A paging value: a finite, non-negative number or numeric text, floored.
  var pagingValue = function (value) {
    var number = typeof value === "number" ? value
      : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
    return Number.isFinite(number) && number >= 0 ? Math.floor(number) : undefined;
  };

  var VirtualBackendEngine = function (document, store) {
    this.document = core.isPlainObject(document) ? document : {};
    this.store = store;
    this.endpoints = new Map();
    for (var endpoint of core.listOf(this.document.endpoints)) {
      if (core.isPlainObject(endpoint) && !this.endpoints.has(String(endpoint.id))) {
        this.endpoints.set(String(endpoint.id), endpoint);
      }
    }
    this.schemas = core.schemaMap(this.document);
  };

  var proto = VirtualBackendEngine.prototype;

  proto.requireEndpoint = function (endpointId) {
    var endpoint = this.endpoints.get(String(endpointId));
    if (endpoint === undefined) throw new Error("Unknown endpoint: " + endpointId);
    return endpoint;
  };

  proto.requireOperation = function (endpointId) {
    var operation = this.store.operation(String(endpointId));
    if (operation === undefined) throw new Error("No virtual operation for " + endpointId);
    return operation;
  };

  proto.operation = function (endpointId) {
    this.requireEndpoint(endpointId);
    return this.requireOperation(endpointId);
  };

  proto.defaultRequest = function (endpointId) {
    var endpoint = this.requireEndpoint(endpointId);
    var id = String(endpoint.id);
    var operation = this.store.operation(id);
    var resource = operation ? this.store.resource(operation.resource) : undefined;
    var first = resource ? resource.records[0] : undefined;
    var parameters = { path: {}, query: {}, header: {}, cookie: {} };
    for (var parameter of core.parametersOf(endpoint)) {
      var location = parameter.location;
      if (!LOCATIONS.includes(location)) continue;
      // Optional query, header and cookie values would filter or alter the
      // default run; the user adds them when wanted.
      if (location !== "path" && parameter.required !== true) continue;
      var name = String(parameter.name);
      var value;
      if (location === "path" && operation && operation.pathParameter === name &&
          first !== undefined && core.hasOwn(first, resource.primaryKey)) {
        value = first[resource.primaryKey];
      } else {
        value = core.exampleValue(parameter.schema_id, this.schemas,
          core.seededRandom(core.fieldSeed(id, name)));
      }
      core.defineOwn(parameters[location], name, value);
    }
    var body = core.firstBody(endpoint);
    return {
      parameters: parameters,
      body: body ? core.exampleValue(body.schema_id, this.schemas,
        core.seededRandom(core.fieldSeed(id, "body"))) : core.hasFreeBody(endpoint) ? {} : null,
    };
  };

  proto.execute = function (endpointId, request) {
    var endpoint = this.requireEndpoint(endpointId);
    var errors = this.validateRequest(endpoint, request);
    if (errors.length > 0) {
      var message = "Request validation failed";
      return this.finalizeResult(endpoint, {
        endpointId: String(endpoint.id),
        status: this.errorStatus(endpoint, ["422", "400"]),
        body: { error: message, message: message, details: errors },
      }, errors);
    }
    return this.finalizeResult(endpoint, this.executeOperation(endpoint, request), []);
  };

  proto.validateRequest = function (endpoint, request) {
    var errors = [];
    var parameters = ownValue(request, "parameters");
    for (var parameter of core.parametersOf(endpoint)) {
      var location = String(parameter.location);
      var name = String(parameter.name);
      var values = LOCATIONS.includes(location) ? ownValue(parameters, location) : undefined;
      if (!core.isPlainObject(values) || !core.hasOwn(values, name)) {
        if (parameter.required === true) errors.push(location + "." + name + " is required");
      } else {
        errors.push.apply(errors, core.validateValue(parameter.schema_id, values[name], this.schemas,
          location + "." + name));
      }
    }
    var body = core.firstBody(endpoint);
    if (body) {
      var value = ownValue(request, "body");
      if (value === null || value === undefined) {
        if (body.required === true) errors.push("body is required");
      } else {
        errors.push.apply(errors, core.validateValue(body.schema_id, value, this.schemas, "body"));
      }
    }
    return errors;
  };

  proto.executeOperation = function (endpoint, request) {
    var operation = this.requireOperation(endpoint.id);
    var resource = this.store.resource(operation.resource);
    if (resource === undefined) return this.errorResult(endpoint, ["500"], this.unavailableText(operation));
    var key = resource.primaryKey;
    var records = resource.records;
    var pathValue = operation.pathParameter === undefined ? undefined
      : ownValue(ownValue(ownValue(request, "parameters"), "path"), operation.pathParameter);
    var at = records.findIndex(function (record) { return keysMatch(ownValue(record, key), pathValue); });
    var target = at >= 0 ? records[at] : undefined;
    var body = ownValue(request, "body");
    var notFound = "Record not found";
    switch (operation.kind) {
      case "list":
        return this.successResult(operation,
          this.listResponse(operation, this.pageRecords(records, ownValue(ownValue(request, "parameters"), "query"))));
      case "read":
        return target ? this.recordResult(operation, target, key) : this.errorResult(endpoint, ["404"], notFound);
      case "create": {
        if (!core.isPlainObject(body)) return this.errorResult(endpoint, ["422", "400"], "Request body must be an object");
        var created = core.deepCopy(body);
        if (!core.hasOwn(created, key)) {
          core.defineOwn(created, key, this.newIdentifier(operation.resource, key, records,
            this.keySchemaId(operation.resource, key)));
        }
        this.store.commitResource(operation.resource, records.concat([created]), String(endpoint.id));
        return this.recordResult(operation, created, key, operation.resource);
      }
      case "replace":
      case "update": {
        if (!core.isPlainObject(body)) return this.errorResult(endpoint, ["422", "400"], "Request body must be an object");
        if (!target) return this.errorResult(endpoint, ["404"], notFound);
        var next = operation.kind === "update" ? core.deepCopy(target) : {};
        var incoming = core.deepCopy(body);
        for (var name of Object.keys(incoming)) core.defineOwn(next, name, incoming[name]);
        var keep = core.hasOwn(target, key) ? target[key] : pathValue === undefined ? null : pathValue;
        core.defineOwn(next, key, keep);
        var replaced = records.slice();
        replaced[at] = next;
        this.store.commitResource(operation.resource, replaced, String(endpoint.id));
        return this.recordResult(operation, next, key, operation.resource);
      }
      case "delete":
        if (!target) return this.errorResult(endpoint, ["404"], notFound);
        this.store.commitResource(operation.resource,
          records.filter(function (_, i) { return i !== at; }), String(endpoint.id));
        return this.successResult(operation, null, operation.resource);
      case "head":
        return this.successResult(operation, null);
      case "options":
        return this.successResult(operation, { allow: this.allowedMethods(operation.resource) });
      default:
        return this.successResult(operation, body === undefined ? null : core.deepCopy(body));
    }
  };

  proto.unavailableText = function (operation) {
    var reason = this.store.unavailableReason(operation.resource);
    return reason ? "Virtual resource " + operation.resource + " is unavailable: " + reason
      : "Virtual resource is unavailable";
  };

  // Why this endpoint cannot run against the store, or undefined when it can.
  proto.unavailable = function (endpointId) {
    var operation = this.store.operation(String(endpointId));
    if (operation === undefined || this.store.resource(operation.resource) !== undefined) return undefined;
    return this.unavailableText(operation);
  };

  proto.allowedMethods = function (resourceName) {
    var methods = [];
    var operations = this.store.operations();
    this.endpoints.forEach(function (endpoint, id) {
      var operation = core.hasOwn(operations, id) ? operations[id] : undefined;
      if (operation && operation.resource === resourceName && !methods.includes(endpoint.method)) {
        methods.push(endpoint.method);
      }
    });
    return methods;
  };

  proto.keySchemaId = function (resourceName, key) {
    return core.keySchemaId(resourceName, key, this.endpoints, this.store.operations(), this.schemas);
  };

  proto.newIdentifier = function (resourceName, key, records, schemaId) {
    return core.newIdentifier(resourceName, key, records, schemaId, this.schemas);
  };

  proto.pageRecords = function (records, query) {
    query = core.isPlainObject(query) ? query : {};
    // Only keys the records hold filter them: a required `tenant` or
    // `api-version` must not empty every list.
    var filters = Object.keys(query).filter(function (name) {
      var value = query[name];
      return !PAGING_KEYS.includes(name) && value !== null && value !== undefined && value !== "" &&
        records.some(function (record) { return core.isPlainObject(record) && core.hasOwn(record, name); });
    });
    var matching = records.filter(function (record) {
      return filters.every(function (name) { return keysMatch(ownValue(record, name), query[name]); });
    });
    var limit = pagingValue(ownValue(query, "limit"));
    limit = Math.min(100, limit === undefined ? matching.length : limit);
    var offset = pagingValue(ownValue(query, "offset"));
    if (offset === undefined) {
      var page = pagingValue(ownValue(query, "page"));
      offset = page !== undefined && page > 0 ? (page - 1) * limit : 0;
    }
    return matching.slice(offset, offset + limit);
  };

  proto.listResponse = function (operation, records) {
    var schema = this.schemas.get(operation.responseSchemaId);
    // No schema or an array: the records as they are. An object names where
    // they go; any other kind cannot hold them, so they come wrapped.
    if (schema === undefined || schema.kind === "array") return records;
    if (schema.kind !== "object") return core.defineOwn(core.defineOwn({}, "items", records), "total", records.length);
    var schemas = this.schemas;
    var holder = core.listOf(schema.properties).find(function (p) {
      var inner = schemas.get(p.schema_id);
      return COLLECTION_PROPERTY.test(String(p.name)) && inner !== undefined && inner.kind === "array";
    });
    var body = core.defineOwn({}, holder ? String(holder.name) : "items", records);
    return core.defineOwn(body, "total", records.length);
  };

  proto.successResult = function (operation, body, changedResource) {
    var result = { endpointId: operation.endpointId, status: operation.responseStatus, body: body };
    if (changedResource !== undefined) result.changedResource = changedResource;
    return result;
  };

  // A stored record as the answer: its key is kept through the shaping by the
  // response schema, so that the client reads the key the store holds.
  proto.recordResult = function (operation, record, key, changedResource) {
    var result = this.successResult(operation, record, changedResource);
    result.storedKey = { name: key, value: record[key] };
    return result;
  };

  proto.declaresStatus = function (endpoint, status) {
    return core.responsesOf(endpoint).some(function (r) { return String(r.status) === status; });
  };

  proto.errorStatus = function (endpoint, candidates) {
    var self = this;
    var declared = candidates.find(function (status) { return self.declaresStatus(endpoint, status); });
    return declared !== undefined ? declared : candidates.length > 0 ? candidates[0] : "500";
  };

  proto.errorResult = function (endpoint, candidates, message) {
    var status = this.errorStatus(endpoint, candidates);
    var body = { error: message };
    if (this.responseSchemaId(endpoint, status) !== undefined) body.message = message;
    return { endpointId: String(endpoint.id), status: status, body: body };
  };

  proto.responseSchemaId = function (endpoint, status) {
    status = String(status);
    var responses = core.responsesOf(endpoint);
    var schemaOf = function (test) {
      for (var response of responses) {
        var id = test(String(response.status)) ? core.firstSchemaId(core.contentsOf(response)) : undefined;
        if (id !== undefined) return id;
      }
      return undefined;
    };
    var exact = schemaOf(function (s) { return s === status; });
    if (exact !== undefined) return exact;
    var range = schemaOf(function (s) { return /^[1-5]XX$/i.test(s) && s[0] === status[0]; });
    return range !== undefined ? range : schemaOf(function (s) { return s === "default"; });
  };

  proto.finalizeResult = function (endpoint, result, requestErrors) {
    var id = String(endpoint.id);
    var schemaId = this.responseSchemaId(endpoint, result.status);
    var body = result.body === undefined ? null : result.body;
    var responseErrors = [];
    if (schemaId !== undefined) {
      body = core.conformValue(schemaId, body, this.schemas,
        core.seededRandom(core.fieldSeed(id, "response:" + result.status)));
      var stored = result.storedKey;
      if (stored && core.isPlainObject(body) && core.hasOwn(body, stored.name)) {
        core.defineOwn(body, stored.name, stored.value);
      }
      responseErrors = core.validateValue(schemaId, body, this.schemas, "response");
    }
    var finished = { endpointId: id, status: result.status, body: body };
    if (result.changedResource !== undefined) finished.changedResource = result.changedResource;
    finished.requestErrors = requestErrors || [];
    finished.responseErrors = responseErrors;
    return finished;
  };

  core.VirtualBackendEngine = VirtualBackendEngine;
})(RailvaneViewerCore);
