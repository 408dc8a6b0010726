#pragma once
// Routers mounted in a loop over a list written in the same file:
//   const routes = [{ path: "/auth", route: authRoute }, ...];
//   routes.forEach((r) => router.use(r.path, r.route));

#include <cstddef>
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

// The mounts of the use() call starting at `call_start` in `code` (comments
// blanked) with arguments `args`, when the call lies in the callback of
// `list.forEach((item) => ...)`, its arguments are `item.<key>` members and
// `list` is declared in the file as a literal array of objects whose path
// members are literal paths. Nothing otherwise; elements that do not read
// are left out.
std::optional<std::vector<ListedMount>> read_listed_mounts(
    std::string_view code, const ParenIndex& parens, PathConstants& constants,
    size_t call_start, const std::vector<std::string_view>& args);

}  // namespace railvane::express
