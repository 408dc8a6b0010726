#pragma once
// Which names of a module are bound to an Express application or router.
// Read from the module's imports and source text only; scoping is ignored.

#include <set>
#include <string>

namespace railvane {
struct JsModule;
}  // namespace railvane

namespace railvane::express {

struct ExpressBindings {
  std::set<std::string> apps;     // results of calling the Express module
  std::set<std::string> routers;  // results of express.Router() or Router()

  bool empty() const { return apps.empty() && routers.empty(); }
  bool binds(const std::string& name) const {
    return apps.count(name) != 0 || routers.count(name) != 0;
  }
};

ExpressBindings find_express_bindings(const JsModule& module);

}  // namespace railvane::express
