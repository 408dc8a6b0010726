#include "analyzers/contracts/zod/zod.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/zod/parse_calls.h"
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

ContractResolution ZodContractResolver::resolve(const DiscoveredRoute& route) {
  ContractResolution resolution;
  const JsModule* module = readings_.declarations.module_at(route.handler_file);
  if (module == nullptr) return resolution;
  const std::string text = handler_text(route, *module);
  std::optional<SourceLocation> location;
  if (!route.endpoint.sources.empty()) {
    location = route.endpoint.sources.front();
  }

  ZodSchemaContext context(readings_);
  Contract contract;
  contract.confidence = Confidence::Exact;
  // Whether a schema's properties were found, once read for a location.
  std::map<std::pair<std::string, ZodParseLocation>, bool> expanded;
  for (const ZodParseCall& call : read_zod_parse_calls(text)) {
    std::optional<ZodDeclaration> declaration =
        readings_.declarations.find(*module, call.name);
    if (!declaration) continue;
    const std::string& declared = declaration->declared_name.empty()
                                      ? call.name
                                      : declaration->declared_name;
    std::optional<std::string> id = zod_expression_schema(
        context, *declaration->module, declaration->initializer,
        fmt::format("zod:{}:{}", declaration->module->display_path, declared),
        declared, location);
    // The whole declaration counts here: a transform anywhere in it changes
    // what the handler receives.
    if (readings_.source(*declaration->module)
            .transforms(declaration->initializer)) {
      context.diagnostics.push_back(make_warning(
          "schema-runtime-transform",
          fmt::format("Zod runtime transforms for {} are not simulated",
                      call.name),
          location));
      contract.confidence = Confidence::Inferred;
    }
    if (!id) continue;

    Evidence evidence =
        Evidence::make(EvidenceKind::Call,
                       fmt::format("Handler validates data with {}.{}",
                                   call.name, call.method),
                       location);
    switch (call.location) {
      case ZodParseLocation::JsonBody:
        append_unique(contract.request.bodies,
                      Content{"application/json", *id, true});
        contract.evidence.push_back(std::move(evidence));
        break;
      case ZodParseLocation::ResponseBody:
        append_unique(contract.responses,
                      Response{response_status(text, call.offset),
                               {Content{"application/json", *id, false}}});
        contract.evidence.push_back(std::move(evidence));
        break;
      case ZodParseLocation::QueryString:
      case ZodParseLocation::PathParameters: {
        // A schema's properties are added once per location; later calls
        // only add their evidence.
        auto [expansion, fresh] =
            expanded.try_emplace({*id, call.location}, false);
        if (fresh) {
          auto schema =
              std::find_if(context.schemas.begin(), context.schemas.end(),
                           [&](const Schema& s) { return s.id == *id; });
          if (schema == context.schemas.end()) break;
          expansion->second = true;
          const bool path = call.location == ZodParseLocation::PathParameters;
          for (const SchemaProperty& property : schema->properties) {
            append_unique(
                contract.request.parameters,
                Parameter{
                    property.name,
                    path ? ParameterLocation::Path : ParameterLocation::Query,
                    path || property.required, property.schema_id});
          }
        }
        if (expansion->second) contract.evidence.push_back(std::move(evidence));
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

ContractResolution resolve_zod_contract(const DiscoveredRoute& route,
                                        const JsModuleIndex& index) {
  return ZodContractResolver(index).resolve(route);
}

}  // namespace railvane
