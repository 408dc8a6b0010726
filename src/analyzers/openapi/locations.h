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

// Keys one and two levels below the top-level key `top`, found the same
// way: (key, "") and (key, key below it) -> where that key stands. Below
// "components": (section such as "schemas", component name), which the
// evidence of a shared component names whichever operation reaches it;
// below "paths": the path keys.
using MemberLocations =
    std::map<std::pair<std::string, std::string>, SourceLocation>;

MemberLocations scan_member_locations(std::string_view text,
                                      std::string_view label,
                                      std::string_view top);

}  // namespace railvane
