#include "core/fs_path.h"

#include <string_view>
#include <vector>

namespace railvane {

namespace {

// Kinds in their sort order.
enum class Kind { Root, Current, Parent, Name };

struct Component {
  Kind kind;
  std::string_view name;
};

std::vector<Component> components(std::string_view text) {
  std::vector<Component> out;
  size_t pos = 0;
  if (!text.empty() && text[0] == '/') {
    out.push_back({Kind::Root, {}});
  } else if (text == "." || text.starts_with("./")) {
    // Only a leading "." is a component of its own.
    out.push_back({Kind::Current, {}});
    pos = 1;
  }
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(pos, end - pos);
    if (piece == "..") {
      out.push_back({Kind::Parent, {}});
    } else if (!piece.empty() && piece != ".") {
      out.push_back({Kind::Name, piece});
    }
    pos = end + 1;
  }
  return out;
}

}  // namespace

int compare_path_components(const std::filesystem::path& a,
                            const std::filesystem::path& b) {
  const std::vector<Component> left = components(a.native());
  const std::vector<Component> right = components(b.native());
  for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
    if (left[i].kind != right[i].kind) {
      return left[i].kind < right[i].kind ? -1 : 1;
    }
    int c = left[i].name.compare(right[i].name);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

bool starts_with_components(const std::filesystem::path& path,
                            const std::filesystem::path& prefix) {
  auto it = path.begin();
  for (const std::filesystem::path& component : prefix) {
    if (it == path.end() || *it != component) return false;
    ++it;
  }
  return true;
}

}  // namespace railvane
