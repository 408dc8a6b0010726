#include "analyzers/express/paren_index.h"

#include <algorithm>
#include <map>
#include <memory>

#include "analyzers/express/call_arguments.h"

namespace railvane::express {
namespace {

bool is_quote(char c) {
  return c == '"' || c == '\'' || c == '`';
}

// Walks that share one quote state. `depth` counts "(" minus ")" outside
// quotes since the group began; a walk that began at depth d (before its
// own "(") ends at the first ")" met at depth d + 1, so walks wait under
// that key.
struct Group {
  char quote = 0;  // 0: outside quotes
  bool escape = false;
  long depth = 0;
  std::map<long, std::vector<size_t>> waiting;  // key -> index into pairs
  size_t size = 0;

  bool same_state(const Group& o) const {
    return quote == o.quote && escape == o.escape;
  }
};

// Moves the walks of `from` into `into`, keeping each walk's distance to
// its closing depth.
void merge_into(Group& into, Group& from) {
  const long shift = into.depth - from.depth;
  for (auto& [key, walks] : from.waiting) {
    std::vector<size_t>& slot = into.waiting[key + shift];
    slot.insert(slot.end(), walks.begin(), walks.end());
  }
  into.size += from.size;
}

}  // namespace

ParenIndex::ParenIndex(std::string_view source) : source_(source) {
  std::vector<std::unique_ptr<Group>> groups;
  groups.push_back(std::make_unique<Group>());
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '(') {
      pairs_.emplace_back(i, std::string_view::npos);
      const bool unquoted =
          std::any_of(groups.begin(), groups.end(),
                      [](const auto& g) { return g->quote == 0; });
      if (!unquoted) groups.push_back(std::make_unique<Group>());
    }
    bool changed = false;
    for (auto& g : groups) {
      if (g->quote != 0) {
        if (g->escape) {
          g->escape = false;
        } else if (c == '\\') {
          g->escape = true;
        } else if (c == g->quote) {
          g->quote = 0;
        } else {
          continue;
        }
        changed = true;
        continue;
      }
      if (is_quote(c)) {
        g->quote = c;
        changed = true;
      } else if (c == '(') {
        g->waiting[g->depth + 1].push_back(pairs_.size() - 1);
        ++g->size;
        ++g->depth;
      } else if (c == ')') {
        auto it = g->waiting.find(g->depth);
        if (it != g->waiting.end()) {
          for (size_t walk : it->second) pairs_[walk].second = i;
          g->size -= it->second.size();
          g->waiting.erase(it);
        }
        --g->depth;
      }
    }
    // Groups in the same state walk alike from here on: keep one, moving
    // the smaller set of waiting walks into the larger.
    for (size_t a = 0; changed && a < groups.size(); ++a) {
      for (size_t b = a + 1; b < groups.size();) {
        if (!groups[a]->same_state(*groups[b])) {
          ++b;
          continue;
        }
        if (groups[a]->size < groups[b]->size) std::swap(groups[a], groups[b]);
        merge_into(*groups[a], *groups[b]);
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(b));
      }
    }
  }
}

std::optional<size_t> ParenIndex::closing(size_t open) const {
  auto it = std::lower_bound(
      pairs_.begin(), pairs_.end(), open,
      [](const std::pair<size_t, size_t>& p, size_t v) { return p.first < v; });
  if (it == pairs_.end() || it->first != open) {
    return find_closing_paren(source_, open);  // not a "("
  }
  if (it->second == std::string_view::npos) return std::nullopt;
  return it->second;
}

}  // namespace railvane::express
