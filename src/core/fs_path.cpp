#include "core/fs_path.h"

#include <algorithm>
#include <string_view>

#include "core/text.h"

namespace railvane {

namespace {

// Kinds in their sort order.
enum class Kind { Root, Current, Parent, Name };

struct Component {
  Kind kind;
  std::string_view name;  // the text, for names
  size_t begin = 0;       // where the component starts in the path's text
  size_t end = 0;         // and where it ends

  bool operator==(const Component& other) const {
    return kind == other.kind && name == other.name;
  }
};

// The one component rule of every helper here, one component at a time.
class Components {
 public:
  explicit Components(std::string_view text) : text_(text) {}

  // The next component, or nothing at the end.
  std::optional<Component> next() {
    if (!started_) {
      started_ = true;
      if (text_.starts_with('/')) return Component{Kind::Root, {}, 0, 1};
      if (text_ == "." || text_.starts_with("./")) {
        pos_ = 1;
        return Component{Kind::Current, {}, 0, 1};
      }
    }
    while (pos_ < text_.size()) {
      size_t end = text_.find('/', pos_);
      if (end == std::string_view::npos) end = text_.size();
      const size_t begin = pos_;
      const std::string_view piece = text_.substr(begin, end - begin);
      pos_ = end + 1;
      if (piece == "..") return Component{Kind::Parent, {}, begin, end};
      if (!piece.empty() && piece != ".") {
        return Component{Kind::Name, piece, begin, end};
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool started_ = false;
};

// Whether the components of `root` are the leading components of `path`;
// `path` then stands behind them.
bool consume_prefix(Components& path, Components& root) {
  while (std::optional<Component> r = root.next()) {
    std::optional<Component> p = path.next();
    if (!p || !(*p == *r)) return false;
  }
  return true;
}

}  // namespace

bool path_is_within(const std::filesystem::path& path,
                    const std::filesystem::path& root) {
  return path_text_is_within(path.native(), root.native());
}

bool path_text_is_within(std::string_view path_text,
                         std::string_view root_text) {
  if (path_text.empty() || root_text.empty()) return false;
  if (path_text.find('\0') != std::string_view::npos ||
      root_text.find('\0') != std::string_view::npos) {
    return false;
  }
  // Allocation-free: the resolver asks this for every candidate file.
  Components path_cursor(path_text);
  Components root_cursor(root_text);
  if (!consume_prefix(path_cursor, root_cursor)) return false;
  size_t depth = 0;
  while (std::optional<Component> p = path_cursor.next()) {
    if (p->kind != Kind::Parent) {
      ++depth;
    } else if (depth-- == 0) {
      return false;
    }
  }
  return true;
}

int compare_path_components(const std::filesystem::path& a,
                            const std::filesystem::path& b) {
  Components left(a.native());
  Components right(b.native());
  for (;;) {
    const std::optional<Component> l = left.next();
    const std::optional<Component> r = right.next();
    if (!l || !r) return l ? 1 : r ? -1 : 0;
    if (l->kind != r->kind) return l->kind < r->kind ? -1 : 1;
    const int c = l->name.compare(r->name);
    if (c != 0) return c < 0 ? -1 : 1;
  }
}

std::string display_path_text(const std::filesystem::path& path) {
  return to_valid_utf8(path.native());
}

std::string file_display_path(std::string text) {
  // A backslash is part of a name here, not a separator: "back\\slash.js"
  // and "back/slash.js" are two files and keep two locations.
  if (!is_valid_utf8(text)) text = to_valid_utf8(text);
  return text;
}

std::optional<std::string> root_relative_display_path(
    const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::string_view path_text = path.native();
  Components path_cursor(path_text);
  Components root_cursor(root.native());
  if (!consume_prefix(path_cursor, root_cursor)) return std::nullopt;
  const std::optional<Component> first = path_cursor.next();
  if (!first) return std::string();
  size_t end = first->end;
  while (std::optional<Component> c = path_cursor.next()) end = c->end;
  return file_display_path(
      std::string(path_text.substr(first->begin, end - first->begin)));
}

}  // namespace railvane
