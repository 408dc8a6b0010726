// @ts-check
// Viewer core, part 1: seeded example values, validation, shaping and bounded
// JSON over the schemas of the map document. No DOM: it also runs under Node.
/* exported RailvaneViewerCore */
var RailvaneViewerCore = (function () {
  "use strict";

  var EXAMPLE_DOMAIN = "example.com";
  var EXAMPLE_IPV4 = "192.0.2.10";
  var WORK_BUDGET = 10000;
  var TEXT_LIMIT = 2000000;
  // The page's compact layout: windows fill the screen and do not drag.
  var COMPACT = "(max-width: 900px)";

  var hasOwn = function (object, key) {
    return Object.prototype.hasOwnProperty.call(object, key);
  };

  // Keys from the map or the user become own data properties, so that names
  // such as "__proto__" are ordinary keys.
  var defineOwn = function (object, key, value) {
    // Plain assignment makes the same own property on a plain object for any
    // other key, and is much cheaper on large stores.
    if (key !== "__proto__" && (hasOwn(object, key) || !(key in object))) object[key] = value;
    else Object.defineProperty(object, key, { value: value, writable: true, enumerable: true, configurable: true });
    return object;
  };

  var isPlainObject = function (value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
  };

  var hasPlainPrototype = function (value) {
    if (!isPlainObject(value)) return false;
    var proto = Object.getPrototypeOf(value);
    return proto === Object.prototype || proto === null;
  };

  var listOf = function (value) {
    return Array.isArray(value) ? value : [];
  };

  var jsonText = function (value) {
    return JSON.stringify(value);
  };

  var sameJson = function (a, b) {
    return jsonText(a) === jsonText(b);
  };

  var deepCopy = function (value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  };

  var pad = function (number, width) {
    return String(number).padStart(width, "0");
  };

  // 32-bit FNV-1a over the code points of a text.
  var fnv1a = function (text) {
    var hash = 2166136261;
    for (var ch of String(text)) {
      hash = Math.imul((hash ^ ch.codePointAt(0)) >>> 0, 16777619) >>> 0;
    }
    return hash;
  };

  var utf8Length = function (text, stopAbove) {
    var bytes = 0;
    for (var i = 0; i < text.length && bytes <= stopAbove; i++) {
      var unit = text.charCodeAt(i);
      if (unit < 0x80) bytes += 1;
      else if (unit < 0x800) bytes += 2;
      else if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < text.length &&
               text.charCodeAt(i + 1) >= 0xdc00 && text.charCodeAt(i + 1) < 0xe000) {
        bytes += 4;
        i++;
      } else bytes += 3;
    }
    return bytes;
  };

  var textTooLong = function (text) {
    return text.length > TEXT_LIMIT || utf8Length(text, TEXT_LIMIT) > TEXT_LIMIT;
  };

  // A value too large to hold as text: measured on its compact JSON, so that
  // indentation (ours or another editor's) does not count against it.
  var compactTooLong = function (value) {
    var text = JSON.stringify(value);
    return text !== undefined && textTooLong(text);
  };

  var seededRandom = function (seed) {
    var state = seed >>> 0 || 1;
    return function () {
      state = (state + 0x6d2b79f5) >>> 0;
      var z = state;
      z = Math.imul(z ^ (z >>> 15), z | 1);
      z ^= z + Math.imul(z ^ (z >>> 7), z | 61);
      return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
    };
  };

  var fieldSeed = function (endpointId, field) {
    return fnv1a(JSON.stringify({ endpointId: endpointId, field: field })) || 1;
  };

  // Schema id -> schema, from the map document's `schemas`.
  var schemaMap = function (document) {
    var map = new Map();
    var schemas = isPlainObject(document) ? listOf(document.schemas) : [];
    for (var schema of schemas) {
      if (isPlainObject(schema) && typeof schema.id === "string" && !map.has(schema.id)) {
        map.set(schema.id, schema);
      }
    }
    return map;
  };

  var lookup = function (schemas, id) {
    return typeof id === "string" && schemas.has(id) ? schemas.get(id) : undefined;
  };

  var makeBudget = function (budget) {
    if (budget && typeof budget === "object") return budget;
    return { remaining: typeof budget === "number" ? budget : WORK_BUDGET };
  };

  var takeUnit = function (budget) {
    if (budget.remaining <= 0) return false;
    budget.remaining -= 1;
    return true;
  };

  var literalValue = function (literal) {
    if (!isPlainObject(literal)) return null;
    switch (literal.kind) {
      case "string": return String(literal.value);
      case "integer":
      case "number": return Number(literal.value);
      case "boolean": return literal.value === "true";
      default: return null;
    }
  };

  var constraintsOf = function (schema) {
    return isPlainObject(schema.constraints) ? schema.constraints : {};
  };

  var present = function (value) {
    return value !== undefined && value !== null;
  };

  var sampleUuid = function (random) {
    var bytes = [];
    for (var i = 0; i < 16; i++) bytes.push(Math.floor(random() * 256));
    bytes[6] = (bytes[6] & 15) | 64;
    bytes[8] = (bytes[8] & 63) | 128;
    var hex = bytes.map(function (b) { return pad(b.toString(16), 2); }).join("");
    return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20),
      hex.slice(20)].join("-");
  };

  // Characters a generated text is made of; a class gives those it matches.
  var PATTERN_POOL = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:/@+ ";
  var PATTERN_ESCAPES = { d: "0123456789", w: "abcdefghijklmnopqrstuvwxyz0123456789_", s: " ",
    D: "a", W: "-", S: "a" };

  // A text matching a pattern of the safe subset (literals, classes, escapes
  // and counted repeats), or undefined when none could be made.
  var patternExample = function (pattern, random) {
    if (!isSafePattern(pattern)) return undefined;
    var out = "";
    var i = 0;
    while (i < pattern.length) {
      var ch = pattern[i];
      var choices;
      if ((ch === "^" && i === 0) || (ch === "$" && i === pattern.length - 1)) {
        i++;
        continue;
      }
      if (ch === "\\") {
        var escaped = pattern[i + 1];
        choices = hasOwn(PATTERN_ESCAPES, escaped) ? PATTERN_ESCAPES[escaped] : escaped;
        i += 2;
      } else if (ch === "[") {
        var close = pattern.indexOf("]", i + 2);
        while (close > 0 && pattern[close - 1] === "\\") close = pattern.indexOf("]", close + 1);
        if (close < 0) return undefined;
        var set;
        try {
          set = new RegExp(pattern.slice(i, close + 1));
        } catch {
          return undefined;
        }
        choices = Array.from(PATTERN_POOL).filter(function (c) { return set.test(c); }).join("");
        if (choices === "") return undefined;
        i = close + 1;
      } else {
        choices = ch === "." ? "abcdefghij" : ch;
        i++;
      }
      var count = 1;
      if (pattern[i] === "{") {
        var end = pattern.indexOf("}", i);
        count = Number(pattern.slice(i + 1, end));
        i = end + 1;
      }
      for (var k = 0; k < count; k++) out += choices[Math.floor(random() * choices.length)];
    }
    try {
      return new RegExp(pattern).test(out) ? out : undefined;
    } catch {
      return undefined;
    }
  };

  var sampleString = function (schema, random) {
    var c = constraintsOf(schema);
    if (present(c.pattern)) {
      var matching = patternExample(c.pattern, random);
      var fitsLength = matching !== undefined &&
        !(present(c.min_length) && matching.length < Number(c.min_length)) &&
        !(present(c.max_length) && matching.length > Number(c.max_length));
      if (fitsLength) return matching;
    }
    var d = pad(Math.floor(random() * 10000), 4);
    var text;
    switch (schema.format) {
      case "email": text = "user-" + d + "@" + EXAMPLE_DOMAIN; break;
      case "uuid": text = sampleUuid(random); break;
      case "date-time": text = "2026-01-15T10:30:00Z"; break;
      case "date": text = "2026-01-15"; break;
      case "uri":
      case "url": text = "https://" + EXAMPLE_DOMAIN + "/resource-" + d; break;
      case "ipv4": text = EXAMPLE_IPV4; break;
      default: text = "sample-" + d;
    }
    if (present(c.min_length)) {
      var want = Math.min(Number(c.min_length), 10000);
      if (text.length < want) text += "x".repeat(want - text.length);
    }
    if (present(c.max_length) && text.length > Number(c.max_length)) {
      text = text.slice(0, Math.max(0, Math.min(Number(c.max_length), 512)));
    }
    return text.slice(0, Math.max(512, present(c.min_length) ? Math.min(Number(c.min_length), 10000) : 0));
  };

  var sampleNumber = function (schema, integer) {
    var c = constraintsOf(schema);
    var lo = present(c.minimum) ? Number(c.minimum) : integer ? 1 : 1.5;
    if (!Number.isFinite(lo)) lo = 1;
    var hi = present(c.maximum) ? Number(c.maximum) : lo + 100;
    if (!Number.isFinite(hi)) hi = lo + 100;
    return integer ? Math.round(Math.min(hi, lo + 1)) : Math.min(hi, lo + 0.5);
  };

  var fallbackValue = function (schema, random) {
    switch (schema.kind) {
      case "string": return sampleString(schema, random);
      case "integer": return Math.round(sampleNumber(schema, true));
      case "number": return sampleNumber(schema, false);
      case "boolean": return random() >= 0.5;
      case "object":
      case "intersection": return {};
      case "array": return [];
      default: return null;
    }
  };

  // Keeps the last `limit` entries of an object, in order.
  var lastEntries = function (object, limit) {
    var keys = Object.keys(object);
    if (keys.length <= limit) return object;
    var kept = {};
    for (var key of keys.slice(keys.length - limit)) defineOwn(kept, key, object[key]);
    return kept;
  };

  // The least value that still passes its schema's checks where it can: the
  // required properties of objects and the fewest items of arrays, to a
  // depth past which no finite value exists for required cycles anyway.
  var minimalValue = function (id, schemas, random, depth) {
    var schema = lookup(schemas, id);
    if (!schema) return null;
    if (isPlainObject(schema.const_value)) return literalValue(schema.const_value);
    var enums = listOf(schema.enum_values);
    if (enums.length > 0) return literalValue(enums[0]);
    if (schema.nullable === true && (schema.kind === "object" || schema.kind === "array")) return null;
    if (schema.kind === "object" && depth < 20) {
      var object = {};
      for (var property of listOf(schema.properties).slice(0, 100)) {
        if (property.required === true) {
          defineOwn(object, String(property.name), minimalValue(property.schema_id, schemas, random, depth + 1));
        }
      }
      return object;
    }
    if (schema.kind === "array" && depth < 20 && present(schema.items)) {
      var least = present(constraintsOf(schema).min_items) ? Math.min(Number(constraintsOf(schema).min_items), 20) : 0;
      var items = [];
      for (var i = 0; i < least; i++) items.push(minimalValue(schema.items, schemas, random, depth + 1));
      return items;
    }
    return fallbackValue(schema, random);
  };

  var exampleValue = function (id, schemas, random, depth, visiting, budget) {
    depth = depth || 0;
    visiting = visiting || new Set();
    budget = makeBudget(budget);
    var schema = lookup(schemas, id);
    if (!schema) return null;
    if (!takeUnit(budget)) return minimalValue(id, schemas, random, depth);
    if (isPlainObject(schema.const_value)) return literalValue(schema.const_value);
    var enums = listOf(schema.enum_values);
    if (enums.length > 0) return literalValue(enums[Math.floor(random() * enums.length)]);
    if (depth >= 7 || visiting.has(id)) return minimalValue(id, schemas, random, depth);
    // The ids on the path from the root: added here, taken off on the way
    // back, so that no set is copied per node.
    visiting.add(id);
    try {
      return exampleByKind(id, schema, schemas, random, depth, visiting, budget);
    } finally {
      visiting.delete(id);
    }
  };

  var exampleByKind = function (id, schema, schemas, random, depth, inner, budget) {
    var c = constraintsOf(schema);
    switch (schema.kind) {
      case "object": {
        var object = {};
        for (var property of listOf(schema.properties).slice(0, 100)) {
          defineOwn(object, String(property.name),
            exampleValue(property.schema_id, schemas, random, depth + 1, inner, budget));
        }
        return object;
      }
      case "array": {
        var most = present(c.max_items) ? Number(c.max_items) : 3;
        var least = present(c.min_items) ? Number(c.min_items) : 0;
        var count = Math.min(Math.max(20, Math.min(least, 2000)), Math.max(least, Math.min(most, 2)));
        var items = [];
        for (var i = 0; i < count; i++) {
          items.push(present(schema.items)
            ? exampleValue(schema.items, schemas, random, depth + 1, inner, budget) : null);
        }
        return items;
      }
      case "union": {
        var variants = listOf(schema.variants).slice(0, 20);
        var pick = Math.floor(random() * variants.length);
        return variants.length === 0 ? null
          : exampleValue(variants[pick], schemas, random, depth + 1, inner, budget);
      }
      case "intersection": {
        var merged = {};
        for (var variant of listOf(schema.variants).slice(0, 20)) {
          var next = exampleValue(variant, schemas, random, depth + 1, inner, budget);
          if (isPlainObject(merged) && isPlainObject(next)) {
            var both = {};
            for (var key of Object.keys(merged)) defineOwn(both, key, merged[key]);
            for (var key2 of Object.keys(next)) defineOwn(both, key2, next[key2]);
            merged = lastEntries(both, 100);
          } else {
            merged = next;
          }
        }
        return merged;
      }
      default:
        return fallbackValue(schema, random);
    }
  };

  // Patterns the simulator runs: no groups, alternation or unbounded
  // repetition outside classes, no back-references, small counted repeats.
  var isSafePattern = function (pattern) {
    if (typeof pattern !== "string" || pattern.length > 128) return false;
    var inClass = false;
    for (var i = 0; i < pattern.length; i++) {
      var ch = pattern[i];
      if (ch === "\\") {
        if (i + 1 >= pattern.length) return false;
        var next = pattern[i + 1];
        if (next >= "1" && next <= "9") return false;
        i++;
      } else if (inClass) {
        if (ch === "]") inClass = false;
      } else if (ch === "[") {
        inClass = true;
      } else if ("()|+*?".includes(ch)) {
        return false;
      } else if (ch === "{") {
        var close = pattern.indexOf("}", i + 1);
        if (close < 0) return false;
        var digits = pattern.slice(i + 1, close);
        if (!/^[0-9]+$/.test(digits) || Number(digits) > 256) return false;
        i = close;
      } else if (ch === "}") {
        return false;
      }
    }
    return !inClass;
  };

  // The fields under a schema whose pattern the simulator does not check,
  // as dotted paths from `name`, within a small walk.
  var uncheckedPatterns = function (id, schemas, name, found, depth, seen) {
    found = found || [];
    depth = depth || 0;
    seen = seen || new Set();
    var schema = lookup(schemas, id);
    if (!schema || depth > 6 || seen.has(id) || found.length >= 20) return found;
    var c = constraintsOf(schema);
    if (present(c.pattern) && !isSafePattern(c.pattern)) found.push(name);
    var inner = new Set(seen).add(id);
    for (var property of listOf(schema.properties).slice(0, 100)) {
      uncheckedPatterns(property.schema_id, schemas, name + "." + property.name, found, depth + 1, inner);
    }
    if (present(schema.items)) uncheckedPatterns(schema.items, schemas, name + "[]", found, depth + 1, inner);
    for (var variant of listOf(schema.variants).slice(0, 20)) {
      uncheckedPatterns(variant, schemas, name, found, depth + 1, inner);
    }
    return found;
  };

  var isCalendarDate = function (text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
    if (!m) return false;
    var year = Number(m[1]), month = Number(m[2]), day = Number(m[3]);
    var date = new Date(0);
    date.setUTCFullYear(year, month - 1, day);
    return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 &&
      date.getUTCDate() === day;
  };

  var parseUrl = function (text) {
    try {
      return new URL(text);
    } catch {
      return null;
    }
  };

  var formatCheckers = {
    "email": function (text) { return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text); },
    "uuid": function (text) {
      return /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(text);
    },
    "date": isCalendarDate,
    "date-time": function (text) {
      return /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})$/.test(text) &&
        Number.isFinite(Date.parse(text));
    },
    "ipv4": function (text) {
      var parts = text.split(".");
      return parts.length === 4 && parts.every(function (part) {
        return /^\d{1,3}$/.test(part) && Number(part) <= 255;
      });
    },
    "uri": function (text) { return parseUrl(text) !== null; },
    "url": function (text) {
      var url = parseUrl(text);
      return url !== null && /^(?:https?|ftp):$/.test(url.protocol) && url.hostname !== "";
    },
  };

  var checkFormat = function (format, text) {
    if (typeof format !== "string" || !hasOwn(formatCheckers, format)) return true;
    return formatCheckers[format](text);
  };

  var compiled = function (pattern) {
    try {
      return new RegExp(pattern);
    } catch {
      return null;
    }
  };

  var stringMessages = function (schema, value, path) {
    var messages = [];
    var c = constraintsOf(schema);
    if (present(c.min_length) && value.length < Number(c.min_length)) {
      messages.push(path + " is shorter than minLength");
    }
    if (present(c.max_length) && value.length > Number(c.max_length)) {
      messages.push(path + " is longer than maxLength");
    }
    // A pattern beyond the simulator's subset is not checked; the window
    // says so (uncheckedPatterns).
    if (present(c.pattern) && isSafePattern(c.pattern)) {
      var regex = compiled(c.pattern);
      if (regex && !regex.test(value)) messages.push(path + " does not match the declared pattern");
    }
    if (!checkFormat(schema.format, value)) {
      messages.push(path + " must match the " + schema.format + " format");
    }
    return messages;
  };

  var rangeMessages = function (schema, value, path) {
    var messages = [];
    var c = constraintsOf(schema);
    if (present(c.minimum) && value < Number(c.minimum)) messages.push(path + " is below minimum");
    if (present(c.maximum) && value > Number(c.maximum)) messages.push(path + " is above maximum");
    return messages;
  };

  var validateValue = function (id, value, schemas, path, depth, budget) {
    path = path === undefined ? "$" : path;
    depth = depth || 0;
    budget = makeBudget(budget);
    var schema = lookup(schemas, id);
    if (!schema) return [path + " references an unresolved schema"];
    if (!takeUnit(budget)) return [path + " exceeds the simulator work budget"];
    if (value === null && schema.nullable === true) return [];
    if (depth >= 10) return [path + " exceeds the simulator validation depth"];
    var messages = [];
    if (isPlainObject(schema.const_value) && !sameJson(literalValue(schema.const_value), value)) {
      messages.push(path + " does not match the declared constant");
    }
    var enums = listOf(schema.enum_values);
    if (enums.length > 0 && !enums.some(function (l) { return sameJson(literalValue(l), value); })) {
      messages.push(path + " is not one of the declared enum values");
    }
    var c = constraintsOf(schema);
    var variants = listOf(schema.variants);
    switch (schema.kind) {
      case "object": {
        if (!isPlainObject(value)) return [path + " must be an object"];
        var properties = listOf(schema.properties);
        if (properties.length > 100) messages.push(path + " exceeds the 100-property simulator budget");
        for (var property of properties.slice(0, 100)) {
          var name = String(property.name);
          if (!hasOwn(value, name)) {
            if (property.required === true) messages.push(path + "." + name + " is required");
          } else {
            messages.push.apply(messages, validateValue(property.schema_id, value[name], schemas,
              path + "." + name, depth + 1, budget));
          }
        }
        return messages;
      }
      case "array": {
        if (!Array.isArray(value)) return [path + " must be an array"];
        if (value.length < (present(c.min_items) ? Number(c.min_items) : 0)) {
          messages.push(path + " has too few items");
        }
        if (present(c.max_items) && value.length > Number(c.max_items)) {
          messages.push(path + " has too many items");
        }
        if (value.length > 2000) messages.push(path + " exceeds the 2000-item simulator validation budget");
        if (present(schema.items)) {
          var count = Math.min(value.length, 2000);
          for (var i = 0; i < count; i++) {
            messages.push.apply(messages, validateValue(schema.items, value[i], schemas,
              path + "[" + i + "]", depth + 1, budget));
          }
        }
        return messages;
      }
      case "string":
        if (typeof value !== "string") return [path + " must be a string"];
        return messages.concat(stringMessages(schema, value, path));
      case "integer":
        if (!Number.isInteger(value)) return [path + " must be an integer"];
        return messages.concat(rangeMessages(schema, value, path));
      case "number":
        if (typeof value !== "number" || !Number.isFinite(value)) return [path + " must be a number"];
        return messages.concat(rangeMessages(schema, value, path));
      case "boolean":
        if (typeof value !== "boolean") messages.push(path + " must be a boolean");
        return messages;
      case "null":
        if (value !== null) messages.push(path + " must be null");
        return messages;
      case "union": {
        if (variants.length > 20) messages.push(path + " exceeds the schema-variant simulator budget");
        var fits = variants.slice(0, 20).some(function (variant) {
          return validateValue(variant, value, schemas, path, depth + 1, budget).length === 0;
        });
        if (variants.length > 0 && !fits) messages.push(path + " does not match any schema variant");
        return messages;
      }
      case "intersection":
        if (variants.length > 20) messages.push(path + " exceeds the schema-variant simulator budget");
        for (var variant of variants.slice(0, 20)) {
          messages.push.apply(messages, validateValue(variant, value, schemas, path, depth + 1, budget));
        }
        return messages;
      default:
        return messages;
    }
  };

  var SCALAR_KINDS = ["string", "integer", "number", "boolean", "null"];

  var conformValue = function (id, value, schemas, random, depth, visiting, budget) {
    depth = depth || 0;
    visiting = visiting || new Set();
    budget = makeBudget(budget);
    var schema = lookup(schemas, id);
    if (!schema || !takeUnit(budget)) return value;
    if (value === null && schema.nullable === true) return null;
    if (depth >= 10 || visiting.has(id)) return exampleValue(id, schemas, random);
    var inner = new Set(visiting).add(id);
    switch (schema.kind) {
      case "object": {
        var source = isPlainObject(value) ? value : {};
        var object = {};
        for (var property of listOf(schema.properties).slice(0, 100)) {
          var name = String(property.name);
          var item;
          if (hasOwn(source, name)) item = source[name];
          else if (property.required === true) {
            item = exampleValue(property.schema_id, schemas, random, depth + 1, inner, budget);
          } else continue;
          defineOwn(object, name, conformValue(property.schema_id, item === undefined ? null : item,
            schemas, random, depth + 1, inner, budget));
        }
        return object;
      }
      case "array": {
        var list = Array.isArray(value) ? value
          : exampleValue(id, schemas, random, depth, new Set(), budget);
        if (!present(schema.items) || !Array.isArray(list)) return list;
        return list.map(function (element) {
          return conformValue(schema.items, element, schemas, random, depth + 1, inner, budget);
        });
      }
      case "union": {
        var variants = listOf(schema.variants).slice(0, 20);
        if (variants.length === 0) return value;
        var chosen = variants.find(function (variant) {
          return validateValue(variant, value, schemas, "$", 0, budget).length === 0;
        });
        return conformValue(chosen === undefined ? variants[0] : chosen, value, schemas, random,
          depth + 1, inner, budget);
      }
      case "intersection": {
        var parts = listOf(schema.variants).slice(0, 20).map(function (variant) {
          return conformValue(variant, value, schemas, random, depth + 1, inner, budget);
        });
        if (!parts.every(isPlainObject)) return exampleValue(id, schemas, random, depth, new Set(), budget);
        var merged = {};
        for (var part of parts) {
          for (var key of Object.keys(part)) defineOwn(merged, key, part[key]);
        }
        return merged;
      }
      default:
        if (!SCALAR_KINDS.includes(schema.kind)) return value;
        if (validateValue(id, value, schemas).length === 0) return value;
        return exampleValue(id, schemas, random, depth, visiting, budget);
    }
  };

  // Finite JSON values within the element, entry, depth and node limits; with
  // `plainOnly`, objects must also have the standard prototype or none.
  var isBoundedJson = function (value, budget, plainOnly) {
    budget = makeBudget(budget);
    var visit = function (node, depth) {
      if (!takeUnit(budget)) return false;
      if (node === null || typeof node === "string" || typeof node === "boolean") return true;
      if (typeof node === "number") return Number.isFinite(node);
      if (typeof node !== "object" || depth >= 20) return false;
      if (Array.isArray(node)) {
        if (node.length > 2000) return false;
        for (var i = 0; i < node.length; i++) {
          if (!visit(node[i], depth + 1)) return false;
        }
        return true;
      }
      if (plainOnly && !hasPlainPrototype(node)) return false;
      var keys = Object.keys(node);
      if (keys.length > 300) return false;
      for (var key of keys) {
        if (!visit(node[key], depth + 1)) return false;
      }
      return true;
    };
    return visit(value, 0);
  };

  var parseBoundedJson = function (text, budget) {
    text = String(text);
    if (textTooLong(text)) throw new Error("JSON input is limited to 2 MB");
    var value = JSON.parse(text);
    if (!isBoundedJson(value, budget === undefined ? 100000 : budget)) {
      throw new Error("Value must be finite, bounded JSON");
    }
    return value;
  };

  var isCompact = function () {
    return typeof window !== "undefined" && typeof window.matchMedia === "function" &&
      window.matchMedia(COMPACT).matches;
  };

  return {
    COMPACT: COMPACT,
    isCompact: isCompact,
    hasOwn: hasOwn,
    defineOwn: defineOwn,
    isPlainObject: isPlainObject,
    hasPlainPrototype: hasPlainPrototype,
    listOf: listOf,
    deepCopy: deepCopy,
    pad: pad,
    fnv1a: fnv1a,
    TEXT_LIMIT: TEXT_LIMIT,
    textTooLong: textTooLong,
    compactTooLong: compactTooLong,
    seededRandom: seededRandom,
    fieldSeed: fieldSeed,
    schemaMap: schemaMap,
    literalValue: literalValue,
    exampleValue: exampleValue,
    validateValue: validateValue,
    conformValue: conformValue,
    isSafePattern: isSafePattern,
    uncheckedPatterns: uncheckedPatterns,
    patternExample: patternExample,
    checkFormat: checkFormat,
    isBoundedJson: isBoundedJson,
    parseBoundedJson: parseBoundedJson,
  };
})();
