#include "analyzers/contracts/zod/zod.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/zod/parse_calls.h"
#include "analyzers/contracts/zod/scan.h"
#include "analyzers/contracts/zod/schema.h"
#include "core/diagnostic.h"

namespace railvane {

namespace {

template <class T>
void append_unique(std::vector<T>& list, T item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) {
    list.push_back(std::move(item));
  }
}

// The handler's own texts, named ones first, joined by line feeds.
std::string handler_text(const DiscoveredRoute& route, const JsModule& module) {
  std::vector<std::string> texts;
  for (const std::string& symbol : route.handler_symbols) {
    if (std::optional<std::string> text = js_symbol_source(module, symbol)) {
      texts.push_back(std::move(*text));
    }
  }
  texts.insert(texts.end(), route.inline_handlers.begin(),
               route.inline_handlers.end());
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += '\n';
    joined += texts[i];
  }
  return joined;
}

}  // namespace

ContractResolution resolve_zod_contract(const DiscoveredRoute& route,
                                        const JsModuleIndex& index) {
  ContractResolution resolution;
  const JsModule* module = index.find(route.handler_file);
  if (module == nullptr) return resolution;
  const std::string text = handler_text(route, *module);
  std::optional<SourceLocation> location;
  if (!route.endpoint.sources.empty()) {
    location = route.endpoint.sources.front();
  }

  ZodSchemaContext context(index);
  Contract contract;
  contract.confidence = Confidence::Exact;
  for (const RegexMatch& match : find_zod_parse_calls(text)) {
    std::optional<ZodParseCall> call = read_zod_parse_call(text, match);
    if (!call) continue;
    std::optional<ZodDeclaration> declaration =
        context.declarations.find(*module, call->name);
    if (!declaration) continue;
    std::optional<std::string> id = zod_expression_schema(
        context, *declaration->module, declaration->initializer,
        fmt::format("zod:{}:{}", declaration->module->display_path, call->name),
        call->name, location);
    // The whole declaration counts here: a transform anywhere in it changes
    // what the handler receives.
    if (has_zod_runtime_transform(declaration->initializer)) {
      context.diagnostics.push_back(make_warning(
          "schema-runtime-transform",
          fmt::format("Zod runtime transforms for {} are not simulated",
                      call->name),
          location));
      contract.confidence = Confidence::Inferred;
    }
    if (!id) continue;

    Evidence evidence =
        Evidence::make(EvidenceKind::Call,
                       fmt::format("Handler validates data with {}.{}",
                                   call->name, call->method),
                       location);
    switch (call->location) {
      case ZodParseLocation::JsonBody:
        append_unique(contract.request.bodies,
                      Content{"application/json", *id, true});
        contract.evidence.push_back(std::move(evidence));
        break;
      case ZodParseLocation::ResponseBody:
        append_unique(contract.responses,
                      Response{response_status(text, call->offset),
                               {Content{"application/json", *id, false}}});
        contract.evidence.push_back(std::move(evidence));
        break;
      case ZodParseLocation::QueryString:
      case ZodParseLocation::PathParameters: {
        auto schema =
            std::find_if(context.schemas.begin(), context.schemas.end(),
                         [&](const Schema& s) { return s.id == *id; });
        if (schema == context.schemas.end()) break;
        const bool path = call->location == ZodParseLocation::PathParameters;
        for (const SchemaProperty& property : schema->properties) {
          append_unique(
              contract.request.parameters,
              Parameter{
                  property.name,
                  path ? ParameterLocation::Path : ParameterLocation::Query,
                  path || property.required, property.schema_id});
        }
        contract.evidence.push_back(std::move(evidence));
        break;
      }
      case ZodParseLocation::Unrecognized:
        break;
    }
  }

  resolution.schemas = std::move(context.schemas);
  resolution.diagnostics = std::move(context.diagnostics);
  if (!contract.request.parameters.empty() ||
      !contract.request.bodies.empty() || !contract.responses.empty()) {
    resolution.contract = std::move(contract);
  }
  return resolution;
}

}  // namespace railvane
