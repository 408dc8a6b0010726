#pragma once
// What one Python module declares for FastAPI routing, read from its text:
// applications and routers, route decorators, include_router calls and HTTP
// middleware. Nothing is followed into other files.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/fastapi/dependencies.h"
#include "analyzers/python/index.h"
#include "analyzers/text/line_index.h"
#include "core/model.h"

namespace railvane {

struct RouterDeclaration {
  std::string name;
  std::string prefix;
  DependencyMap dependencies;
  bool is_app = false;
};

struct DecoratedRoute {
  std::string router;
  std::vector<std::string> methods;  // upper case, at least one
  std::string path;                  // normalized
  std::optional<std::string> handler;
  uint64_t offset = 0;  // the decorator's "@"
  DependencyMap dependencies;
};

struct RouterInclude {
  std::string router;
  std::filesystem::path target_file;
  std::string target_router;
  std::string prefix;
  DependencyMap dependencies;
};

struct FastApiFileScan {
  LineIndex line_index;
  std::vector<RouterDeclaration> routers;
  std::vector<DecoratedRoute> routes;
  std::vector<RouterInclude> includes;
  const PyModule* module = nullptr;
  // Application name -> its HTTP middleware functions.
  std::map<std::string, DependencyMap, std::less<>> middleware;
};

FastApiFileScan scan_fastapi_file(const PyModule& module,
                                  std::vector<Diagnostic>& diagnostics);

}  // namespace railvane
