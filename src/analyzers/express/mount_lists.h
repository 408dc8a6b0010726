#pragma once
// Routers mounted in a loop over a list written in the same file:
//   const routes = [{ path: "/auth", route: authRoute }, ...];
//   routes.forEach((r) => router.use(r.path, r.route));

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace railvane {
class ParenIndex;
}  // namespace railvane

namespace railvane::express {

class PathConstants;

struct ListedMount {
  std::string path;    // normalized
  std::string router;  // the name the element gives as the router
};

// The loops of one file (comments blanked), found once for its many use()
// calls.
class MountLoops {
 public:
  MountLoops(std::string_view code, const ParenIndex& parens);

  // The mounts of the use() call starting at `call_start` with arguments
  // `args`, when the call lies in the callback of
  // `list.forEach((item) => ...)`, its arguments are `item.<key>` members
  // and `list` is declared in the file as a literal array of objects whose
  // path members are literal paths. Nothing otherwise; elements that do not
  // read are left out.
  std::optional<std::vector<ListedMount>> listed(
      PathConstants& constants, size_t call_start,
      const std::vector<std::string_view>& args);

 private:
  struct Loop {
    std::string_view list;
    std::string_view item;
    size_t start = 0;  // of the loop's match
    size_t close = 0;  // the ")" closing forEach(
  };

  std::string_view code_;
  std::vector<Loop> loops_;  // ascending by start
  // The elements text of each list looked up, or none.
  std::map<std::string, std::optional<std::string_view>, std::less<>> lists_;
};

}  // namespace railvane::express
