/*
 * Turns contracts and schemas into compact strings that a test can compare directly. The
 * constructor indexes the schemas by id; contract() then writes parameters, bodies and responses
 * in that order and resolves each schema id through schema(), which recurses into properties,
 * items and variants. The index points into the caller's vector, so that vector must outlive the
 * digest and keep its elements in place.
 */
#pragma once
// One line per contract, for tests that pin what a FastAPI contract says
// rather than its records: parameters as `query:q!=integer`, bodies as
// `body(json)!:Item{name:string!}`, responses as `200:Item` or a bare `204`.
// A `!` marks a required value, `?` a nullable schema; named objects inside
// another schema print their name only. With `Limits::Shown` a schema's
// constant and limits follow it: `integer[1..500]`, `string[len 3..]`,
// `[string][items ..10]`, `string[/^a/]`, `string=draft`.

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace railvane::testing {

class ContractDigest {
 public:
  enum class Limits { Hidden, Shown };

  explicit ContractDigest(const std::vector<Schema>& schemas,
                          Limits limits = Limits::Hidden)
      : limits_(limits) {
    // If an id repeats, emplace keeps the first schema and ignores the later one.
    for (const Schema& s : schemas) schemas_.emplace(s.id, &s);
  }

  std::string contract(const Contract& contract) const {
    std::string out;
    // Puts a space between parts but none at the start, so an empty contract gives an empty
    // string.
    auto add = [&out](const std::string& part) {
      if (!out.empty()) out += ' ';
      out += part;
    };
    for (const Parameter& p : contract.request.parameters) {
      add(std::string(json_name(p.location)) + ":" + p.name +
          (p.required ? "!" : "") + "=" + schema(p.schema_id, 0));
    }
    for (const Content& body : contract.request.bodies) {
      add("body(" + media(body.media_type) + ")" + (body.required ? "!" : "") +
          ":" + schema(body.schema_id, 0));
    }
    // Each content adds its own ":" part, so a status with two contents reads like "200:A:B".
    for (const Response& response : contract.responses) {
      std::string part = response.status;
      for (const Content& content : response.contents) {
        part += ":" + schema(content.schema_id, 0);
      }
      add(part);
    }
    return out;
  }

  // Depth is 0 for a schema the contract names directly and grows by one per nesting level. An id
  // missing from the index prints "-" instead of failing.
  std::string schema(const std::string& id, int depth) const {
    auto it = schemas_.find(id);
    if (it == schemas_.end()) return "-";
    const Schema& s = *it->second;
    std::string out;
    switch (s.kind) {
      case SchemaKind::Object:
        if (s.properties.empty()) {
          out = "object";  // a mapping
          break;
        }
        // Stopping at a named object below the root also ends recursion through self-references: a
        // Node with a required "next" of its own type prints "Node{next:Node!}".
        if (s.name && depth > 0) {
          out = *s.name;
          break;
        }
        // At the root, a name containing a space is left out and only the braces are printed.
        if (s.name && s.name->find(' ') == std::string::npos) out = *s.name;
        out += "{";
        for (size_t i = 0; i < s.properties.size(); ++i) {
          const SchemaProperty& p = s.properties[i];
          // The required mark follows the whole schema, so a required nullable string named "tag"
          // reads "tag:string?!".
          out += (i ? "," : "") + p.name + ":" +
                 schema(p.schema_id, depth + 1) + (p.required ? "!" : "");
        }
        out += "}";
        break;
      case SchemaKind::Array:
        out = "[" + (s.items ? schema(*s.items, depth + 1) : "") + "]";
        break;
      case SchemaKind::Union:
        for (size_t i = 0; i < s.variants.size(); ++i) {
          out += (i ? "|" : "") + schema(s.variants[i], depth + 1);
        }
        break;
      default:
        out = std::string(json_name(s.kind));
        if (s.format) out += "(" + *s.format + ")";
        // Enum values follow the format in angle brackets, as in "string<a|b>".
        if (!s.enum_values.empty()) {
          out += "<";
          for (size_t i = 0; i < s.enum_values.size(); ++i) {
            out += (i ? "|" : "") + s.enum_values[i].value;
          }
          out += ">";
        }
    }
    // Every kind reaches this point, since the breaks above leave only the switch. Limits come
    // before the nullable mark: "integer[1..500]?".
    if (limits_ == Limits::Shown) out += shown_limits(s);
    return s.nullable ? out + "?" : out;
  }

 private:
  static std::string media(const std::string& type) {
    if (type == "application/json") return "json";
    if (type == "application/x-www-form-urlencoded") return "form";
    if (type == "multipart/form-data") return "multipart";
    return type;
  }
  template <class T>
  static std::string range(const std::optional<T>& low,
                           const std::optional<T>& high) {
    auto text = [](const std::optional<T>& v) -> std::string {
      if (!v) return "";
      // String bounds are copied as written. The compile-time branch is needed because
      // std::to_string has no overload for strings.
      if constexpr (std::is_same_v<T, std::string>) {
        return *v;
      } else {
        return std::to_string(*v);
      }
    };
    return text(low) + ".." + text(high);
  }

  static std::string shown_limits(const Schema& s) {
    std::string out;
    if (s.const_value) out += "=" + s.const_value->value;
    const Constraints& c = s.constraints;
    // One bound is enough to print the range, and the missing side stays blank: a minimum of 3
    // alone gives "[len 3..]".
    if (c.min_length || c.max_length) {
      out += "[len " + range(c.min_length, c.max_length) + "]";
    }
    if (c.minimum || c.maximum) out += "[" + range(c.minimum, c.maximum) + "]";
    if (c.min_items || c.max_items) {
      out += "[items " + range(c.min_items, c.max_items) + "]";
    }
    if (c.pattern) out += "[/" + *c.pattern + "/]";
    return out;
  }

  Limits limits_;
  std::map<std::string, const Schema*> schemas_;
};

}  // namespace railvane::testing
