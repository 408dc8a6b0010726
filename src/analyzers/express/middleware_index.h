#pragma once
// middleware_registered_before for every registration of one file, without
// looking at every use() call each time: the use() calls that can act as
// middleware are grouped by owner and by the path they are scoped to, so a
// registration only looks at the groups its own path can match.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzers/express/file_scan.h"
#include "analyzers/interface/route_scan.h"

namespace railvane::express {

class MiddlewareIndex {
 public:
  // `mounts` must outlive the index.
  explicit MiddlewareIndex(const std::vector<ExpressMount>& mounts);

  // What middleware_registered_before(mounts, owner, limit, target_path)
  // answers.
  std::set<std::string> before(std::string_view owner, uint64_t limit,
                               std::string_view target_path) const;
  // The same names as runs shared with every other registration: a few
  // runs per registration, whatever the number of use() calls before it.
  std::vector<HintNameRun> runs_before(std::string_view owner, uint64_t limit,
                                       std::string_view target_path) const;

 private:
  // use() calls in offset order, their names laid end to end: call i ends
  // at names[ends[i]].
  struct Calls {
    std::vector<std::pair<uint64_t, const std::vector<std::string>*>> calls;
    std::vector<uint64_t> offsets;
    std::vector<size_t> ends;
    std::shared_ptr<const std::vector<std::string>> names;
  };
  struct OwnerCalls {
    Calls everywhere;  // scoped to "/"
    // Scoped to a path without trailing "/": applies to that path and below.
    std::map<std::string, Calls, std::less<>> at_and_below;
    // Scoped to a path with trailing "/": keyed without them; applies below.
    std::map<std::string, Calls, std::less<>> below;
    // The same calls keyed as written; they also apply to that exact path.
    std::map<std::string, Calls, std::less<>> exactly;
  };

  std::map<std::string, OwnerCalls, std::less<>> owners_;
  size_t longest_scope_ = 0;  // no longer prefix of a target can match
};

}  // namespace railvane::express
