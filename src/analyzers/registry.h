#pragma once
// What analyzes each framework of core/framework.h, row for row: how a run
// detects it and how its routes are scanned. Detection (frameworks.h), the
// route-scan pool (route_scans.h) and the driver read this table; nothing
// else names a framework.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "analyzers/interface/route_scan.h"
#include "analyzers/languages/language_backend.h"
#include "core/framework.h"

namespace railvane {

// A route scan over the JavaScript modules, run one module at a time on the
// pool's workers: first_pass(i) for every module and, when it has one,
// second_pass(i) for every module, then finish(). Passes may run on any
// thread in any order: a second pass that reads what the first pass of
// some module finds must make it itself when it is not there yet.
class ModuleRouteScan {
 public:
  virtual ~ModuleRouteScan() = default;
  virtual void first_pass(size_t i) = 0;
  virtual bool has_second_pass() const { return false; }
  virtual void second_pass(size_t /*i*/) {}
  virtual RouteScan finish() = 0;
};

// The index's modules in path order, filled in while the scans run: entry
// i before pass i, the whole list before finish().
using ModuleList = std::span<const JsModule* const>;

struct FrameworkAnalyzer {
  Framework framework;
  // The cheap text tests of Auto detection: the manifests' texts, then
  // (when they do not name the framework) each module of the framework's
  // language, by its root-relative path and its source.
  bool (*manifests_show)(std::string_view package_json,
                         std::string_view python_manifests);
  bool (*module_shows)(std::string_view display_path, std::string_view source);
  // Exactly one of the two scans. A module scan reads the JavaScript
  // modules on the pool shared with the other module scans; an index scan
  // reads the index of the framework's language as a whole, on `threads`
  // workers of its own (0: one per available core).
  std::unique_ptr<ModuleRouteScan> (*module_scan)(const JsModuleIndex& index,
                                                  ModuleList modules);
  RouteScan (*index_scan)(const ModuleIndexes& indexes, unsigned threads);
};

// One row per framework but Auto, in Framework order.
std::span<const FrameworkAnalyzer> framework_analyzers();

}  // namespace railvane
