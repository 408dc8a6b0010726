#include "analyzers/dependency_inference/local_deps.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/parallel.h"
#include "core/text.h"

namespace railvane {

namespace {

struct Category {
  std::string_view label;
  DependencyKind kind;
  std::vector<std::string_view> words;
};

// Tested in this order: a middleware word beats a service word.
const std::array<Category, 4>& categories() {
  static const std::array<Category, 4> table = {{
      {"middleware",
       DependencyKind::Middleware,
       {"middleware", "middlewares", "guard", "guards"}},
      {"repository",
       DependencyKind::Datastore,
       {"repository", "repositories", "repo", "repos", "dao", "persistence",
        "database", "databases"}},
      {"integration client",
       DependencyKind::External,
       {"client", "clients", "gateway", "gateways", "integration",
        "integrations", "provider", "providers"}},
      {"service",
       DependencyKind::Service,
       {"service", "services", "usecase", "usecases", "interactor",
        "interactors"}},
  }};
  return table;
}

constexpr std::array<std::string_view, 4> kGenericWords = {"index", "mod",
                                                           "main", "default"};
constexpr std::array<std::string_view, 3> kPathStopWords = {"src", "app",
                                                            "lib"};
constexpr std::array<std::string_view, 13> kDataAccessVerbs = {
    "get",   "find",  "list",   "load",   "read",   "save",  "send",
    "fetch", "write", "create", "delete", "remove", "update"};

template <class List>
bool holds(const List& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Components between "/" separators; empty and "." pieces are not
// components.
std::vector<std::string> path_pieces(std::string_view path) {
  std::string normalized(path);
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= normalized.size()) {
    size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    std::string piece = normalized.substr(start, end - start);
    if (!piece.empty() && piece != ".") pieces.push_back(std::move(piece));
    start = end + 1;
  }
  return pieces;
}

std::string_view file_stem(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

// Words that say what a file holds rather than which module it is: a stem
// made of these (with category and generic words) is named with its
// directory, so appsflyer/schema.ts and hubspot/schema.ts stay apart.
constexpr std::array<std::string_view, 10> kRoleWords = {
    "api",    "config",  "constants", "helper", "helpers",
    "schema", "schemas", "types",     "util",   "utils"};

// Category words that name a thing on their own: database.ts is "Database"
// wherever it lies.
constexpr std::array<std::string_view, 2> kThingWords = {"database",
                                                         "databases"};

// Every category word holds one of these: a path that holds none, in any
// case, has no category word, and most paths are passed over here without
// being split into words.
constexpr std::array<std::string_view, 13> kCategoryRoots = {
    "middleware", "guard",   "repo",      "dao",         "persistence",
    "database",   "client",  "gateway",   "integration", "provider",
    "service",    "usecase", "interactor"};

bool may_hold_category_word(std::string_view path) {
  std::string lower(path);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::any_of(kCategoryRoots.begin(), kCategoryRoots.end(),
                     [&](std::string_view root) {
                       return lower.find(root) != std::string::npos;
                     });
}

bool is_category_word(std::string_view word) {
  return std::any_of(
      categories().begin(), categories().end(),
      [&](const Category& category) { return holds(category.words, word); });
}

// The stem's words; a package's __init__ module has none of its own.
std::vector<std::string> stem_words(std::string_view stem) {
  if (stem == "__init__") return {};
  return identifier_words(stem);
}

// The stem's words that name the module: not the category's, not generic,
// and not only words of a file's role or of any category (a service.py
// under integrations/ is a client named for its directory).
std::vector<std::string> own_stem_words(const std::vector<std::string>& words,
                                        const Category& category) {
  std::vector<std::string> kept;
  bool only_roles = true;
  for (const std::string& word : words) {
    if (holds(category.words, word) || holds(kGenericWords, word)) continue;
    only_roles =
        only_roles && (holds(kRoleWords, word) || is_category_word(word));
    kept.push_back(word);
  }
  if (only_roles) kept.clear();
  return kept;
}

// The words of the nearest directory above the file that has any left
// after dropping the stop and generic words and, with `drop_category`, the
// category's and the role words.
std::vector<std::string> directory_words(const std::vector<std::string>& pieces,
                                         const Category& category,
                                         bool drop_category) {
  for (size_t i = pieces.size() - 1; i-- > 0;) {
    std::vector<std::string> kept;
    for (std::string& word : identifier_words(pieces[i])) {
      if (holds(kPathStopWords, word) || holds(kGenericWords, word)) continue;
      if (drop_category &&
          (holds(category.words, word) || holds(kRoleWords, word))) {
        continue;
      }
      kept.push_back(std::move(word));
    }
    if (!kept.empty()) return kept;
  }
  return {};
}

// The module as a reader names it: the stem's own words; else the stem's
// other words (service.py, schema.ts) after the directory that tells which
// one it is, unless they name a thing of their own (database.ts); else, for
// a generic stem (index.ts), the directory itself.
std::optional<std::string> module_name_words(
    const std::vector<std::string>& pieces, std::string_view stem,
    const Category& category) {
  const std::vector<std::string> words = stem_words(stem);
  std::vector<std::string> own = own_stem_words(words, category);
  if (!own.empty()) return join_words(own);
  std::vector<std::string> rest;
  for (const std::string& word : words) {
    if (!holds(kGenericWords, word)) rest.push_back(word);
  }
  if (rest.empty()) {
    std::vector<std::string> directory =
        directory_words(pieces, category, false);
    if (directory.empty()) return std::nullopt;
    return join_words(directory);
  }
  const bool thing = std::all_of(
      rest.begin(), rest.end(),
      [](const std::string& word) { return holds(kThingWords, word); });
  std::vector<std::string> name;
  if (!thing) name = directory_words(pieces, category, true);
  name.insert(name.end(), rest.begin(), rest.end());
  return join_words(name);
}

}  // namespace

std::vector<std::string> identifier_words(std::string_view text) {
  std::string working;
  bool joining = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len = 1;
    char32_t c = decode_utf8(text, pos, len);
    pos += len;
    if (c >= 'A' && c <= 'Z') {
      if (joining) working += ' ';
      working += static_cast<char>(c - 'A' + 'a');
      joining = false;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      working += static_cast<char>(c);
      joining = true;
    } else {
      working += ' ';
      joining = false;
    }
  }
  std::vector<std::string> words;
  size_t start = 0;
  while (start < working.size()) {
    size_t end = working.find(' ', start);
    if (end == std::string::npos) end = working.size();
    if (end > start) words.push_back(working.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool is_data_access_verb(std::string_view word) {
  if (word.size() < 3 || word.size() > 6) return false;
  return holds(kDataAccessVerbs, word);
}

std::vector<std::string> title_case_words(std::string_view text) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  std::string current;
  auto flush = [&] {
    if (current.empty()) return;
    if (current[0] >= 'a' && current[0] <= 'z') current[0] -= 'a' - 'A';
    pieces.push_back(std::move(current));
    current.clear();
  };
  while (pos < text.size()) {
    size_t len = 1;
    char32_t c = decode_utf8(text, pos, len);
    if (is_white_space(c)) {
      flush();
    } else {
      current.append(text.substr(pos, len));
    }
    pos += len;
  }
  flush();
  return pieces;
}

std::optional<LocalDependency> classify_local_dependency(
    std::string_view display_path) {
  if (!may_hold_category_word(display_path)) return std::nullopt;
  std::vector<std::string> pieces = path_pieces(display_path);
  if (pieces.empty() || pieces.back() == "..") return std::nullopt;
  std::string_view stem = file_stem(pieces.back());

  std::vector<std::string> path_words;
  for (const std::string& piece : pieces) {
    for (std::string& word : identifier_words(piece)) {
      path_words.push_back(std::move(word));
    }
  }
  if (path_words.empty()) return std::nullopt;

  const Category* category = nullptr;
  for (const Category& candidate : categories()) {
    for (const std::string& word : path_words) {
      if (holds(candidate.words, word)) {
        category = &candidate;
        break;
      }
    }
    if (category) break;
  }
  if (!category) return std::nullopt;

  const std::string text =
      module_name_words(pieces, stem, *category).value_or("Local dependency");
  std::string name;
  for (const std::string& word : title_case_words(text)) {
    if (!name.empty()) name += ' ';
    name += word;
  }
  return LocalDependency{std::move(name), category->label, category->kind};
}

namespace {

// Directories told apart past this many are left merged.
constexpr size_t kMaxQualifyingDirectories = 8;

// The words of each directory above the file, nearest first, without the
// stop, generic, role and category words and those already in `name`;
// directories left without words are passed over.
std::vector<std::vector<std::string>> qualifying_directories(
    std::string_view path, std::string_view name) {
  const std::vector<std::string> pieces = path_pieces(path);
  std::vector<std::string> taken = identifier_words(name);
  std::vector<std::vector<std::string>> out;
  for (size_t i = pieces.size() - 1;
       i-- > 0 && out.size() < kMaxQualifyingDirectories;) {
    std::vector<std::string> kept;
    for (std::string& word : identifier_words(pieces[i])) {
      if (holds(kPathStopWords, word) || holds(kGenericWords, word) ||
          holds(kRoleWords, word) || is_category_word(word) ||
          holds(taken, word)) {
        continue;
      }
      kept.push_back(std::move(word));
    }
    if (kept.empty()) continue;
    taken.insert(taken.end(), kept.begin(), kept.end());
    out.push_back(std::move(kept));
  }
  return out;
}

// `name` after the words of the nearest `levels` directories, outermost
// first.
std::string qualified_name(
    const std::vector<std::vector<std::string>>& directories, size_t levels,
    std::string_view name) {
  std::vector<std::string> words;
  for (size_t i = std::min(levels, directories.size()); i-- > 0;) {
    words.insert(words.end(), directories[i].begin(), directories[i].end());
  }
  std::string out;
  for (const std::string& word : title_case_words(join_words(words))) {
    out += word;
    out += ' ';
  }
  return out + std::string(name);
}

}  // namespace

LocalDependencyNames::LocalDependencyNames(
    const std::vector<std::string_view>& paths) {
  // Modules by the line they would share, each group in path order.
  std::map<std::pair<DependencyKind, std::string>, std::vector<std::string>>
      groups;
  // Each path classified on its own, on every core: on thousands of modules
  // this is most of the work, and the routes wait for it.
  std::vector<std::optional<LocalDependency>> locals(paths.size());
  parallel_for(paths.size(), 0, [&](size_t i) {
    locals[i] = classify_local_dependency(paths[i]);
  });
  for (size_t i = 0; i < paths.size(); ++i) {
    std::optional<LocalDependency>& local = locals[i];
    if (local) groups[{local->kind, local->name}].emplace_back(paths[i]);
    by_path_.emplace(std::string(paths[i]), std::move(local));
  }
  for (auto& [line, members] : groups) {
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    if (members.size() < 2) continue;
    std::vector<std::vector<std::vector<std::string>>> directories;
    for (const std::string& path : members) {
      directories.push_back(qualifying_directories(path, line.second));
    }
    // Each module takes one more directory while its name is still shared
    // within the group: as few as tell it apart.
    std::vector<size_t> levels(members.size(), 1);
    std::vector<std::string> names(members.size());
    for (size_t round = 0; round <= kMaxQualifyingDirectories; ++round) {
      for (size_t i = 0; i < members.size(); ++i) {
        names[i] = qualified_name(directories[i], levels[i], line.second);
      }
      std::map<std::string_view, size_t> uses;
      for (const std::string& name : names) ++uses[name];
      bool grew = false;
      for (size_t i = 0; i < members.size(); ++i) {
        if (uses[names[i]] > 1 && levels[i] < directories[i].size()) {
          ++levels[i];
          grew = true;
        }
      }
      if (!grew) break;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      by_path_.find(members[i])->second->name = std::move(names[i]);
    }
  }
}

std::optional<LocalDependency> LocalDependencyNames::classify(
    std::string_view display_path) const {
  if (auto it = by_path_.find(display_path); it != by_path_.end()) {
    return it->second;
  }
  return classify_local_dependency(display_path);
}

}  // namespace railvane
