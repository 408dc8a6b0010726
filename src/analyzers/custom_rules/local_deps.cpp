/*
 * Sorts the path of a local module into one of four dependency categories and builds a readable
 * name for it. The path is cut into pieces and then into lower-case words, and the first category
 * in table order that owns one of those words wins. The name comes from the first source that
 * yields something: the file stem, the caller's hint, the path's words, and last a fixed text.
 * Apart from constant tables no state is kept between calls.
 */
#include "analyzers/custom_rules/local_deps.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/text.h"

namespace railvane {

namespace {

struct Category {
  std::string_view label;
  DependencyKind kind;
  // Compared byte for byte with the output of identifier_words, so entries must be lower case and
  // hold just ASCII letters and digits.
  std::vector<std::string_view> words;
};

// Tested in this order: a middleware word beats a service word.
const std::array<Category, 4>& categories() {
  // Built once, on the first call; classify_local_dependency keeps a pointer into the table, so it
  // has to outlive the call.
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
// Skipped just in the search over the whole path: a stem such as that of app.ts can still give the
// name "App".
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
  // The <= lets a path that ends in a separator run one more turn on an empty piece, which is then
  // dropped; an empty path gives no pieces.
  while (start <= normalized.size()) {
    size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    std::string piece = normalized.substr(start, end - start);
    if (!piece.empty() && piece != ".") pieces.push_back(std::move(piece));
    start = end + 1;
  }
  return pieces;
}

// Cuts at the last dot alone: "user.service.ts" gives "user.service", and ".env" stays whole
// because its dot comes first. The result is a view into the argument, which must outlive it.
std::string_view file_stem(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

// Words of `text` that are neither the category's words nor generic.
std::vector<std::string> filter_name_words(std::string_view text,
                                           const Category& category,
                                           bool drop_verbs) {
  std::vector<std::string> kept;
  for (std::string& word : identifier_words(text)) {
    if (holds(category.words, word) || holds(kGenericWords, word)) continue;
    // Verbs are dropped from hints but stay in stems: for a repository the hint
    // "getUserRepository" gives "user", while the stem "find-user" gives "find user".
    if (drop_verbs && is_data_access_verb(word)) continue;
    kept.push_back(std::move(word));
  }
  return kept;
}

std::optional<std::string> filter_stem_name_words(std::string_view stem,
                                                  const Category& category) {
  std::vector<std::string> words = filter_name_words(stem, category, false);
  if (words.empty()) return std::nullopt;
  return join_words(words);
}

std::optional<std::string> filter_hint_name_words(std::string_view hint,
                                                  const Category& category) {
  std::vector<std::string> words = filter_name_words(hint, category, true);
  if (words.empty()) return std::nullopt;
  return join_words(words);
}

bool accept_local_name_word(std::string_view word, const Category& category) {
  return !holds(category.words, word) && !holds(kGenericWords, word) &&
         !holds(kPathStopWords, word);
}

std::optional<std::string> last_path_name_word(
    const std::vector<std::string>& pieces, const Category& category) {
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
    for (std::string& word : identifier_words(*piece)) {
      if (accept_local_name_word(word, category)) return std::move(word);
    }
  }
  return std::nullopt;
}

}  // namespace

// Writes lower-case letters, digits and spaces to `working`, then splits at the spaces. A capital
// starts a new word just after a lower-case letter or digit, so "userRepo2Client" gives "user",
// "repo2", "client", while the run of capitals in "HTTPClient" leaves the single word
// "httpclient". Characters other than ASCII letters and digits act as separators.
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
  // The verbs in the table are 3 to 6 letters long, so other lengths skip the search; adding a
  // verb outside that range means widening these bounds.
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
    // A moved-from string has unspecified content, so it is emptied before the next word is
    // gathered.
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
    std::string_view display_path, std::optional<std::string_view> name_hint) {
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
  // Categories are the outer loop, so table order beats position in the path:
  // "services/auth/guard.ts" is middleware although "services" comes first.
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

  std::optional<std::string> text = filter_stem_name_words(stem, *category);
  // The hint counts just when the stem has no word left: "services/index.ts" with the hint
  // "getBillingService" becomes "Billing".
  if (!text && name_hint) text = filter_hint_name_words(*name_hint, *category);
  if (!text) text = last_path_name_word(pieces, *category);
  // Reached when every word was rejected, as for "src/services"; title casing below turns it into
  // "Local Dependency".
  if (!text) text = "Local dependency";

  std::string name;
  for (const std::string& word : title_case_words(*text)) {
    if (!name.empty()) name += ' ';
    name += word;
  }
  return LocalDependency{std::move(name), category->label, category->kind};
}

}  // namespace railvane
