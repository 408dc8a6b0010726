#include "analyzers/contracts/zod/schema.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/zod/scan.h"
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
  const Slice slice{expression.data(), expression.size()};
  auto it = chains.find(slice);
  if (it == chains.end()) {
    it = chains
             .emplace(slice, source.holds(expression)
                                 ? summarize_zod_chain(
                                       expression, source.source, source.parens)
                                 : summarize_zod_chain(expression))
             .first;
  }
  return it->second;
}

const std::optional<std::vector<ZodObjectEntry>>& ZodTextReadings::object(
    std::string_view argument) {
  const Slice slice{argument.data(), argument.size()};
  auto it = objects.find(slice);
  if (it != objects.end()) return it->second;
  std::optional<std::vector<ZodObjectEntry>> entries;
  if (std::optional<std::string_view> shape = bracketed(argument, '{', '}')) {
    entries.emplace();
    std::vector<std::string_view> items = split_js_top_level(*shape);
    if (items.size() > kZodMaxItems) items.resize(kZodMaxItems);
    for (std::string_view item : items) {
      std::optional<size_t> colon = find_js_top_level(item, ':');
      if (!colon) continue;  // a spread, shorthand or method
      const std::string_view key = trim_white_space(item.substr(0, *colon));
      std::optional<std::string_view> name = key;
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

class Converter {
 public:
  Converter(ZodSchemaContext& context,
            const std::optional<SourceLocation>& location)
      : context_(context), location_(location) {}

  std::optional<std::string> convert(const JsModule& module,
                                     std::string_view text,
                                     const std::string& key,
                                     std::optional<std::string> name) {
    if (!within_budget()) return std::nullopt;
    std::string id = schema_id(key);
    if (context_.done.count(id) || context_.in_progress.count(id)) return id;
    context_.in_progress.insert(id);
    bool produced = false;
    std::optional<std::string> result =
        convert_fresh(module, text, key, name, produced);
    context_.in_progress.erase(id);
    if (produced) context_.done.insert(std::move(id));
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
    Schema schema;
    schema.id = schema_id(key);
    schema.name = std::move(name);
    const std::string_view constructor = chain.constructor;
    if (constructor == "object") {
      if (!read_object(module, *chain.argument, key, schema)) {
        return std::nullopt;
      }
      schema.kind = SchemaKind::Object;
    } else if (constructor == "array") {
      const auto& items = context_.readings.text.list(*chain.argument);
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
      schema.const_value = parse_zod_literal(trim_white_space(*chain.argument));
      schema.kind = schema.const_value
                        ? literal_schema_kind(schema.const_value->kind)
                        : SchemaKind::Unknown;
    } else if (constructor == "string") {
      schema.kind = SchemaKind::String;
      schema.format = zod_string_format(chain.own_chain);
    } else if (constructor == "number") {
      schema.kind = contains(chain.own_chain, ".int(") ? SchemaKind::Integer
                                                       : SchemaKind::Number;
    } else if (constructor == "boolean") {
      schema.kind = SchemaKind::Boolean;
    } else {
      schema.kind = SchemaKind::Unknown;
    }
    schema.constraints = zod_constraints(chain.own_chain, schema.kind);
    schema.nullable = contains(chain.own_chain, ".nullable(");
    schema.confidence = has_zod_runtime_transform(chain.own_chain)
                            ? Confidence::Inferred
                            : Confidence::Exact;
    schema.evidence.push_back(
        Evidence::make(EvidenceKind::Call, kSchemaEvidence, location_));
    std::string id = schema.id;
    context_.schemas.push_back(std::move(schema));
    produced = true;
    return id;
  }

  // False when the object cannot be converted as a whole.
  bool read_object(const JsModule& module, std::string_view argument,
                   const std::string& key, Schema& schema) {
    const auto& entries = context_.readings.text.object(argument);
    if (!entries) return false;
    for (const ZodObjectEntry& entry : *entries) {
      if (entry.computed) return false;
      std::optional<std::string> id = convert(
          module, entry.value, fmt::format("{}:property:{}", key, entry.name),
          std::string(entry.name));
      if (!id) return false;
      const std::string_view value = trim_white_space(entry.value);
      const bool optional = contains(
          context_.readings.text.chain(value, context_.readings.source(module))
              .own_chain,
          ".optional(");
      schema.properties.push_back(
          {std::string(entry.name), std::move(*id), !optional});
    }
    return true;
  }

  bool read_union(const JsModule& module, std::string_view argument,
                  const std::string& key, Schema& schema) {
    std::optional<std::string_view> members = bracketed(argument, '[', ']');
    if (!members) return false;
    const auto& items = context_.readings.text.list(*members);
    for (size_t i = 0; i < items.size(); ++i) {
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
