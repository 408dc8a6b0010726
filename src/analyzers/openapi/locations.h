#pragma once
// Where each operation is declared. The value readers keep no positions, so
// a line scan of the raw text, knowing just enough of indented YAML and
// pretty-printed JSON, follows the "paths" block and records the line and
// column of every method key. What it cannot recognise is not recorded.

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/model.h"

namespace railvane {

// (path key as written, method in ASCII lower case) -> location. The last
// occurrence in the text wins.
using OperationLocations =
    std::map<std::pair<std::string, std::string>, SourceLocation>;

OperationLocations scan_operation_locations(std::string_view text,
                                            std::string_view label);

// (section such as "schemas", component name) -> where the component's key
// stands below "components", found the same way. Evidence of a shared
// component names this one place, whichever operation reaches it.
using ComponentLocations =
    std::map<std::pair<std::string, std::string>, SourceLocation>;

ComponentLocations scan_component_locations(std::string_view text,
                                            std::string_view label);

}  // namespace railvane
