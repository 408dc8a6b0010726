#pragma once
// What one Python module declares for FastAPI routing, read from its text:
// applications and routers, route decorators, include_router calls and HTTP
// middleware. Nothing is followed into other files.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "analyzers/fastapi/dependencies.h"
#include "analyzers/fastapi/prefix_value.h"
#include "analyzers/python/index.h"
#include "analyzers/text/line_index.h"
#include "core/model.h"

namespace railvane {

struct RouterDeclaration {
  std::string name;
  std::string prefix;
  DependencyMap dependencies;
  bool is_app = false;
  bool prefix_inferred = false;  // read from names, not a literal
  uint64_t offset = 0;           // the assigned name
};

struct DecoratedRoute {
  std::string router;  // as written
  // Where the router is declared: this module, or the module and name an
  // imported router comes from.
  std::filesystem::path router_file;
  std::string router_name;
  std::vector<std::string> methods;  // upper case, at least one
  std::string path;                  // normalized
  std::optional<std::string> handler;
  uint64_t handler_offset = 0;  // start of the handler's def line
  uint64_t offset = 0;          // the decorator's "@"
  DependencyMap dependencies;
};

struct RouterInclude {
  std::string router;
  std::filesystem::path target_file;
  std::string target_router;
  std::string prefix;
  DependencyMap dependencies;
  uint64_t offset = 0;  // the call
  bool prefix_inferred = false;
  // `app.mount(prefix, sub_app)`: only an application of that name counts.
  bool mount = false;
};

// What every file scan may consult about the project.
struct FastApiProject {
  // Constructors that declare a router: APIRouter and the project's
  // subclasses of it, and FastAPI (true: an application).
  std::map<std::string, bool, std::less<>> constructors;
  const PrefixEvaluator* prefixes = nullptr;
  // The modules that construct an application or router (by path), to
  // tell whether an imported name can be a router; none when every
  // imported name may be.
  const std::unordered_set<std::filesystem::path, PathHash>* router_modules =
      nullptr;

  // Whether the module at `path` constructs an application or router.
  bool may_declare_router(const std::filesystem::path& path) const;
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
                                  const FastApiProject& project,
                                  std::vector<Diagnostic>& diagnostics);

// The same with only FastAPI and APIRouter as constructors and only
// literal prefixes.
FastApiFileScan scan_fastapi_file(const PyModule& module,
                                  std::vector<Diagnostic>& diagnostics);

// A class of a module and the last dotted segment of each of its bases.
using ClassBases = std::pair<std::string, std::vector<std::string>>;

// The classes of `module`, in source order.
std::vector<ClassBases> class_bases(const PyModule& module);

// The project's classes that derive from APIRouter, directly or through
// one another, by name, sorted; `per_module` holds class_bases of each
// module, in module order.
std::vector<std::string> router_subclasses(
    const std::vector<std::vector<ClassBases>>& per_module);

// Whether the text of `module` calls `name` (the name, white space, "("):
// a module that calls a router's constructor declares a router.
bool calls_name(const PyModule& module, std::string_view name);

// Whether `module` decorates routes on a name it imports from a module
// that constructs a router.
bool decorates_imported_router(const PyModule& module,
                               const FastApiProject& project);

}  // namespace railvane
