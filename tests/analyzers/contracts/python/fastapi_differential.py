#!/usr/bin/env python3
"""Differential check of FastAPI contracts: railvane's map of a tutorial app
against the OpenAPI document FastAPI itself serves for the same code,
operation by operation and field by field (location, served name, required
flag, kind, format, enum values, properties, items, union members, media
type, status). Where railvane reads less than FastAPI documents, the
difference is listed in KNOWN_DIFFERENCES and must stay exactly that.

Usage: fastapi_differential.py RAILVANE FIXTURE_ROOT
Exits 77 (skipped) when FastAPI cannot be imported.
"""

import json
import os
import subprocess
import sys
import tempfile

SKIPPED = 77

# (operation, field): why railvane differs from FastAPI there.
KNOWN_DIFFERENCES = {
    # FastAPI gives an unannotated parameter no type; railvane reads the
    # kind of its literal default.
    ("GET /roles/{role}", "query page"): "unannotated parameter typed by its default",
}


def schema_digest(schema, resolve, depth=0):
    """A comparable form of an OpenAPI schema; components are inlined
    once (named objects below the top by name only)."""
    if "$ref" in schema:
        name = schema["$ref"].split("/")[-1]
        target = resolve(name)
        if "properties" in target:
            if depth > 0:
                return name
            return schema_digest(target, resolve, depth)
        return schema_digest(target, resolve, depth)
    if "allOf" in schema and len(schema["allOf"]) == 1:
        return schema_digest(schema["allOf"][0], resolve, depth)
    if "anyOf" in schema:
        return "|".join(
            sorted(schema_digest(s, resolve, depth + 1) for s in schema["anyOf"]))
    kind = schema.get("type", "unknown")
    if kind == "object":
        if "properties" not in schema:
            return "object"
        required = set(schema.get("required", []))
        return "{" + ",".join(
            name + ":" + schema_digest(value, resolve, depth + 1) +
            ("!" if name in required else "")
            for name, value in sorted(schema["properties"].items())) + "}"
    if kind == "array":
        items = schema.get("items")
        return "[" + (schema_digest(items, resolve, depth + 1) if items else "") + "]"
    out = kind
    if schema.get("format"):
        out += "(" + schema["format"] + ")"
    if schema.get("enum"):
        out += "<" + "|".join(str(v).lower() if isinstance(v, bool) else str(v)
                              for v in schema["enum"]) + ">"
    return out


def openapi_operations(document):
    components = document.get("components", {}).get("schemas", {})
    resolve = components.__getitem__
    out = {}
    for path, operations in document["paths"].items():
        normalized = "/" + "/".join(p for p in path.split("/") if p)
        for method, operation in operations.items():
            fields = {}
            for p in operation.get("parameters", []):
                fields[p["in"] + " " + p["name"]] = (
                    ("!" if p.get("required") else "") +
                    schema_digest(p["schema"], resolve))
            body = operation.get("requestBody")
            if body:
                for media, content in body["content"].items():
                    fields["body"] = (media + ("!" if body.get("required") else "") +
                                      ":" + schema_digest(content["schema"], resolve))
            for status, response in operation["responses"].items():
                if status == "422":
                    continue  # FastAPI's own validation error
                contents = response.get("content", {})
                schemas = [c.get("schema", {}) for c in contents.values()]
                if schemas == [{}]:
                    continue  # no model declared: FastAPI documents "any"
                fields["response " + status] = ",".join(
                    schema_digest(s, resolve) for s in schemas)
            out[method.upper() + " " + normalized] = fields
    return out


def map_operations(railmap):
    schemas = {s["id"]: s for s in railmap["schemas"]}

    def digest(schema_id, depth=0):
        s = schemas[schema_id]
        kind = s["kind"]
        if kind == "object":
            if not s.get("properties"):
                return "object"
            if depth > 0 and s.get("name") and " " not in s["name"]:
                return s["name"]
            return "{" + ",".join(
                p["name"] + ":" + digest(p["schema_id"], depth + 1) +
                ("!" if p.get("required") else "")
                for p in sorted(s["properties"], key=lambda p: p["name"])) + "}"
        if kind == "array":
            return "[" + (digest(s["items"], depth + 1) if s.get("items") else "") + "]"
        if kind == "union":
            return "|".join(sorted(digest(v, depth + 1) for v in s["variants"]))
        out = kind
        if s.get("format"):
            out += "(" + s["format"] + ")"
        if s.get("enum_values"):
            out += "<" + "|".join(v["value"] for v in s["enum_values"]) + ">"
        return out

    out = {}
    for e in railmap["endpoints"]:
        fields = {}
        contract = e.get("contract") or {}
        request = contract.get("request", {})
        for p in request.get("parameters", []):
            fields[p["location"] + " " + p["name"]] = (
                ("!" if p.get("required") else "") + digest(p["schema_id"]))
        for b in request.get("bodies", []):
            fields["body"] = (b["media_type"] + ("!" if b.get("required") else "") +
                              ":" + digest(b["schema_id"]))
        for r in contract.get("responses", []):
            fields["response " + r["status"]] = ",".join(
                digest(c["schema_id"]) for c in r.get("contents", []))
        out[e["method"] + " " + e["path"]] = fields
    return out


def main():
    railvane, fixture = sys.argv[1], sys.argv[2]
    sys.dont_write_bytecode = True  # nothing written into the fixture
    sys.path.insert(0, fixture)
    try:
        from app.main import app  # noqa: E402
    except ImportError as error:
        print("skipped: FastAPI cannot be imported here:", error)
        return SKIPPED
    expected = openapi_operations(app.openapi())
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "map")
        subprocess.run([railvane, "generate", fixture, "--format", "json",
                        "--out", out], check=True, capture_output=True)
        with open(out + ".json", encoding="utf-8") as f:
            got = map_operations(json.load(f))
    failures = []
    for operation in sorted(set(expected) | set(got)):
        if operation not in got or operation not in expected:
            failures.append(f"{operation}: only in "
                            f"{'FastAPI' if operation in expected else 'railvane'}")
            continue
        fields = set(expected[operation]) | set(got[operation])
        for field in sorted(fields):
            want = expected[operation].get(field)
            have = got[operation].get(field)
            known = (operation, field) in KNOWN_DIFFERENCES
            if (want == have) == known:
                failures.append(f"{operation} {field}: FastAPI {want!r}, "
                                f"railvane {have!r}"
                                + (" (listed as a known difference)" if known else ""))
    for failure in failures:
        print(failure)
    print(f"{len(expected)} operations compared, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
