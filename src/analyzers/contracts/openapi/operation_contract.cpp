/*
 * Builds the contract of one operation from its parsed JSON. Parameters, request body and
 * responses are read in that order, and their schemas go through openapi_schema(), which collects
 * records and warnings in the single OpenApiContext created here. The order matters: what is
 * converted first uses up the schema count budget first, and the path item's parameters must
 * precede the operation's for the latter to replace them. What was converted is then entered in
 * the shared document state, and schemas and diagnostics are returned even when no contract is
 * made.
 */
#include "analyzers/contracts/openapi/operation_contract.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/openapi/context.h"
#include "analyzers/contracts/openapi/schemas.h"
#include "core/text.h"

namespace railvane {

namespace {

using ParameterMap =
    std::map<std::pair<ParameterLocation, std::string>, Parameter>;

// Gives null for a value that is not an object. A reference that could not be resolved comes back
// as JSON null, so it reads here as a node without members and callers need no separate failure
// check.
const JsonValue* member(const JsonValue& value, std::string_view key) {
  return value.is_object() ? value.find(key) : nullptr;
}

bool is_extension_key(std::string_view key) {
  return key.substr(0, 2) == "x-";
}

// The match is exact and case-sensitive. Anything else gives no location, and the caller then
// skips the parameter.
std::optional<ParameterLocation> parameter_location(const JsonValue* in) {
  if (in == nullptr || !in->is_string()) return std::nullopt;
  const std::string& t = in->as_string();
  if (t == "path") return ParameterLocation::Path;
  if (t == "query") return ParameterLocation::Query;
  if (t == "header") return ParameterLocation::Header;
  if (t == "cookie") return ParameterLocation::Cookie;
  return std::nullopt;
}

void collect_openapi_parameters(OpenApiContext& context,
                                const JsonValue* parameters,
                                const std::string& base, ParameterMap& map) {
  if (parameters == nullptr || !parameters->is_array()) return;
  const auto& entries = parameters->as_array();
  // The limit applies to one call, so the path item and the operation can each contribute up to
  // 256 entries. Entries skipped below count towards it too.
  if (entries.size() > kMaxOperationParameters) {
    context.warn_once(
        "openapi-parameter-budget",
        "OpenAPI operation parameters were truncated at 256 entries");
  }
  const size_t n = std::min(entries.size(), kMaxOperationParameters);
  for (size_t i = 0; i < n; ++i) {
    // The pointer returned is where the reference led, not where it was written. Operations that
    // share a parameter by reference therefore derive the same schema identifier for it.
    auto [parameter, pointer] =
        resolve_openapi_ref(context, entries[i], fmt::format("{}/{}", base, i));
    const JsonValue* name = member(*parameter, "name");
    if (name == nullptr || !name->is_string()) continue;
    const auto location = parameter_location(member(*parameter, "in"));
    if (!location) continue;
    const JsonValue* schema = member(*parameter, "schema");
    if (schema == nullptr) {
      const JsonValue* content = member(*parameter, "content");
      if (content != nullptr && content->is_object() &&
          !content->as_object().empty()) {
        // Without a direct schema, the first media type under "content" supplies it and later ones
        // are not looked at.
        schema = member(content->as_object().front().value, "schema");
      }
    }
    if (schema == nullptr) continue;
    std::string id =
        openapi_schema(context, *schema, fmt::format("{}/schema", pointer), 0);
    // A path parameter is required whatever its own "required" member says; elsewhere a missing or
    // non-boolean member means optional.
    bool required = *location == ParameterLocation::Path;
    if (!required) {
      const JsonValue* r = member(*parameter, "required");
      required = r != nullptr && r->is_bool() && r->as_bool();
    }
    // The key is the pair of location and name. An operation's query "id" replaces the path item's
    // query "id", while a header "id" stays beside it. The replaced parameter's schema has already
    // been converted and remains among the context's schemas.
    map[{*location, name->as_string()}] =
        Parameter{name->as_string(), *location, required, std::move(id)};
  }
}

std::optional<Content> openapi_media_content(OpenApiContext& context,
                                             const std::string& content_pointer,
                                             bool required,
                                             const std::string& media_type,
                                             const JsonValue& entry) {
  const JsonValue* schema = member(entry, "schema");
  if (schema == nullptr) return std::nullopt;
  // The media type must be escaped to stay one pointer token: "application/json" becomes
  // "application~1json".
  std::string id = openapi_schema(context, *schema,
                                  fmt::format("{}/{}/schema", content_pointer,
                                              escape_pointer_token(media_type)),
                                  0);
  return Content{media_type, std::move(id), required};
}

std::vector<Content> openapi_contents(OpenApiContext& context,
                                      const JsonValue& holder,
                                      const std::string& holder_pointer,
                                      bool required) {
  std::vector<Content> contents;
  const JsonValue* content = member(holder, "content");
  if (content == nullptr || !content->is_object()) return contents;
  const auto& members = content->as_object();
  if (members.size() > kMaxContentTypes) {
    context.warn_once("openapi-content-budget",
                      "OpenAPI content types were truncated at 32 entries");
  }
  const std::string content_pointer = holder_pointer + "/content";
  const size_t n = std::min(members.size(), kMaxContentTypes);
  for (size_t i = 0; i < n; ++i) {
    // An entry without a schema yields no content, though it has used one of the 32 places.
    if (auto c = openapi_media_content(context, content_pointer, required,
                                       members[i].key, members[i].value)) {
      contents.push_back(std::move(*c));
    }
  }
  return contents;
}

Response openapi_response(OpenApiContext& context,
                          const std::string& responses_pointer,
                          const std::string& key, const JsonValue& value) {
  auto [response, pointer] = resolve_openapi_ref(
      context, value,
      fmt::format("{}/{}", responses_pointer, escape_pointer_token(key)));
  return Response{key, openapi_contents(context, *response, pointer, false)};
}

}  // namespace

ContractResolution openapi_operation_contract(
    const JsonValue& root, std::string_view label,
    const SourceLocation& location, std::string_view item_pointer,
    std::string_view method, const JsonValue& path_item,
    const JsonValue& operation, OpenApiDocumentState* document) {
  OpenApiContext context;
  context.location = location;
  context.root = &root;
  context.label = label;
  context.document = document;
  // OpenAPI writes its method keys in lower case, so "GET" under "#/paths/~1pets" gives
  // "#/paths/~1pets/get", the form in which declarations are keyed.
  const std::string operation_pointer =
      fmt::format("{}/{}", item_pointer, ascii_lower(method));

  ParameterMap parameters;
  collect_openapi_parameters(context, member(path_item, "parameters"),
                             fmt::format("{}/parameters", item_pointer),
                             parameters);
  collect_openapi_parameters(context, member(operation, "parameters"),
                             operation_pointer + "/parameters", parameters);

  Request request;
  if (const JsonValue* body = member(operation, "requestBody")) {
    auto [resolved, body_pointer] =
        resolve_openapi_ref(context, *body, operation_pointer + "/requestBody");
    // The flag belongs to the body as a whole and is copied to each of its media types.
    const JsonValue* required = member(*resolved, "required");
    request.bodies = openapi_contents(
        context, *resolved, body_pointer,
        required != nullptr && required->is_bool() && required->as_bool());
  }

  std::vector<Response> responses;
  if (const JsonValue* r = member(operation, "responses");
      r && r->is_object()) {
    // Extension members are not responses.
    std::vector<const JsonMember*> members;
    // Extensions are dropped before counting, so they take none of the 100 places. The pointers
    // refer into the parsed document, which is not changed here.
    for (const JsonMember& m : r->as_object()) {
      if (!is_extension_key(m.key)) members.push_back(&m);
    }
    if (members.size() > kMaxOperationResponses) {
      context.warn_once(
          "openapi-response-budget",
          "OpenAPI operation responses were truncated at 100 entries");
    }
    const std::string responses_pointer = operation_pointer + "/responses";
    const size_t n = std::min(members.size(), kMaxOperationResponses);
    for (size_t i = 0; i < n; ++i) {
      responses.push_back(openapi_response(context, responses_pointer,
                                           members[i]->key, members[i]->value));
    }
  }

  // The map's order decides the output order, by location and then by name, whatever order the
  // document used.
  for (auto& [key, parameter] : parameters) {
    request.parameters.push_back(std::move(parameter));
  }
  ContractResolution result;
  // With no parameter, body or response found, the contract stays unset, which differs from an
  // empty contract.
  if (!request.parameters.empty() || !request.bodies.empty() ||
      !responses.empty()) {
    Contract contract;
    contract.confidence = Confidence::Exact;
    contract.request = std::move(request);
    contract.responses = std::move(responses);
    contract.evidence.push_back(Evidence::make(
        EvidenceKind::OpenApi,
        "Request and response contract declared by OpenAPI", context.location));
    result.contract = std::move(contract);
  }
  // A conversion stopped by the count budget may have left what it reached
  // half done: the next operation converts it again.
  if (document != nullptr && !context.count_cut) {
    for (auto& [id, converted] : context.converted) {
      // An entry already present means this operation converted the schema again from higher up.
      // The two records are merged, so {depth 10, incomplete} and {depth 4, complete} become
      // {depth 4, complete}, with the warning bits of both.
      auto [it, fresh] = document->converted.emplace(id, converted);
      if (fresh) continue;
      it->second.depth = std::min(it->second.depth, converted.depth);
      it->second.complete |= converted.complete;
      it->second.warnings |= converted.warnings;
    }
  }
  result.schemas = std::move(context.schemas);
  result.diagnostics = std::move(context.diagnostics);
  return result;
}

}  // namespace railvane
