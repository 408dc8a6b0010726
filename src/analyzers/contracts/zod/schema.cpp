/*
 * Turns the text of a Zod expression into map schemas appended to the route's context, and returns
 * the id of the outermost one. Converter recurses over array items, union members and object
 * properties, each under a key that extends its parent's. An identifier is followed to its
 * declaration, and the calls chained after a constructor or a named schema are applied to the
 * built schema in order. What was read from the text is cached by slice for later routes, while
 * ids, budget and produced schemas belong to the ZodSchemaContext of one route.
 */
#include "analyzers/contracts/zod/schema.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/zod/scan.h"
#include "analyzers/javascript/symbols.h"
#include "analyzers/text/bracket_scan.h"
#include "core/path.h"
#include "core/text.h"

namespace railvane {

namespace {

constexpr std::string_view kSchemaEvidence =
    "Schema resolved from a Zod declaration used by the handler";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The inside of `text` (trimmed) when it is wrapped in `open` and `close`.
std::optional<std::string_view> bracketed(std::string_view text, char open,
                                          char close) {
  // The size test runs before front and back, so an empty text is never indexed and a lone `{` is
  // not taken for a pair. `{ a: 1 }` gives ` a: 1 `, inner spaces kept.
  text = trim_white_space(text);
  if (text.size() < 2 || text.front() != open || text.back() != close) {
    return std::nullopt;
  }
  return text.substr(1, text.size() - 2);
}

SchemaKind literal_schema_kind(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::String:
      return SchemaKind::String;
    case LiteralKind::Integer:
      return SchemaKind::Integer;
    case LiteralKind::Number:
      return SchemaKind::Number;
    case LiteralKind::Boolean:
      return SchemaKind::Boolean;
    case LiteralKind::Null:
      return SchemaKind::Null;
  }
  return SchemaKind::Unknown;
}

}  // namespace

const ZodSourceIndex& ZodReadings::source(const JsModule& module) const {
  return declarations.shared().source(module);
}

const ZodChainSummary& ZodTextReadings::chain(std::string_view expression,
                                              const ZodSourceIndex& source) {
  // The key is the address and length of the slice, not its characters: equal texts at two places
  // are two entries, and the text behind a slice must stay where it is.
  const Slice slice{expression.data(), expression.size()};
  auto it = chains.find(slice);
  if (it == chains.end()) {
    // A slice of the module's own source reuses the parentheses already matched for that source;
    // other text has to be matched by itself.
    it = chains
             .emplace(slice, source.holds(expression)
                                 ? summarize_zod_chain(
                                       expression, source.source, source.parens)
                                 : summarize_zod_chain(expression))
             .first;
  }
  // A std::map never moves its nodes, so this reference stays valid while nested conversions add
  // entries. Converter holds such references across its recursion.
  return it->second;
}

const std::optional<std::vector<ZodObjectEntry>>& ZodTextReadings::object(
    std::string_view argument) {
  const Slice slice{argument.data(), argument.size()};
  auto it = objects.find(slice);
  if (it != objects.end()) return it->second;
  // Absent and empty differ: a shape in braces whose items are all skipped is an empty list, while
  // an argument without braces stays absent. Both outcomes are cached.
  std::optional<std::vector<ZodObjectEntry>> entries;
  if (std::optional<std::string_view> shape = bracketed(argument, '{', '}')) {
    entries.emplace();
    std::vector<std::string_view> items = split_js_top_level(*shape);
    // The cut comes before the colon test, so items that are skipped below use up places too.
    if (items.size() > kZodMaxItems) items.resize(kZodMaxItems);
    for (std::string_view item : items) {
      std::optional<size_t> colon = find_js_top_level(item, ':');
      if (!colon) continue;  // a spread, shorthand or method
      const std::string_view key = trim_white_space(item.substr(0, *colon));
      std::optional<std::string_view> name = key;
      // A key such as `"user-id"` loses its quotes. `[id]` is neither identifier nor string, so it
      // keeps its raw text as the name and is marked computed for the callers to refuse or skip.
      if (!is_js_identifier(key)) name = unquote_js_string(key);
      entries->push_back(
          {name.value_or(key), item.substr(*colon + 1), !name.has_value()});
    }
  }
  return objects.emplace(slice, std::move(entries)).first->second;
}

const std::vector<std::string_view>& ZodTextReadings::list(
    std::string_view argument) {
  const Slice slice{argument.data(), argument.size()};
  auto it = lists.find(slice);
  if (it != lists.end()) return it->second;
  std::vector<std::string_view> items = split_js_top_level(argument);
  if (items.size() > kZodMaxItems) items.resize(kZodMaxItems);
  return lists.emplace(slice, std::move(items)).first->second;
}

namespace {

// Converts expressions for one route at one location. It holds only references, so the context and
// the location must outlive it; what has to last between calls, such as the ids already reached,
// sits in the context.
class Converter {
 public:
  Converter(ZodSchemaContext& context,
            const std::optional<SourceLocation>& location)
      : context_(context), location_(location) {}

  std::optional<std::string> convert(const JsModule& module,
                                     std::string_view text,
                                     const std::string& key,
                                     std::optional<std::string> name) {
    // An absent result spreads differently by caller: an object fails as a whole, a union or an
    // extend leaves out the one member, and an array keeps its kind without items.
    if (!within_budget()) return std::nullopt;
    std::string id = schema_id(key);
    // The id is marked as started before the conversion goes deeper, so a schema that mentions
    // itself gets its own id back here instead of recursing without end.
    if (context_.ids.reached(id)) return id;
    context_.ids.start(id);
    // Stays false when the conversion fails and also when the result is the id of another schema,
    // so finish learns whether a schema was appended under this very id.
    bool produced = false;
    std::optional<std::string> result =
        convert_fresh(module, text, key, name, produced);
    context_.ids.finish(id, produced);
    return result;
  }

 private:
  bool within_budget() {
    return admit_schema_conversion(
        context_,
        "Stopped expanding a Zod schema after reaching the per-route "
        "analysis budget",
        location_);
  }

  // The conversion once the id is marked in progress: the id of the
  // produced schema, the id a named declaration resolved to, or absent.
  std::optional<std::string> convert_fresh(const JsModule& module,
                                           std::string_view text,
                                           const std::string& key,
                                           std::optional<std::string>& name,
                                           bool& produced) {
    const std::string_view expression = trim_white_space(text);
    // A bare name is converted under its declaration's key, so references from different places
    // share one schema. A name without a declaration goes on below and, having no constructor,
    // ends as a schema of kind Unknown.
    if (is_js_identifier(expression)) {
      if (auto declaration =
              context_.readings.declarations.find(module, expression)) {
        // The identifier's own key gets no schema.
        const std::string declared = declaration->declared_name.empty()
                                         ? std::string(expression)
                                         : declaration->declared_name;
        return convert(*declaration->module, declaration->initializer,
                       fmt::format("zod:{}:{}",
                                   declaration->module->display_path, declared),
                       declared);
      }
    }

    const ZodChainSummary& chain = context_.readings.text.chain(
        expression, context_.readings.source(module));
    // The last test keeps out a bare name, whose declaration was already searched for above
    // without success.
    if (chain.constructor.empty() && !chain.named_root.empty() &&
        chain.named_root != expression) {
      // `name` is passed by reference and moved from only once the base schema is found, so it is
      // still intact for the plain schema below when the root has no declaration.
      if (auto named = convert_named(module, chain, key, name, produced)) {
        return *named;
      }
    }
    Schema schema;
    schema.id = schema_id(key);
    schema.name = std::move(name);
    const std::string_view constructor = chain.constructor;
    // The branches that dereference the argument rely on summarize_zod_chain setting it whenever
    // it names one of these constructors.
    if (constructor == "object") {
      if (!read_object(module, *chain.argument, key, schema)) {
        return std::nullopt;
      }
      schema.kind = SchemaKind::Object;
    } else if (constructor == "array") {
      const auto& items = context_.readings.text.list(*chain.argument);
      // Only the first item is the element. For `z.array(User)` under key K the element is read
      // under `K:items`, but a declared User resolves to its declaration's id, so no schema
      // appears under `K:items`.
      schema.items = convert(module, items.empty() ? "" : items.front(),
                             key + ":items", std::nullopt);
      schema.kind = SchemaKind::Array;
    } else if (constructor == "union") {
      if (!read_union(module, *chain.argument, key, schema)) {
        return std::nullopt;
      }
      schema.kind = SchemaKind::Union;
    } else if (constructor == "enum") {
      for (std::string& value : zod_enum_values(*chain.argument)) {
        schema.enum_values.push_back({LiteralKind::String, std::move(value)});
      }
      schema.kind = SchemaKind::String;
    } else if (constructor == "literal") {
      // A value the parser does not take, such as 1.5, leaves const_value absent and the kind
      // Unknown; the schema is still produced.
      schema.const_value = parse_zod_literal(trim_white_space(*chain.argument));
      schema.kind = schema.const_value
                        ? literal_schema_kind(schema.const_value->kind)
                        : SchemaKind::Unknown;
    } else if (constructor == "string") {
      schema.kind = SchemaKind::String;
      schema.format = zod_string_format(chain.own_chain);
    } else if (constructor == "number") {
      // own_chain leaves out calls nested in arguments, so only an `.int(` on this very chain
      // turns Number into Integer.
      schema.kind = contains(chain.own_chain, ".int(") ? SchemaKind::Integer
                                                       : SchemaKind::Number;
    } else if (constructor == "boolean") {
      schema.kind = SchemaKind::Boolean;
    } else {
      schema.kind = SchemaKind::Unknown;
    }
    // The kind must be settled by now, because it decides what `.min(3)` limits: a string's
    // length, an array's item count or a number's value.
    schema.constraints = zod_constraints(chain.own_chain, schema.kind);
    schema.nullable = contains(chain.own_chain, ".nullable(");
    // Only this chain's calls count: a transform on a property lowers the confidence of the
    // property's schema, not of the object around it.
    schema.confidence = has_zod_runtime_transform(chain.own_chain)
                            ? Confidence::Inferred
                            : Confidence::Exact;
    schema.evidence.push_back(
        Evidence::make(EvidenceKind::Call, kSchemaEvidence, location_));
    // No same_as is given, because this schema has not been appended yet and an array could not
    // refer to it. The result is ignored since the schema is appended whether or not a call
    // changed it.
    apply_modifiers(module, chain.modifiers, key, std::nullopt, schema);
    std::string id = schema.id;
    context_.schemas.push_back(std::move(schema));
    produced = true;
    return id;
  }

  // `Name.modifier()...` or z.optional(Name): the named schema as its
  // modifiers change it (its own id when they change nothing). Absent when
  // the name has no declaration; an absent id when its conversion stopped.
  std::optional<std::optional<std::string>> convert_named(
      const JsModule& module, const ZodChainSummary& chain,
      const std::string& key, std::optional<std::string>& name,
      bool& produced) {
    if (!context_.readings.declarations.find(module, chain.named_root)) {
      return std::nullopt;
    }
    // The root is known to have a declaration, so convert passes straight on to the declaration's
    // key and the `:named` key never gets a schema.
    std::optional<std::string> base =
        convert(module, chain.named_root, key + ":named", std::nullopt);
    if (!base) return std::optional<std::string>();
    const Schema* named = find_schema(*base);
    // A schema that refers to itself while it is read stays itself.
    if (named == nullptr) return base;
    // Works on a copy, so the named schema stays as declared for its other users, and the pointer
    // is no longer needed when the modifiers append further schemas.
    Schema schema = *named;
    schema.id = schema_id(key);
    schema.name = std::move(name);
    // `Address.optional()` changes nothing here, since being optional belongs to the property, so
    // Address's own id is returned. `Address.nullable()` on a schema not yet nullable appends a
    // changed copy under this key.
    if (!apply_modifiers(module, chain.modifiers, key, base, schema)) {
      return base;
    }
    std::string id = schema.id;
    context_.schemas.push_back(std::move(schema));
    produced = true;
    return id;
  }

  const Schema* find_schema(const std::string& id) const {
    // An id still in progress has no finished schema to read. Use the returned pointer before the
    // next conversion, which may append to the same list.
    if (!context_.ids.done(id)) return nullptr;
    auto it = std::find_if(context_.schemas.begin(), context_.schemas.end(),
                           [&](const Schema& s) { return s.id == id; });
    return it == context_.schemas.end() ? nullptr : &*it;
  }

  // The literal keys of a `{ a: true, "b": true }` argument; absent when
  // any key is computed or the argument is no object literal.
  std::optional<std::vector<std::string_view>> literal_keys(
      std::optional<std::string_view> argument) {
    if (!argument) return std::nullopt;
    const auto& entries = context_.readings.text.object(*argument);
    if (!entries) return std::nullopt;
    std::vector<std::string_view> keys;
    for (const ZodObjectEntry& entry : *entries) {
      // One unknown key spoils the whole list: pick or omit with part of the keys would keep or
      // drop the wrong properties.
      if (entry.computed) return std::nullopt;
      keys.push_back(entry.name);
    }
    return keys;
  }

  // Replaces a property of the same name where it stands, so the later one wins and the order of
  // first appearance is kept.
  static void put_property(Schema& schema, SchemaProperty property) {
    for (SchemaProperty& p : schema.properties) {
      if (p.name == property.name) {
        p = std::move(property);
        return;
      }
    }
    schema.properties.push_back(std::move(property));
  }

  // Applies the calls that change a schema's shape: nullable and nullish,
  // partial and required, pick and omit with literal keys, extend with a
  // literal shape, merge, and array. `same_as` is the id of a produced
  // schema equal to `schema` (until a call changes it). True when a call
  // changed it.
  bool apply_modifiers(const JsModule& module,
                       const std::vector<ZodChainCall>& calls,
                       const std::string& key,
                       std::optional<std::string> same_as, Schema& schema) {
    bool changed = false;
    for (const ZodChainCall& call : calls) {
      // Taken anew for each call because `.array()` replaces the schema: a `.partial()` after it
      // finds an Array and is passed over.
      const bool object = schema.kind == SchemaKind::Object;
      if (call.name == "nullable" || call.name == "nullish") {
        // Counts as a change only if the schema was not nullable before, so a redundant call does
        // not cause a copy of a named schema.
        changed |= !schema.nullable;
        schema.nullable = true;
      } else if (object &&
                 (call.name == "partial" || call.name == "required")) {
        // Absent keys mean all properties, as for `.partial()`. An argument that cannot be read as
        // literal keys skips the call, leaving the properties and `changed` as they were.
        std::optional<std::vector<std::string_view>> keys;
        if (call.argument && !trim_white_space(*call.argument).empty()) {
          keys = literal_keys(call.argument);
          if (!keys) continue;
        }
        for (SchemaProperty& p : schema.properties) {
          if (keys &&
              std::find(keys->begin(), keys->end(), p.name) == keys->end()) {
            continue;
          }
          p.required = call.name == "required";
        }
        changed = true;
      } else if (object && (call.name == "pick" || call.name == "omit")) {
        std::optional<std::vector<std::string_view>> keys =
            literal_keys(call.argument);
        if (!keys) continue;
        const bool pick = call.name == "pick";
        // With key a listed and properties a and b, pick erases b (false differs from true) and
        // omit erases a (true differs from false).
        std::erase_if(schema.properties, [&](const SchemaProperty& p) {
          const bool listed =
              std::find(keys->begin(), keys->end(), p.name) != keys->end();
          return listed != pick;
        });
        changed = true;
      } else if (object && call.name == "extend" && call.argument) {
        const auto& entries = context_.readings.text.object(*call.argument);
        if (!entries) continue;
        for (const ZodObjectEntry& entry : *entries) {
          if (entry.computed) continue;
          // Unlike in read_object, a property whose conversion stops is left out and the rest of
          // the shape still applies.
          std::optional<std::string> id =
              convert(module, entry.value,
                      fmt::format("{}:property:{}", key, entry.name),
                      std::string(entry.name));
          if (!id) continue;
          put_property(schema, {std::string(entry.name), std::move(*id),
                                !optional_value(module, entry.value)});
        }
        changed = true;
      } else if (object && call.name == "merge" && call.argument) {
        std::optional<std::string> id =
            convert(module, *call.argument, key + ":merge", std::nullopt);
        // The other schema must be finished and an object; one still being read, as in a cycle,
        // makes this call a no-op. Its properties are taken over with their schema ids and
        // required flags.
        const Schema* other = id ? find_schema(*id) : nullptr;
        if (other == nullptr || other->kind != SchemaKind::Object) continue;
        const std::vector<SchemaProperty> properties = other->properties;
        for (const SchemaProperty& p : properties) put_property(schema, p);
        changed = true;
      } else if (call.name == "array" && !call.argument.has_value()) {
        // `.array` not called: a property of that name, not the method.
        continue;
      } else if (call.name == "array") {
        std::string element;
        // `Address.array()` can point at Address itself. After a change, or without a produced
        // schema, the element is stored under `:items`, without the name, which stays with the
        // array. It does not go through convert, so its id is entered as done here.
        if (same_as && !changed) {
          element = *same_as;
        } else {
          Schema item = schema;
          item.id = schema_id(key + ":items");
          item.name.reset();
          element = item.id;
          if (context_.ids.add_done(element))
            context_.schemas.push_back(std::move(item));
        }
        // Starting from a fresh schema leaves the element's properties, format and limits on the
        // element; id, name, confidence and evidence carry over.
        Schema array;
        array.id = schema.id;
        array.name = schema.name;
        array.kind = SchemaKind::Array;
        array.items = std::move(element);
        array.confidence = schema.confidence;
        array.evidence = schema.evidence;
        schema = std::move(array);
        changed = true;
      }
    }
    return changed;
  }

  // A property whose value is optional: `.optional(` or `.nullish(` in its
  // own chain.
  bool optional_value(const JsModule& module, std::string_view value) {
    // Trimmed just as convert_fresh does it, so both look up the same cached slice. `z.object({ a:
    // z.string().optional() })` is not optional itself, because that call sits inside an argument.
    const std::string& own =
        context_.readings.text
            .chain(trim_white_space(value), context_.readings.source(module))
            .own_chain;
    return contains(own, ".optional(") || contains(own, ".nullish(");
  }

  // False when the object cannot be converted as a whole.
  bool read_object(const JsModule& module, std::string_view argument,
                   const std::string& key, Schema& schema) {
    const auto& entries = context_.readings.text.object(argument);
    if (!entries) return false;
    // A failure here gives the object no schema, but the schemas of properties converted before it
    // stay in the context.
    for (const ZodObjectEntry& entry : *entries) {
      if (entry.computed) return false;
      std::optional<std::string> id = convert(
          module, entry.value, fmt::format("{}:property:{}", key, entry.name),
          std::string(entry.name));
      if (!id) return false;
      schema.properties.push_back({std::string(entry.name), std::move(*id),
                                   !optional_value(module, entry.value)});
    }
    return true;
  }

  bool read_union(const JsModule& module, std::string_view argument,
                  const std::string& key, Schema& schema) {
    std::optional<std::string_view> members = bracketed(argument, '[', ']');
    if (!members) return false;
    const auto& items = context_.readings.text.list(*members);
    for (size_t i = 0; i < items.size(); ++i) {
      // The key uses the member's place in the list, so a member that fails leaves a gap:
      // `:variant:0` may be followed by `:variant:2`.
      if (std::optional<std::string> id =
              convert(module, items[i], fmt::format("{}:variant:{}", key, i),
                      std::nullopt)) {
        schema.variants.push_back(std::move(*id));
      }
    }
    return true;
  }

  ZodSchemaContext& context_;
  const std::optional<SourceLocation>& location_;
};

}  // namespace

std::optional<std::string> zod_expression_schema(
    ZodSchemaContext& context, const JsModule& module, std::string_view text,
    const std::string& key, std::optional<std::string> name,
    const std::optional<SourceLocation>& location) {
  return Converter(context, location)
      .convert(module, text, key, std::move(name));
}

}  // namespace railvane
