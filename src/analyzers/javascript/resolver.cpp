#include "analyzers/javascript/resolver.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analyzers/walk/walk.h"
#include "core/files.h"
#include "core/fs_path.h"
#include "core/json_value.h"
#include "core/shared_memo.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kExtensions = {
    ".ts", ".tsx", ".js", ".jsx", ".mjs", ".cjs", ".json"};
constexpr uint64_t kConfigLimit = uint64_t{1} << 20;  // manifests, tsconfig
constexpr int kMaxExtendsDepth = 8;

enum class Kind { Missing, File, Directory };

// compilerOptions of one tsconfig/jsconfig, after following "extends".
struct PathConfig {
  std::optional<fs::path> base_url;  // absolute, lexically normal
  fs::path paths_dir;                // directory of the file that set "paths"
  bool has_paths = false;
  std::vector<std::pair<std::string, std::vector<std::string>>> paths;

  const fs::path& paths_base() const {
    return base_url ? *base_url : paths_dir;
  }
};

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

// A path's text split at its last separator.
struct Split {
  std::string_view dir;
  std::string_view name;
};
Split split_last(std::string_view p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return {{}, p};
  return {p.substr(0, slash == 0 ? 1 : slash), p.substr(slash + 1)};
}

// The text of `text`'s lexically_normal(), read without building a path,
// for the form import paths take: absolute, single separators, a name last,
// and no ".." above "/". Nothing for any other form.
std::optional<std::string> normal_absolute_text(std::string_view text) {
  if (text.size() < 2 || text[0] != '/' || text.back() == '/')
    return std::nullopt;
  std::string out;
  out.reserve(text.size());
  size_t start = 1;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    const bool dots = name == "." || name == "..";
    if (name.empty() || (dots && end == text.size())) return std::nullopt;
    if (name == "..") {
      if (out.empty()) return std::nullopt;
      out.resize(out.rfind('/'));
    } else if (!dots) {
      out += '/';
      out += name;
    }
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

fs::path lexically_normal_path(const fs::path& p) {
  if (auto text = normal_absolute_text(p.native())) return fs::path(*text);
  return p.lexically_normal();
}

// Whether `text` is already in the form normal_absolute_text() reads with
// no "." or ".." in it: then its parent is the text before its last
// separator, and that is normal too.
bool is_plain_absolute(std::string_view text) {
  if (text.size() < 2 || text[0] != '/' || text.back() == '/' ||
      text.find('\0') != std::string_view::npos) {
    return false;
  }
  size_t start = 1;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// path_is_within(text, root) when both texts are plain: then only a text
// that is the root's or continues it after a separator lies within.
bool plain_within(std::string_view text, std::string_view root_text) {
  return text.starts_with(root_text) &&
         (text.size() == root_text.size() || text[root_text.size()] == '/');
}

std::string_view without_trailing_separators(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

Kind kind_from_status(const fs::path& p) {
  std::error_code ec;
  const auto status = fs::status(p, ec);
  if (ec) return Kind::Missing;
  if (fs::is_regular_file(status)) return Kind::File;
  if (fs::is_directory(status)) return Kind::Directory;
  return Kind::Missing;
}

// One directory under the root, read once: its real path and its entries
// with their types as the directory read gives them.
struct Directory {
  // None when missing, not a directory, or really outside the root: then
  // nothing in it exists for the resolver, and nothing in it is probed.
  std::optional<fs::path> canonical;
  // Sorted by name; null: could not be read, each name is asked for.
  std::shared_ptr<const DirectoryListing> entries;

  bool listed() const { return entries != nullptr; }
  // The entry `name` of a listed directory, or null.
  const DirectoryEntry* find(std::string_view name) const {
    return find_directory_entry(*entries, name);
  }
};

}  // namespace

struct ModuleResolver::State {
  fs::path root;
  // What the walk listed; a directory found there is not read again.
  const DirectoryListings* listings = nullptr;

  // Directories by the text the resolver reached them by.
  mutable SharedMemo<Directory> directories;

  // Names whose directory entry does not tell (links, unknown types).
  mutable SharedMemo<Kind> kinds;

  // resolve_local_specifier's answers by root, directory and specifier, and
  // one shared path per file they name.
  mutable SharedMemo<SharedPath> local;
  mutable SharedMemo<SharedPath> files;
  // Answers for "@/" specifiers by root, configuration and specifier: a
  // mapped name means the same in every directory under one configuration.
  // Each holds its configuration, so no other takes its address.
  struct MappedAnswer {
    SharedPath path;
    std::shared_ptr<const PathConfig> config;
  };
  mutable SharedMemo<MappedAnswer> mapped;

  // Directory -> nearest configuration at or above it (null: none).
  mutable SharedMemo<std::shared_ptr<const PathConfig>> nearest;

  // Real path of `text` (a directory), derived from its parent's where the
  // parent's entry says it is a plain directory.
  std::optional<fs::path> real_directory(std::string_view text) const {
    if (text == root.native()) return root;
    const Split parts = split_last(text);
    std::error_code ec;
    if (!parts.dir.empty() && parts.name != "." && parts.name != ".." &&
        path_text_is_within(parts.dir, root.native())) {
      const Directory& parent = directory(parts.dir);
      if (!parent.canonical) return std::nullopt;
      if (parent.listed()) {
        const DirectoryEntry* entry = parent.find(parts.name);
        if (entry == nullptr) return std::nullopt;
        if (entry->type == DT_DIR) return *parent.canonical / parts.name;
        if (entry->type != DT_LNK && entry->type != DT_UNKNOWN) {
          return std::nullopt;
        }
      }
      fs::path real = fs::canonical(*parent.canonical / parts.name, ec);
      if (ec || !fs::is_directory(real, ec)) return std::nullopt;
      return real;
    }
    fs::path real = fs::canonical(fs::path(text), ec);
    if (ec || !fs::is_directory(real, ec)) return std::nullopt;
    return real;
  }

  const Directory& directory(std::string_view raw) const {
    const std::string_view text = without_trailing_separators(raw);
    if (const Directory* known = directories.find(text)) return *known;
    Directory d;
    d.canonical = real_directory(text);
    if (d.canonical && !path_is_within(*d.canonical, root)) d.canonical.reset();
    if (d.canonical) {
      // The walk lists real directories by their real paths, as here.
      if (listings != nullptr)
        d.entries = listings->find(d.canonical->native());
      if (!d.entries) d.entries = list_directory(*d.canonical);
    }
    return directories.add(std::string(text), std::move(d));
  }

  // What `text` (a path at or under the root) is, following links.
  Kind kind_of_text(std::string_view text) const {
    if (without_trailing_separators(text) == root.native())
      return Kind::Directory;
    const Split parts = split_last(text);
    if (parts.name.empty()) {
      return directory(text).canonical ? Kind::Directory : Kind::Missing;
    }
    if (parts.dir.empty() || parts.name == "." || parts.name == "..") {
      return kind_from_status(fs::path(text));
    }
    const Directory& dir = directory(parts.dir);
    if (!dir.canonical) return Kind::Missing;
    if (dir.listed()) {
      const DirectoryEntry* entry = dir.find(parts.name);
      if (entry == nullptr) return Kind::Missing;
      if (entry->type == DT_REG) return Kind::File;
      if (entry->type == DT_DIR) return Kind::Directory;
      if (entry->type != DT_LNK && entry->type != DT_UNKNOWN)
        return Kind::Missing;
    }
    if (const Kind* known = kinds.find(text)) return *known;
    // A link counts for what it leads to, if that lies inside the root.
    std::error_code ec;
    const fs::path real = fs::canonical(*dir.canonical / parts.name, ec);
    const Kind kind = ec || !path_is_within(real, root)
                          ? Kind::Missing
                          : kind_from_status(real);
    return kinds.add(std::string(text), kind);
  }
  Kind kind_of(const fs::path& p) const { return kind_of_text(p.native()); }

  bool is_file(const fs::path& p) const {
    return path_is_within(p, root) && kind_of(p) == Kind::File;
  }

  // The real path of a file the resolver found.
  std::optional<fs::path> real_file(const fs::path& p) const {
    const Split parts = split_last(p.native());
    if (!parts.dir.empty() && !parts.name.empty() &&
        path_text_is_within(parts.dir, root.native())) {
      const Directory& dir = directory(parts.dir);
      if (dir.canonical && dir.listed()) {
        const DirectoryEntry* entry = dir.find(parts.name);
        if (entry != nullptr && entry->type == DT_REG)
          return *dir.canonical / parts.name;
      }
    }
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (ec) return std::nullopt;
    return real;
  }

  // Reads a small JSON file that must really lie inside the root.
  std::optional<JsonValue> read_json(const fs::path& p) const {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (ec || !path_is_within(real, root)) return std::nullopt;
    auto text = read_text_within(real, kConfigLimit);
    if (!text) return std::nullopt;
    JsonOptions options;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    options.max_depth = 64;
    options.max_nodes = 100000;
    auto value = parse_json(*text, options);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
  }

  std::optional<fs::path> load_file(const fs::path& p) const {
    if (!path_is_within(p, root)) return std::nullopt;
    if (kind_of(p) == Kind::File) return p;
    // Every suffixed name lies inside the root or none does.
    const std::string suffixed = p.native() + std::string(kExtensions[0]);
    if (path_text_is_within(suffixed, root.native())) {
      std::string candidate;
      for (auto ext : kExtensions) {
        candidate.assign(p.native()).append(ext);
        if (kind_of_text(std::string_view(candidate)) == Kind::File)
          return fs::path(candidate);
      }
    }
    // TypeScript sources imported under the name of their compiled output.
    const std::string ext = p.extension().string();
    std::vector<std::string_view> substitutes;
    if (ext == ".js")
      substitutes = {".ts", ".tsx"};
    else if (ext == ".jsx")
      substitutes = {".tsx", ".ts"};
    else if (ext == ".mjs")
      substitutes = {".mts"};
    else if (ext == ".cjs")
      substitutes = {".cts"};
    for (auto sub : substitutes) {
      fs::path candidate = p;
      candidate.replace_extension(std::string(sub));
      if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
  }

  std::optional<fs::path> load_index(const fs::path& dir) const {
    if (!path_is_within(dir, root)) return std::nullopt;
    std::string candidate;
    for (auto ext : kExtensions) {
      candidate.assign(dir.native());
      if (candidate.empty() || candidate.back() != '/') candidate += '/';
      candidate.append("index").append(ext);
      if (kind_of_text(std::string_view(candidate)) == Kind::File)
        return fs::path(candidate);
    }
    return std::nullopt;
  }

  std::optional<fs::path> load_directory(const fs::path& dir) const {
    if (!path_is_within(dir, root) || kind_of(dir) != Kind::Directory) {
      return std::nullopt;
    }
    fs::path manifest = dir / "package.json";
    if (is_file(manifest)) {
      if (auto json = read_json(manifest)) {
        const JsonValue* main = json->find("main");
        if (main && main->is_string() && !main->as_string().empty()) {
          fs::path target = (dir / main->as_string()).lexically_normal();
          if (path_is_within(target, root)) {
            if (auto file = load_file(target)) return file;
            if (kind_of(target) == Kind::Directory) {
              if (auto index = load_index(target)) return index;
            }
          }
        }
      }
    }
    return load_index(dir);
  }

  std::optional<fs::path> load(const fs::path& raw) const {
    fs::path p = lexically_normal_path(raw);
    if (!path_is_within(p, root)) return std::nullopt;
    if (auto file = load_file(p)) return file;
    return load_directory(p);
  }

  // Reads one configuration file and what it extends.
  PathConfig read_config(const fs::path& file, int depth) const {
    PathConfig config;
    auto json = read_json(file);
    if (!json) return config;
    const fs::path dir = file.parent_path();
    if (depth < kMaxExtendsDepth) {
      std::vector<std::string> bases;
      if (const JsonValue* ext = json->find("extends")) {
        if (ext->is_string()) bases.push_back(ext->as_string());
        if (ext->is_array()) {
          for (const auto& item : ext->as_array()) {
            if (item.is_string()) bases.push_back(item.as_string());
          }
        }
      }
      for (const auto& base : bases) {
        // Shared configurations from packages are not followed.
        if (!base.starts_with(".") && !base.starts_with("/")) continue;
        fs::path target = (dir / base).lexically_normal();
        if (!is_file(target)) target = with_suffix(target, ".json");
        if (!is_file(target)) continue;
        PathConfig inherited = read_config(target, depth + 1);
        if (inherited.base_url) config.base_url = inherited.base_url;
        if (inherited.has_paths) {
          config.has_paths = true;
          config.paths = std::move(inherited.paths);
          config.paths_dir = std::move(inherited.paths_dir);
        }
      }
    }
    const JsonValue* options = json->find("compilerOptions");
    if (!options || !options->is_object()) return config;
    if (const JsonValue* base = options->find("baseUrl");
        base && base->is_string()) {
      config.base_url = (dir / base->as_string()).lexically_normal();
    }
    if (const JsonValue* paths = options->find("paths");
        paths && paths->is_object()) {
      config.has_paths = true;
      config.paths.clear();
      config.paths_dir = dir;
      for (const auto& member : paths->as_object()) {
        if (!member.value.is_array()) continue;
        std::vector<std::string> targets;
        for (const auto& target : member.value.as_array()) {
          if (target.is_string()) targets.push_back(target.as_string());
        }
        config.paths.emplace_back(member.key, std::move(targets));
      }
    }
    return config;
  }

  std::shared_ptr<const PathConfig> nearest_config(const fs::path& dir) const {
    // Directories from `dir` up to the root whose answer is not cached yet.
    std::vector<fs::path> pending;
    std::shared_ptr<const PathConfig> found;
    fs::path current = dir;
    while (path_is_within(current, root)) {
      if (const auto* cached = nearest.find(current.native())) {
        found = *cached;
        break;
      }
      pending.push_back(current);
      fs::path file;
      if (is_file(current / "tsconfig.json"))
        file = current / "tsconfig.json";
      else if (is_file(current / "jsconfig.json"))
        file = current / "jsconfig.json";
      if (!file.empty()) {
        found = std::make_shared<const PathConfig>(read_config(file, 0));
        break;
      }
      if (current == root || !current.has_parent_path() ||
          current.parent_path() == current) {
        break;
      }
      current = current.parent_path();
    }
    for (const auto& p : pending) nearest.add(p.native(), found);
    return found;
  }

  // nearest_config(file.parent_path()): a directory asked before is
  // answered by its text, without building its path. The cache holds the
  // texts parent_path() gives, which is a file's text before its last
  // separator unless separators double (then the text is not found).
  std::shared_ptr<const PathConfig> nearest_config_of_file(
      const fs::path& file) const {
    if (const auto* cached = nearest.find(split_last(file.native()).dir))
      return *cached;
    return nearest_config(file.parent_path());
  }

  std::optional<fs::path> load_mapped(const fs::path& dir,
                                      std::string_view specifier) const {
    auto config = nearest_config(dir);
    if (!config) return std::nullopt;
    if (config->has_paths) {
      // An exact pattern wins; otherwise the longest prefix before "*".
      const std::pair<std::string, std::vector<std::string>>* best = nullptr;
      std::string captured;
      size_t best_prefix = 0;
      for (const auto& entry : config->paths) {
        const std::string& pattern = entry.first;
        size_t star = pattern.find('*');
        if (star == std::string::npos) {
          if (pattern == specifier) {
            best = &entry;
            captured.clear();
            break;
          }
          continue;
        }
        std::string_view prefix = std::string_view(pattern).substr(0, star);
        std::string_view suffix = std::string_view(pattern).substr(star + 1);
        if (specifier.size() >= prefix.size() + suffix.size() &&
            specifier.starts_with(prefix) && specifier.ends_with(suffix) &&
            (best == nullptr || prefix.size() > best_prefix)) {
          best = &entry;
          best_prefix = prefix.size();
          captured = std::string(specifier.substr(
              prefix.size(), specifier.size() - prefix.size() - suffix.size()));
        }
      }
      if (best) {
        for (const auto& target : best->second) {
          std::string substituted = target;
          if (size_t star = substituted.find('*'); star != std::string::npos) {
            substituted.replace(star, 1, captured);
          }
          if (auto file = load(config->paths_base() / substituted)) return file;
        }
      }
    }
    if (config->base_url)
      return load(*config->base_url / std::string(specifier));
    return std::nullopt;
  }
};

ModuleResolver::ModuleResolver(fs::path root, const DirectoryListings* listings)
    : state_(std::make_unique<State>()) {
  state_->root = std::move(root);
  state_->listings = listings;
}

ModuleResolver::~ModuleResolver() = default;

const fs::path& ModuleResolver::root() const {
  return state_->root;
}

std::optional<fs::path> ModuleResolver::real_path(const fs::path& file) const {
  return state_->real_file(file);
}

std::optional<fs::path> ModuleResolver::resolve(
    const fs::path& file, std::string_view specifier) const {
  if (specifier.empty()) return std::nullopt;
  if (specifier[0] == '.' && is_plain_absolute(file.native())) {
    // The directory's text and the specifier joined, as `/` joins them.
    const std::string_view dir = split_last(file.native()).dir;
    if (dir.size() > 1) {
      std::string joined;
      joined.reserve(dir.size() + 1 + specifier.size());
      joined.append(dir).append("/").append(specifier);
      return state_->load(fs::path(std::move(joined)));
    }
  }
  const fs::path dir = file.parent_path();
  if (specifier[0] == '.') return state_->load(dir / std::string(specifier));
  if (specifier[0] == '/')
    return state_->load(fs::path(std::string(specifier)));
  return state_->load_mapped(dir, specifier);
}

namespace {

std::optional<fs::path> resolve_local_uncached(const fs::path& root,
                                               const fs::path& file,
                                               std::string_view specifier,
                                               const ModuleResolver& resolver) {
  fs::path checked;
  size_t depth = 0;
  if (specifier.starts_with("@/")) {
    checked = fs::path(std::string(specifier.substr(2)));
  } else if (specifier.starts_with("/")) {
    const fs::path absolute{std::string(specifier)};
    if (!path_is_within(absolute, root)) return std::nullopt;
    checked = absolute.lexically_relative(root);
    // lexically_relative leaves ".." for non-normal forms; the walk below
    // rejects anything that climbs.
  } else if (specifier.starts_with(".")) {
    checked = fs::path(std::string(specifier));
    // A plain file under a plain root: its directory's depth below the root
    // is the count of names after the root's text.
    const std::string_view root_text = root.native();
    const std::string_view dir_text = split_last(file.native()).dir;
    if (is_plain_absolute(file.native()) && is_plain_absolute(root_text) &&
        plain_within(dir_text, root_text)) {
      const std::string_view below = dir_text.substr(root_text.size());
      depth = static_cast<size_t>(std::count(below.begin(), below.end(), '/'));
    } else {
      fs::path dir = file.parent_path().lexically_normal();
      if (!path_is_within(dir, root)) return std::nullopt;
      for (const auto& part : dir.lexically_relative(root)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        ++depth;
      }
    }
  } else {
    return std::nullopt;
  }
  for (const auto& part : checked) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (part.has_root_name() || part.has_root_directory()) {
      return std::nullopt;
    } else {
      ++depth;
    }
  }
  auto resolved = resolver.resolve(file, specifier);
  if (!resolved) return std::nullopt;
  auto canonical = resolver.real_path(*resolved);
  if (!canonical || !path_is_within(*canonical, root)) return std::nullopt;
  return canonical;
}

}  // namespace

SharedPath resolve_local_specifier(const fs::path& root, const fs::path& file,
                                   std::string_view specifier,
                                   const ModuleResolver& resolver) {
  if (!specifier.starts_with("@/") && !specifier.starts_with("/") &&
      !specifier.starts_with(".")) {
    return std::nullopt;  // a package name
  }
  // The answer depends on the importing file's directory only (the text
  // before its last separator); files of one directory import the same
  // modules over and over. The key is built in a buffer each thread keeps:
  // most imports are answered from the memo, and it is copied only for a
  // new answer.
  thread_local std::string key;
  key.assign(root.native());
  key += '\0';
  key += split_last(file.native()).dir;
  key += '\0';
  key += specifier;
  ModuleResolver::State& state = *resolver.state_;
  if (const SharedPath* known = state.local.find(key)) return *known;
  std::string local_key = key;
  // A "@/" name is read through the nearest configuration alone, so the
  // directories under one configuration share its answer.
  std::shared_ptr<const PathConfig> config;
  std::string mapped_key;
  if (specifier.starts_with("@/")) {
    config = state.nearest_config_of_file(file);
    const auto address = reinterpret_cast<uintptr_t>(config.get());
    mapped_key = root.native();
    mapped_key += '\0';
    mapped_key.append(reinterpret_cast<const char*>(&address), sizeof address);
    mapped_key += specifier;
    if (const auto* known = state.mapped.find(mapped_key))
      return state.local.add(std::move(local_key), known->path);
  }
  // Looked up outside the locks; a race only repeats the same answer.
  std::optional<fs::path> found =
      resolve_local_uncached(root, file, specifier, resolver);
  SharedPath resolved;
  if (found) {
    if (const SharedPath* known = state.files.find(found->native())) {
      resolved = *known;
    } else {
      std::string text = found->native();
      resolved =
          state.files.add(std::move(text), SharedPath(std::move(*found)));
    }
  }
  if (!mapped_key.empty()) {
    state.mapped.add(std::move(mapped_key), {resolved, std::move(config)});
  }
  return state.local.add(std::move(local_key), std::move(resolved));
}

}  // namespace railvane
