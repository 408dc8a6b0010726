#include "analyzers/javascript/resolver.h"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/fs_path.h"
#include "core/json_value.h"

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

}  // namespace

struct ModuleResolver::State {
  fs::path root;

  mutable std::mutex kind_mutex;
  mutable std::unordered_map<std::string, Kind> kinds;

  mutable std::mutex config_mutex;
  // Directory -> nearest configuration at or above it (null: none).
  mutable std::unordered_map<std::string, std::shared_ptr<const PathConfig>>
      nearest;

  Kind kind_of(const fs::path& p) const {
    {
      std::lock_guard lock(kind_mutex);
      auto it = kinds.find(p.native());
      if (it != kinds.end()) return it->second;
    }
    std::error_code ec;
    auto status = fs::status(p, ec);
    Kind kind = Kind::Missing;
    if (!ec) {
      if (fs::is_regular_file(status))
        kind = Kind::File;
      else if (fs::is_directory(status))
        kind = Kind::Directory;
    }
    std::lock_guard lock(kind_mutex);
    kinds.emplace(p.native(), kind);
    return kind;
  }

  bool is_file(const fs::path& p) const {
    return path_is_within(p, root) && kind_of(p) == Kind::File;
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
    if (is_file(p)) return p;
    for (auto ext : kExtensions) {
      fs::path candidate = with_suffix(p, ext);
      if (is_file(candidate)) return candidate;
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
    for (auto ext : kExtensions) {
      fs::path candidate = dir / ("index" + std::string(ext));
      if (is_file(candidate)) return candidate;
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
    fs::path p = raw.lexically_normal();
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
    bool known = false;
    while (path_is_within(current, root)) {
      {
        std::lock_guard lock(config_mutex);
        auto it = nearest.find(current.native());
        if (it != nearest.end()) {
          found = it->second;
          known = true;
          break;
        }
      }
      pending.push_back(current);
      fs::path file;
      if (is_file(current / "tsconfig.json"))
        file = current / "tsconfig.json";
      else if (is_file(current / "jsconfig.json"))
        file = current / "jsconfig.json";
      if (!file.empty()) {
        found = std::make_shared<const PathConfig>(read_config(file, 0));
        known = true;
        break;
      }
      if (current == root || !current.has_parent_path() ||
          current.parent_path() == current) {
        break;
      }
      current = current.parent_path();
    }
    (void)known;
    std::lock_guard lock(config_mutex);
    for (const auto& p : pending) nearest.emplace(p.native(), found);
    return found;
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

ModuleResolver::ModuleResolver(fs::path root)
    : state_(std::make_unique<State>()) {
  state_->root = std::move(root);
}

ModuleResolver::~ModuleResolver() = default;

const fs::path& ModuleResolver::root() const {
  return state_->root;
}

std::optional<fs::path> ModuleResolver::resolve(
    const fs::path& file, std::string_view specifier) const {
  if (specifier.empty()) return std::nullopt;
  const fs::path dir = file.parent_path();
  if (specifier[0] == '.') return state_->load(dir / std::string(specifier));
  if (specifier[0] == '/')
    return state_->load(fs::path(std::string(specifier)));
  return state_->load_mapped(dir, specifier);
}

std::optional<fs::path> resolve_local_specifier(
    const fs::path& root, const fs::path& file, std::string_view specifier,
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
    fs::path dir = file.parent_path().lexically_normal();
    if (!path_is_within(dir, root)) return std::nullopt;
    for (const auto& part : dir.lexically_relative(root)) {
      if (part.empty() || part == ".") continue;
      if (part == "..") return std::nullopt;
      ++depth;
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
  std::error_code ec;
  fs::path canonical = fs::canonical(*resolved, ec);
  if (ec || !path_is_within(canonical, root)) return std::nullopt;
  return canonical;
}

}  // namespace railvane
