// Python import resolution: the candidate files of an import, the first of
// them that lies under the root.

#include "analyzers/python/resolver.h"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "analyzers/python/index.h"
#include "core/fs_path.h"
#include "core/shared_memo.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

struct Candidate {
  fs::path path;
  bool submodule = false;
};

// The parent directory; none for an empty path and for a bare root ("/"),
// which have no parent.
std::optional<fs::path> parent_of(const fs::path& path) {
  if (path.empty() || !path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

// The files an import may denote, in the order they are tried. `src_dir`
// tells whether root/src is a directory, `package_root` whether the root
// holds __init__.py (both asked only for absolute imports).
template <class SrcDir, class PackageRoot>
std::vector<Candidate> candidates_of(const fs::path& root, const fs::path& file,
                                     std::string_view module,
                                     std::optional<std::string_view> name,
                                     const SrcDir& src_dir,
                                     const PackageRoot& package_root) {
  size_t dots = 0;
  while (dots < module.size() && module[dots] == '.') ++dots;
  const std::string_view dotted = module.substr(dots);

  // (base, dotted name under it)
  std::vector<std::pair<fs::path, std::string_view>> bases;
  if (dots > 0) {
    std::optional<fs::path> base = parent_of(file);
    for (size_t i = 1; base && i < dots; ++i) base = parent_of(*base);
    if (!base) return {};
    bases.emplace_back(std::move(*base), dotted);
  } else {
    bases.emplace_back(root, dotted);
    if (src_dir()) bases.emplace_back(root / "src", dotted);
    // Run on a package folder, `from shop.api import x` names the root
    // itself: the rest of the name is resolved from the root.
    const std::string_view head = dotted.substr(0, dotted.find('.'));
    if (!head.empty() && head == root.filename().native() && package_root()) {
      bases.emplace_back(root, head.size() < dotted.size()
                                   ? dotted.substr(head.size() + 1)
                                   : std::string_view{});
    }
  }

  std::vector<Candidate> out;
  for (const auto& [base, name_under] : bases) {
    fs::path p = base;
    for (size_t start = 0; start <= name_under.size();) {
      size_t end = name_under.find('.', start);
      if (end == std::string_view::npos) end = name_under.size();
      if (end > start) p /= name_under.substr(start, end - start);
      start = end + 1;
    }
    if (name) {
      out.push_back({p / (std::string(*name) + ".py"), true});
      out.push_back({p / *name / "__init__.py", true});
    }
    // Without a dotted name `p` is the package directory itself: its module
    // is its __init__.py, never a sibling file named like it.
    if (!name_under.empty()) {
      fs::path file_candidate = p;
      file_candidate.replace_extension(".py");
      out.push_back({std::move(file_candidate), false});
    }
    out.push_back({p / "__init__.py", false});
  }
  return out;
}

// Whether `text` joins onto a path as fs::path's "/" would join it: by
// plain concatenation after one separator. Names with separators or NULs,
// and empty ones, go through fs::path instead.
bool plain_name(std::string_view text) {
  return !text.empty() && text.find('/') == std::string_view::npos &&
         text.find('\0') == std::string_view::npos;
}

// Whether fs::path splits `text` at its last "/" into parent and filename:
// no doubled or trailing separator.
bool plain_path(std::string_view text) {
  return !text.empty() && text.find("//") == std::string_view::npos &&
         (text.size() == 1 || text.back() != '/');
}

std::string joined(std::string_view base, std::string_view name) {
  std::string out;
  out.reserve(base.size() + name.size() + 1);
  out.append(base);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

struct TextCandidate {
  std::string path;
  bool submodule = false;
};

// candidates_of as plain text, for imports whose every name joins by
// concatenation (nearly all); none when one does not.
template <class SrcDir, class PackageRoot>
std::optional<std::vector<TextCandidate>> text_candidates_of(
    const fs::path& root, const fs::path& file, std::string_view module,
    std::optional<std::string_view> name, const SrcDir& src_dir,
    const PackageRoot& package_root) {
  if (name && !plain_name(*name)) return std::nullopt;
  if (!plain_path(root.native())) return std::nullopt;
  size_t dots = 0;
  while (dots < module.size() && module[dots] == '.') ++dots;
  const std::string_view dotted = module.substr(dots);
  if (dotted.find('/') != std::string_view::npos ||
      dotted.find('\0') != std::string_view::npos)
    return std::nullopt;

  std::vector<std::pair<std::string, std::string_view>> bases;
  if (dots > 0) {
    std::optional<fs::path> base = parent_of(file);
    for (size_t i = 1; base && i < dots; ++i) base = parent_of(*base);
    if (!base) return std::vector<TextCandidate>{};
    if (!plain_path(base->native())) return std::nullopt;
    bases.emplace_back(base->native(), dotted);
  } else {
    bases.emplace_back(root.native(), dotted);
    if (src_dir()) bases.emplace_back(joined(root.native(), "src"), dotted);
    const std::string_view head = dotted.substr(0, dotted.find('.'));
    if (!head.empty() && head == root.filename().native() && package_root()) {
      bases.emplace_back(root.native(), head.size() < dotted.size()
                                            ? dotted.substr(head.size() + 1)
                                            : std::string_view{});
    }
  }

  std::vector<TextCandidate> out;
  for (const auto& [base, name_under] : bases) {
    std::string p = base;
    bool named = false;
    for (size_t start = 0; start <= name_under.size();) {
      size_t end = name_under.find('.', start);
      if (end == std::string_view::npos) end = name_under.size();
      if (end > start) {
        p = joined(p, name_under.substr(start, end - start));
        named = true;
      }
      start = end + 1;
    }
    // Only dots: the extension would replace the base's own.
    if (!name_under.empty() && !named) return std::nullopt;
    if (name) {
      out.push_back({joined(p, std::string(*name) + ".py"), true});
      out.push_back({joined(joined(p, *name), "__init__.py"), true});
    }
    // The last name has no "." of its own: its extension is added.
    if (!name_under.empty()) out.push_back({p + ".py", false});
    out.push_back({joined(p, "__init__.py"), false});
  }
  return out;
}

// The canonical form of `path` when it exists and lies under `root`.
std::optional<fs::path> canonical_under(const fs::path& path,
                                        const fs::path& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec || !path_is_within(canonical, root)) return std::nullopt;
  return canonical;
}

// The first candidate that `canonical` finds, with the canonical form it
// gives (a std::optional<fs::path> or a SharedPath).
template <class Canonical>
auto first_under(std::vector<Candidate> candidates, const Canonical& canonical)
    -> std::optional<std::pair<
        std::decay_t<decltype(canonical(candidates.front().path))>, bool>> {
  for (Candidate& c : candidates) {
    if (auto path = canonical(c.path))
      return std::make_pair(std::move(path), c.submodule);
  }
  return std::nullopt;
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::optional<fs::path> first_candidate_under_root(
    const std::vector<fs::path>& candidates, const fs::path& root) {
  std::vector<Candidate> list;
  list.reserve(candidates.size());
  for (const fs::path& c : candidates) list.push_back({c, false});
  auto found = first_under(std::move(list), [&](const fs::path& p) {
    return canonical_under(p, root);
  });
  if (!found) return std::nullopt;
  return std::move(found->first);
}

std::optional<fs::path> resolve_python_module(
    const fs::path& root, const fs::path& file, std::string_view module,
    std::optional<std::string_view> name) {
  auto found = first_under(
      candidates_of(
          root, file, module, name, [&] { return is_dir(root / "src"); },
          [&] { return is_file(root / "__init__.py"); }),
      [&](const fs::path& p) { return canonical_under(p, root); });
  if (!found) return std::nullopt;
  return std::move(found->first);
}

// One directory that imports probe into, read once: most probes name
// files that do not exist, and its entries answer those without a system
// call each.
struct ProbedDirectory {
  enum class Reading { Missing, Listed, Unread };
  Reading reading = Reading::Unread;  // Unread: each name is asked for
  fs::path canonical;                 // when listed
  std::shared_ptr<const DirectoryListing> entries;  // when listed
};

ProbedDirectory read_probed_directory(const fs::path& path) {
  ProbedDirectory out;
  int error = 0;
  std::shared_ptr<const DirectoryListing> listing =
      list_directory(path, &error);
  if (!listing) {
    // Nothing below a missing directory, or below a file, exists.
    if (error == ENOENT || error == ENOTDIR)
      out.reading = ProbedDirectory::Reading::Missing;
    return out;
  }
  std::error_code ec;
  out.canonical = fs::canonical(path, ec);
  if (!ec) {
    out.reading = ProbedDirectory::Reading::Listed;
    out.entries = std::move(listing);
  }
  return out;
}

struct PyModuleResolver::State {
  fs::path root;
  bool src_dir = false;
  bool package_root = false;  // the root holds __init__.py
  const DirectoryListings* listings = nullptr;
  // Probed path -> its canonical form under the root, or none; shared by
  // the records of every import that resolves to it.
  SharedMemo<SharedPath> probes;
  // Import (with the importing directory for a relative one) -> answer.
  SharedMemo<std::optional<PyResolution>> imports;
  // By path as probed.
  SharedMemo<ProbedDirectory> directories;

  const ProbedDirectory& directory(const fs::path& path) {
    return directory(path.native());
  }

  // Found by its text: no path is made unless it is read.
  const ProbedDirectory& directory(const std::string& native) {
    if (const ProbedDirectory* known = directories.find(native)) return *known;
    return read_directory(fs::path(native));
  }

  const ProbedDirectory& read_directory(const fs::path& path) {
    // Read outside the lock; a race only reads the same directory twice.
    ProbedDirectory read;
    if (!listed_by_walk(path, read)) {
      if (!listed_missing(path))
        read = read_probed_directory(path);
      else
        read.reading = ProbedDirectory::Reading::Missing;
    }
    return directories.add(path.native(), std::move(read));
  }

  // The walk's listing of `path`, as read_probed_directory reads it. The
  // walk lists real directories by their real paths and follows no link,
  // so a path it listed is its own canonical form.
  bool listed_by_walk(const fs::path& path, ProbedDirectory& out) const {
    if (listings == nullptr) return false;
    out.entries = listings->find(path.native());
    if (!out.entries) return false;
    out.reading = ProbedDirectory::Reading::Listed;
    out.canonical = path;
    return true;
  }

  // Whether the listing of the parent of `path` (under the root) shows
  // that `path` is no directory: absent, or a plain file.
  bool listed_missing(const fs::path& path) {
    const fs::path filename = path.filename();
    const std::string& name = filename.native();
    if (name.empty() || name == "." || name == ".." ||
        !path.has_parent_path() || !path_is_within(path.parent_path(), root))
      return false;
    const ProbedDirectory& parent = directory(path.parent_path());
    using Reading = ProbedDirectory::Reading;
    if (parent.reading == Reading::Missing) return true;
    if (parent.reading != Reading::Listed) return false;
    const DirectoryEntry* entry = find_directory_entry(*parent.entries, name);
    return entry == nullptr || entry->type == DT_REG;
  }

  // canonical_under(path, root), from the listing of its directory where
  // that tells: a name that is not there does not exist, and a plain file
  // or directory's real path is its directory's and its name.
  std::optional<fs::path> canonical_probe(const fs::path& path) {
    const fs::path filename = path.filename();
    const std::string& name = filename.native();
    if (name.empty() || name == "." || name == ".." || !path.has_parent_path())
      return canonical_under(path, root);
    return listed_probe(directory(path.parent_path()), name, path);
  }

  // canonical_probe of a path whose text plain_path accepts.
  std::optional<fs::path> canonical_probe(const std::string& text) {
    const size_t slash = text.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view{}
                                   : std::string_view(text).substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
      return canonical_probe(fs::path(text));
    return listed_probe(
        directory(slash == 0 ? std::string("/") : text.substr(0, slash)), name,
        text);
  }

  // What the listing of `dir` tells of its entry `name`, the last part of
  // `path`; canonical_under where it cannot tell.
  template <class Path>
  std::optional<fs::path> listed_probe(const ProbedDirectory& dir,
                                       std::string_view name,
                                       const Path& path) {
    using Reading = ProbedDirectory::Reading;
    if (dir.reading == Reading::Missing) return std::nullopt;
    if (dir.reading == Reading::Listed) {
      const DirectoryEntry* entry = find_directory_entry(*dir.entries, name);
      if (entry == nullptr) return std::nullopt;
      if (entry->type == DT_REG || entry->type == DT_DIR) {
        fs::path real = dir.canonical / name;
        if (!path_is_within(real, root)) return std::nullopt;
        return real;
      }
    }
    return canonical_under(fs::path(path), root);
  }

  // The remembered canonical_probe of `path`, a path or the text of one
  // that plain_path accepts; entries are never removed, so the answer stays
  // valid outside the lock.
  template <class Path>
  const SharedPath& remembered_probe(const Path& path) {
    const std::string& key = text_of(path);
    if (const SharedPath* known = probes.find(key)) return *known;
    // Looked up outside the lock; a race only repeats the same answer.
    return probes.add(key, canonical_probe(path));
  }

  static const std::string& text_of(const fs::path& path) {
    return path.native();
  }
  static const std::string& text_of(const std::string& text) { return text; }
};

PyModuleResolver::PyModuleResolver(fs::path root,
                                   const DirectoryListings* listings)
    : state_(std::make_unique<State>()) {
  state_->listings = listings;
  state_->src_dir = is_dir(root / "src");
  state_->package_root = is_file(root / "__init__.py");
  state_->root = std::move(root);
}

PyModuleResolver::~PyModuleResolver() = default;

std::optional<PyResolution> PyModuleResolver::resolve(
    const fs::path& file, std::string_view module,
    std::optional<std::string_view> name) const {
  State& s = *state_;
  // An absolute import means the same in every file, a relative one the
  // same in every file of a directory. Paths hold no NUL; the module text
  // may, so its length goes first.
  std::string key;
  if (!module.empty() && module.front() == '.') key = file.parent_path();
  key.push_back('\0');
  key.append(std::to_string(module.size()));
  key.push_back(':');
  key.append(module);
  if (name) {
    key.push_back('\1');
    key.append(*name);
  }
  if (const auto* known = s.imports.find(key)) return *known;
  std::optional<PyResolution> found;
  if (auto texts = text_candidates_of(
          s.root, file, module, name, [&s] { return s.src_dir; },
          [&s] { return s.package_root; })) {
    for (const TextCandidate& c : *texts) {
      if (const SharedPath& path = s.remembered_probe(c.path)) {
        found = PyResolution{path, c.submodule};
        break;
      }
    }
    s.imports.add(std::move(key), found);
    return found;
  }
  auto canonical = [&s](const fs::path& p) { return s.remembered_probe(p); };
  if (auto first = first_under(
          candidates_of(
              s.root, file, module, name, [&s] { return s.src_dir; },
              [&s] { return s.package_root; }),
          canonical)) {
    found = PyResolution{std::move(first->first), first->second};
  }
  s.imports.add(std::move(key), found);
  return found;
}

}  // namespace railvane
