/*
 * Builds a route's contract from the Zod parse calls in its handlers. resolve gathers the handler
 * code by module, reads the parse calls out of each piece, finds and converts the schema each call
 * names, and files its id as a body, a response or parameters, depending on which data the call
 * checks. The calls of a route share one ZodSchemaContext, so they draw on one budget and one list
 * of schemas, while readings_ keeps what was read from the sources between routes. Schemas and
 * diagnostics are returned even when no contract comes out.
 */
#include "analyzers/contracts/zod/zod.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/zod/exports.h"
#include "analyzers/contracts/zod/parse_calls.h"
#include "analyzers/interface/import_lookup.h"
#include "analyzers/javascript/symbols.h"
#include "core/diagnostic.h"

namespace railvane {

namespace {

template <class T>
void append_unique(std::vector<T>& list, T item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) {
    list.push_back(std::move(item));
  }
}

// The span of the definition of `name` in the module: the syntax tree's,
// else the text's declarations, read once per module for every route.
std::optional<Span> definition_span(const ZodSharedReadings& shared,
                                    const JsModule& module,
                                    std::string_view name) {
  if (auto it = module.functions.find(name); it != module.functions.end()) {
    return it->second;
  }
  return shared.text_definitions(module).find(name);
}

}  // namespace

// Where a handler symbol is defined: in the route's module, else where its
// import leads (a controller module, through barrels), as `ns.name` too
// for a namespace or default import. Its text comes from the module's code,
// with comments and regular expressions blanked.
std::optional<std::pair<const JsModule*, std::string>>
ZodContractResolver::handler_definition(const JsModule& module,
                                        std::string_view symbol) {
  const ZodSharedReadings& shared = readings_.declarations.shared();
  auto defines = [&shared](const JsModule& m, std::string_view name) {
    return definition_span(shared, m, name).has_value();
  };
  auto module_at = [this](const std::filesystem::path& path) {
    return readings_.declarations.module_at(path);
  };
  // The whole symbol is tried first, dot included, so a definition recorded as `users.create` in
  // this module wins over reading `users` as an import.
  if (defines(module, symbol)) {
    return std::make_pair(&module, std::string(symbol));
  }
  const size_t dot = symbol.find('.');
  if (dot == std::string_view::npos) {
    if (auto origin = js_import_origin(module, symbol, module_at, defines)) {
      return std::make_pair(origin->module, std::move(origin->name));
    }
    return std::nullopt;
  }
  // `users.create` with users a namespace or default import of a module.
  const std::string_view head = symbol.substr(0, dot);
  const std::string_view member = symbol.substr(dot + 1);
  // One member level is followed: `users.create` is looked up, `api.users.create` is not.
  if (member.find('.') != std::string_view::npos) return std::nullopt;
  const auto bound = first_import_binding(module.imports, head);
  if (!bound) return std::nullopt;
  const ImportRecord& import = *bound->record;
  const ImportBinding& binding = *bound->binding;
  // A named import such as `import { users }` binds one export rather than a module, so `create`
  // could not be searched among a module's exports.
  if (!import.resolved ||
      (binding.imported != "*" && binding.imported != "default")) {
    return std::nullopt;
  }
  const JsModule* target = module_at(*import.resolved);
  if (target == nullptr) return std::nullopt;
  if (auto origin = js_export_origin(*target, member, module_at, defines)) {
    return std::make_pair(origin->module, std::move(origin->name));
  }
  return std::nullopt;
}

std::vector<ZodContractResolver::Piece> ZodContractResolver::handler_texts(
    const DiscoveredRoute& route, const JsModule& module) {
  std::vector<Piece> pieces;
  // One piece per module. The reference points into the vector and is lost when another piece is
  // added, so it has to be used at once.
  auto piece_of = [&](const JsModule* m) -> std::string& {
    for (Piece& piece : pieces) {
      if (piece.module == m) return piece.text;
    }
    pieces.push_back({m, {}});
    return pieces.back().text;
  };
  auto append = [](std::string& joined, std::string_view text) {
    // The line break keeps the last token of one handler from running into the first of the next.
    if (!joined.empty()) joined += '\n';
    joined += text;
  };
  // Reserves the first place for the route's own module, even if its text arrives last as an
  // inline handler. If it gets none, the empty piece is erased at the end.
  piece_of(&module);
  for (const std::string& symbol : route.handler_symbols) {
    auto definition = handler_definition(module, symbol);
    if (!definition) continue;
    const auto& [at, name] = *definition;
    std::optional<Span> span =
        definition_span(readings_.declarations.shared(), *at, name);
    const std::string_view code = readings_.source(*at).source;
    // substr throws when the start lies past the end of the code, and a reversed span would wrap
    // around to a huge length, so such spans are skipped.
    if (!span || span->start > span->end || span->end > code.size()) continue;
    append(piece_of(at), code.substr(span->start, span->end - span->start));
  }
  for (const std::string& text : route.inline_handlers) {
    append(piece_of(&module), text);
  }
  std::erase_if(pieces, [](const Piece& piece) { return piece.text.empty(); });
  return pieces;
}

ContractResolution ZodContractResolver::resolve(const DiscoveredRoute& route) {
  ContractResolution resolution;
  const JsModule* module = readings_.declarations.module_at(route.handler_file);
  if (module == nullptr) return resolution;
  const std::vector<Piece> pieces = handler_texts(route, *module);
  std::optional<SourceLocation> location;
  // Without a source the location stays absent, and the evidence and warnings below carry none.
  if (!route.endpoint.sources.empty()) {
    location = route.endpoint.sources.front();
  }

  ZodSchemaContext context(readings_);
  Contract contract;
  contract.confidence = Confidence::Exact;
  // Whether a schema's properties were found, once read for a location.
  std::map<std::pair<std::string, ZodParseLocation>, bool> expanded;
  std::vector<std::pair<const JsModule*, ZodParseCall>> calls;
  // Points at the text each call was read from, because call.offset counts within that text. The
  // pointers hold since `pieces` is const and no longer changes.
  std::vector<const std::string*> call_texts;
  for (const Piece& piece : pieces) {
    for (ZodParseCall& call : read_zod_parse_calls(piece.text)) {
      calls.emplace_back(piece.module, std::move(call));
      call_texts.push_back(&piece.text);
    }
  }
  for (size_t k = 0; k < calls.size(); ++k) {
    const JsModule* piece_module = calls[k].first;
    const ZodParseCall& call = calls[k].second;
    const std::string& text = *call_texts[k];
    // The search starts from the module the call stands in, not the route's, because a controller
    // module has its own declarations and imports.
    std::optional<ZodDeclaration> declaration =
        readings_.declarations.find(*piece_module, call.name);
    if (!declaration) continue;
    const std::string& declared = declaration->declared_name.empty()
                                      ? call.name
                                      : declaration->declared_name;
    // The key has the same form Converter gives a declaration it reaches by name, so a schema
    // parsed directly and also used inside another gets one id.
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
      // Repeated calls with the same schema do not repeat the body, yet each adds its own
      // evidence.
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
          // Leaves the switch, not only this block, so the evidence is skipped as well.
          if (schema == context.schemas.end()) break;
          expansion->second = true;
          const bool path = call.location == ZodParseLocation::PathParameters;
          // A path parameter is required whatever the schema says: an optional `id` gives required
          // true for a path and false for a query.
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
  // Evidence alone makes no contract: a parsed query schema without properties adds evidence but
  // no parameter, and the contract stays absent.
  if (!contract.request.parameters.empty() ||
      !contract.request.bodies.empty() || !contract.responses.empty()) {
    resolution.contract = std::move(contract);
  }
  return resolution;
}

// The resolver and its cached readings last for this one call; keeping a ZodContractResolver lets
// many routes reuse them.
ContractResolution resolve_zod_contract(const DiscoveredRoute& route,
                                        const JsModuleIndex& index) {
  return ZodContractResolver(index).resolve(route);
}

}  // namespace railvane
