#pragma once
// The route analyzers of the frameworks a run found. The module scans
// (Next.js, Express) read the JavaScript modules on one pool of workers,
// next to the index scans (FastAPI) of whole indexes.

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "analyzers/analysis.h"
#include "analyzers/interface/route_scan.h"
#include "analyzers/javascript/index.h"
#include "analyzers/python/index.h"

namespace railvane {

// One scan per framework of `frameworks`, in the order of the framework
// table (registry.h); each what its analyzer gives alone, every route
// marked with the framework's language. Modules are read on
// `threads` workers (0: one per available core); the result is the same
// for any count. `alongside`, when given, runs once on one of the workers,
// begun before any module is read, and is done when this returns. The
// scans come back as soon as they are made: with `ending`, the workers end
// and what the scans kept aside is freed on that thread, which joins when
// it goes; without, before this returns. Either way no worker reads the
// indexes once the scans are back: the caller may move them on.
std::vector<RouteScan> scan_framework_routes(
    const std::set<Framework>& frameworks, const JsModuleIndex& js_index,
    const PyModuleIndex& py_index, unsigned threads = 0,
    const std::function<void()>& alongside = {},
    std::jthread* ending = nullptr);

// Called on the worker that lists the JavaScript modules for the module
// scans, right after it has listed the last one, before its item ends. For
// tests; null by default.
using ModulesListedHook = void (*)();
void set_modules_listed_hook(ModulesListedHook hook);

}  // namespace railvane
