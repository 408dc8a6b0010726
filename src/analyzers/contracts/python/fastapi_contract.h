#pragma once
// Contracts of FastAPI routes from their handlers' annotations: path, query,
// header and cookie parameters, JSON and form bodies read as FastAPI reads
// them, and the response from response_model or the return annotation.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analyzers/contracts/python/class_lookup.h"
#include "analyzers/contracts/python/schema.h"
#include "analyzers/interface/route_scan.h"
#include "analyzers/python/index.h"
#include "analyzers/tracing/module_table.h"

namespace railvane {

// A handler's def line.
struct PythonDefLine {
  size_t start = 0;   // of the def line
  size_t open = 0;    // offset of its "("
  uint32_t line = 0;  // 1-based
};
// Every def line of a module per function name, in source order.
using PythonDefLines =
    std::map<std::string, std::vector<PythonDefLine>, std::less<>>;

// What the resolvers of one index share across threads: the def lines and
// the declarations of each module, each read once for all of them. Borrows
// the table.
struct FastApiContractShared {
  explicit FastApiContractShared(const ModuleTable<PyModule>& table)
      : def_lines(table), declarations(table) {}

  ModuleMemo<PyModule, PythonDefLines> def_lines;
  PythonDeclarationMemo declarations;
};

// Resolves the routes of one run. What it reads of a module's text (def
// lines, model class headers) is remembered across routes, so many routes
// in one large module do not read it again each; every route still gets
// its own schema budget. Borrows the index, and `shared` when given (else
// it reads the modules itself); the model classes it reads are shared
// through `classes` with the other resolvers of the run.
class FastApiContractResolver {
 public:
  explicit FastApiContractResolver(
      const PyModuleIndex& index,
      std::shared_ptr<PythonSchemaMemo> classes = make_python_schema_memo(),
      const FastApiContractShared* shared = nullptr)
      : index_(index),
        shared_(shared),
        declarations_(index, shared ? &shared->declarations : nullptr),
        classes_(std::move(classes)) {}

  // Never fails: a handler that cannot be found or read gives no contract.
  // Schemas, the budget warning and runtime-validator warnings come with
  // it.
  ContractResolution resolve(const DiscoveredRoute& route);

 private:
  using DefLine = PythonDefLine;
  using DefLines = PythonDefLines;
  const DefLines& def_lines(const PyModule& module);

  const PyModuleIndex& index_;
  const FastApiContractShared* shared_;
  PythonClassFinder declarations_;
  std::shared_ptr<PythonSchemaMemo> classes_;
  size_t schemas_seen_ = 0;  // the most schemas one route has produced
  size_t shared_seen_ = 0;   // and the most shared ones
  std::map<const PyModule*, DefLines> def_lines_;  // when nothing is shared
};

// One route with a fresh resolver.
ContractResolution resolve_fastapi_contract(const DiscoveredRoute& route,
                                            const PyModuleIndex& index);

}  // namespace railvane
