/*
 * Checks a finished map against its limits and words the first one it breaks. Each check returns a
 * message, or nullopt when all is within bounds, and callers pass the first message straight up,
 * so checking stops there. first_violation goes from cheap to costly: list lengths, then the texts
 * of each record, then the size of the whole JSON. The order of the checks therefore decides which
 * message is reported when a map breaks several limits. Nothing is changed or stored, and the
 * per-record checks can be called alone.
 */
#include "core/validate.h"

#include <utility>

#include <fmt/format.h>

#include "core/builder.h"
#include "core/json.h"
#include "core/limits.h"
#include "core/text.h"

namespace railvane {

namespace {

// Item budgets: what the builder keeps.
constexpr uint64_t kNestedItems = ModelBuilder::kMaxNestedItems;

}  // namespace

// The limit itself is allowed. The message gives the label and the numbers but not the text, so it
// stays short however long the text is.
std::optional<std::string> check_text_budget(std::string_view label,
                                             std::string_view text,
                                             uint64_t limit) {
  // Quick exit: a text never holds more characters than bytes.
  if (text.size() <= limit) return std::nullopt;
  // Reached only when the bytes exceed the limit, which multi-byte text may do and still pass: 300
  // two-byte characters take 600 bytes but fit a limit of 512. Each ill-formed part counts as one
  // character.
  const uint64_t chars = count_chars(text);
  if (chars <= limit) return std::nullopt;
  return fmt::format("{} exceeds the supported text budget ({} > {})", label,
                     chars, limit);
}

// A count equal to the limit passes. Callers run this before looping over the list, so a list over
// its limit is refused without its entries being read.
std::optional<std::string> check_item_budget(std::string_view label,
                                             uint64_t count, uint64_t limit) {
  if (count <= limit) return std::nullopt;
  return fmt::format("{} exceeds the supported item budget ({} > {})", label,
                     count, limit);
}

// `label` is used for the detail only; a source path that is too long is reported under its own
// fixed label, whichever list the record came from. Evidence without a source is checked by its
// detail alone.
std::optional<std::string> check_evidence_budget(std::string_view label,
                                                 const Evidence& evidence) {
  if (auto m = check_text_budget(label, evidence.detail, kLongText)) return m;
  if (evidence.source) {
    return check_text_budget("evidence source path", evidence.source->file,
                             kLongText);
  }
  return std::nullopt;
}

namespace {

// The four list lengths are checked before any entry is read, which bounds the loops below. The
// texts then follow in the order responses, parameters, bodies, evidence.
std::optional<std::string> check_contract(const Contract& c) {
  if (auto m = check_item_budget("request parameters",
                                 c.request.parameters.size(), kNestedItems)) {
    return m;
  }
  if (auto m = check_item_budget("request bodies", c.request.bodies.size(),
                                 kNestedItems)) {
    return m;
  }
  if (auto m =
          check_item_budget("responses", c.responses.size(), kNestedItems)) {
    return m;
  }
  if (auto m = check_item_budget("contract evidence", c.evidence.size(),
                                 kNestedItems)) {
    return m;
  }
  for (const Response& r : c.responses) {
    if (auto m = check_text_budget("response status", r.status, 7)) return m;
    // The contents are nested one level deeper, so their number is checked for each response, just
    // before the loop over them.
    if (auto m = check_item_budget("response contents", r.contents.size(),
                                   kNestedItems)) {
      return m;
    }
    for (const Content& content : r.contents) {
      if (auto m = check_text_budget("response media type", content.media_type,
                                     kLabelText)) {
        return m;
      }
    }
  }
  for (const Parameter& p : c.request.parameters) {
    if (auto m = check_text_budget("parameter name", p.name, kNameText))
      return m;
  }
  for (const Content& b : c.request.bodies) {
    if (auto m =
            check_text_budget("request media type", b.media_type, kLabelText)) {
      return m;
    }
  }
  for (const Evidence& e : c.evidence) {
    if (auto m = check_evidence_budget("contract evidence", e)) return m;
  }
  return std::nullopt;
}

}  // namespace

// The endpoint's own texts and list lengths come first, then the entries of its lists, and the
// contract last. A fault in the endpoint itself is thus reported ahead of one in its contract.
std::optional<std::string> check_endpoint(const Endpoint& e) {
  if (auto m = check_text_budget("HTTP method", e.method, 16)) return m;
  if (auto m = check_text_budget("endpoint path", e.path, kRoutePathText))
    return m;
  if (auto m = check_text_budget("endpoint display path", e.display_path,
                                 kRoutePathText)) {
    return m;
  }
  if (auto m = check_text_budget("endpoint district", e.district, kLabelText)) {
    return m;
  }
  if (auto m = check_text_budget("endpoint framework", e.framework,
                                 kFrameworkText)) {
    return m;
  }
  // An endpoint without an operation id has nothing to measure here; the field is optional and
  // must be tested before it is read.
  if (e.operation_id) {
    if (auto m =
            check_text_budget("operation id", *e.operation_id, kNameText)) {
      return m;
    }
  }
  if (auto m =
          check_item_budget("endpoint tags", e.tags.size(), kNestedItems)) {
    return m;
  }
  if (auto m = check_item_budget("endpoint sources", e.sources.size(),
                                 kNestedItems)) {
    return m;
  }
  for (const std::string& tag : e.tags) {
    if (auto m = check_text_budget("endpoint tag", tag, kLabelText)) return m;
  }
  for (const SourceLocation& s : e.sources) {
    if (auto m = check_text_budget("source path", s.file, kLongText)) return m;
  }
  // The contract is optional too. Its result is returned as it is, so its messages speak of
  // requests and responses and do not name the endpoint.
  if (e.contract) return check_contract(*e.contract);
  return std::nullopt;
}

// Stays on this one record: of each property it reads the name, and of the variants only their
// number. Without recursion the cost is bounded by the lengths of the lists, which are checked
// before the loops.
std::optional<std::string> check_schema(const Schema& s) {
  if (s.name) {
    if (auto m = check_text_budget("schema name", *s.name, kNameText)) return m;
  }
  if (s.format) {
    if (auto m = check_text_budget("schema format", *s.format, kCodeText))
      return m;
  }
  if (auto m = check_item_budget("schema properties", s.properties.size(),
                                 kNestedItems)) {
    return m;
  }
  if (auto m = check_item_budget("schema variants", s.variants.size(),
                                 kNestedItems)) {
    return m;
  }
  if (auto m = check_item_budget("schema enum values", s.enum_values.size(),
                                 kNestedItems)) {
    return m;
  }
  if (auto m = check_item_budget("schema evidence", s.evidence.size(),
                                 kNestedItems)) {
    return m;
  }
  for (const SchemaProperty& p : s.properties) {
    if (auto m = check_text_budget("schema property name", p.name, kNameText)) {
      return m;
    }
  }
  // Enum values and the constant get the long text budget, not the name budget: they are literals
  // taken as values, and 4096 characters are allowed for each.
  for (const Literal& l : s.enum_values) {
    if (auto m = check_text_budget("schema enum literal", l.value, kLongText)) {
      return m;
    }
  }
  if (s.const_value) {
    if (auto m = check_text_budget("schema constant literal",
                                   s.const_value->value, kLongText)) {
      return m;
    }
  }
  for (const Evidence& e : s.evidence) {
    if (auto m = check_evidence_budget("schema evidence", e)) return m;
  }
  return std::nullopt;
}

// The packages get the same budget as the dependency's own name, 512 characters each, once their
// number is known to be within bounds.
std::optional<std::string> check_dependency(const Dependency& d) {
  if (auto m = check_text_budget("dependency name", d.name, kNameText))
    return m;
  if (auto m = check_item_budget("dependency packages", d.packages.size(),
                                 kNestedItems)) {
    return m;
  }
  for (const std::string& p : d.packages) {
    if (auto m = check_text_budget("dependency package", p, kNameText))
      return m;
  }
  return std::nullopt;
}

// Evidence is the only part of a relation that is measured here.
std::optional<std::string> check_relation(const Relation& r) {
  if (auto m = check_item_budget("relation evidence", r.evidence.size(),
                                 kNestedItems)) {
    return m;
  }
  for (const Evidence& e : r.evidence) {
    if (auto m = check_evidence_budget("relation evidence", e)) return m;
  }
  return std::nullopt;
}

namespace {

// The code is held to 128 characters while the message may have 4096. The source is optional, and
// its path is looked at last.
std::optional<std::string> check_diagnostic(const Diagnostic& d) {
  if (auto m = check_text_budget("diagnostic code", d.code, kCodeText))
    return m;
  if (auto m = check_text_budget("diagnostic message", d.message, kLongText)) {
    return m;
  }
  if (d.source) {
    return check_text_budget("diagnostic source path", d.source->file,
                             kLongText);
  }
  return std::nullopt;
}

// All five top-level lists are measured before the first record is opened, so a map with far too
// many entries is refused at once. Only then do the project's texts and the records follow, list
// by list.
std::optional<std::string> first_violation(const ApiMap& map) {
  if (auto m = check_item_budget("endpoints", map.endpoints.size(),
                                 ModelBuilder::kMaxEndpoints)) {
    return m;
  }
  if (auto m = check_item_budget("schemas", map.schemas.size(),
                                 ModelBuilder::kMaxSchemas)) {
    return m;
  }
  if (auto m = check_item_budget("dependencies", map.dependencies.size(),
                                 ModelBuilder::kMaxDependencies)) {
    return m;
  }
  if (auto m = check_item_budget("relations", map.relations.size(),
                                 ModelBuilder::kMaxRelations)) {
    return m;
  }
  if (auto m = check_item_budget("diagnostics", map.diagnostics.size(),
                                 ModelBuilder::kMaxDiagnostics)) {
    return m;
  }
  if (auto m =
          check_text_budget("project name", map.project.name, kLabelText)) {
    return m;
  }
  if (auto m = check_text_budget("project root", map.project.root, kLongText)) {
    return m;
  }
  for (const std::string& f : map.project.frameworks) {
    if (auto m = check_text_budget("framework name", f, kFrameworkText))
      return m;
  }
  for (const Endpoint& e : map.endpoints) {
    // The record checks are the same functions that can be called on one record, so a new limit
    // added there also holds for the whole map.
    if (auto m = check_endpoint(e)) return m;
  }
  for (const Schema& s : map.schemas) {
    if (auto m = check_schema(s)) return m;
  }
  for (const Dependency& d : map.dependencies) {
    if (auto m = check_dependency(d)) return m;
  }
  for (const Relation& r : map.relations) {
    if (auto m = check_relation(r)) return m;
  }
  for (const Diagnostic& d : map.diagnostics) {
    if (auto m = check_diagnostic(d)) return m;
  }
  // Last, and only after the cheap checks: the size of the compact form,
  // counted only when a bound that reads no text does not settle it.
  if (map_json_size_bound(map, JsonLayout::Compact) <= MAX_SERIALIZED_MAP_BYTES)
    return std::nullopt;
  // The writer is given the budget, and measure_map_json returns false when the document does not
  // fit. The message can name only the limit, not the full size.
  BudgetWriter writer(MAX_SERIALIZED_MAP_BYTES);
  if (!measure_map_json(map, writer)) {
    return fmt::format("serialized map exceeds the {} output budget",
                       byte_size_text(MAX_SERIALIZED_MAP_BYTES));
  }
  return std::nullopt;
}

}  // namespace

// Turns the optional message into a Status: a message becomes the error, moved rather than copied,
// and no message means success.
Status<std::string> validate_map(const ApiMap& map) {
  if (auto m = first_violation(map)) return unexpected(std::move(*m));
  return Ok{};
}

}  // namespace railvane
