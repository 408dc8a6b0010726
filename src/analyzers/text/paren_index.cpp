#include "analyzers/text/paren_index.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "analyzers/text/bracket_scan.h"

namespace railvane {
namespace {

// Where a walk stands with respect to quotes.
struct QuoteState {
  char quote = 0;  // 0: outside quotes
  bool escape = false;

  bool outside() const { return quote == 0; }
  bool operator==(const QuoteState&) const = default;

  // Reads `c`: true when it is read outside quotes and is no quote. Sets
  // `changed` when the state moves.
  bool read(char c, bool& changed) {
    if (quote != 0) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == quote) {
        quote = 0;
      } else {
        return false;
      }
      changed = true;
      return false;
    }
    if (is_js_quote(c)) {
      quote = c;
      changed = true;
      return false;
    }
    return true;
  }
};

// Walks that share one quote state. `depth` counts openings minus closings
// outside quotes since the group began; a walk waits under the depth it
// began at.
struct Group {
  QuoteState state;
  long depth = 0;
  std::map<long, std::vector<size_t>> waiting;  // depth -> walk ids
  size_t size = 0;
};

// Moves the walks of `from` into `into`, keeping each walk's distance to
// the depth it waits for.
void merge_into(Group& into, Group& from) {
  const long shift = into.depth - from.depth;
  for (auto& [key, walks] : from.waiting) {
    std::vector<size_t>& slot = into.waiting[key + shift];
    slot.insert(slot.end(), walks.begin(), walks.end());
  }
  into.size += from.size;
}

class Walks {
 public:
  // Starts walk `id` at the byte about to be read, outside quotes.
  void begin(size_t id) {
    // With no walk left, the groups' states no longer matter.
    if (pending_ == 0) groups_.clear();
    auto unquoted =
        std::find_if(groups_.begin(), groups_.end(),
                     [](const auto& g) { return g->state.outside(); });
    if (unquoted == groups_.end()) {
      groups_.push_back(std::make_unique<Group>());
      unquoted = groups_.end() - 1;
    }
    Group& g = **unquoted;
    g.waiting[g.depth].push_back(id);
    ++g.size;
    ++pending_;
  }

  size_t pending() const { return pending_; }

  // Whether some group is inside quotes after a backslash: the next byte
  // is read as no other.
  bool escaping() const {
    return std::any_of(groups_.begin(), groups_.end(),
                       [](const auto& g) { return g->state.escape; });
  }

  // Reads byte `c`, which moves the depth outside quotes by `delta`. The
  // walks waiting at the depth reached end there when `ends()` holds; each
  // is handed to `done`.
  template <class Ends, class Done>
  void read(char c, int delta, const Ends& ends, const Done& done) {
    bool changed = false;
    for (auto& group : groups_) {
      Group& g = *group;
      if (!g.state.read(c, changed)) continue;
      g.depth += delta;
      auto it = g.waiting.find(g.depth);
      if (it == g.waiting.end() || !ends()) continue;
      for (size_t walk : it->second) done(walk);
      g.size -= it->second.size();
      pending_ -= it->second.size();
      g.waiting.erase(it);
    }
    // Groups in the same state walk alike from here on: keep one, moving
    // the smaller set of waiting walks into the larger.
    for (size_t a = 0; changed && a < groups_.size(); ++a) {
      for (size_t b = a + 1; b < groups_.size();) {
        if (groups_[a]->state != groups_[b]->state) {
          ++b;
          continue;
        }
        if (groups_[a]->size < groups_[b]->size) {
          std::swap(groups_[a], groups_[b]);
        }
        merge_into(*groups_[a], *groups_[b]);
        groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(b));
      }
    }
  }

 private:
  std::vector<std::unique_ptr<Group>> groups_;
  size_t pending_ = 0;
};

// The state of the walk that starts at the beginning of the text. A walk
// that starts where this one is outside quotes reads every byte from there
// as it does, so most walks need no group of their own: only those starting
// in quoted text (by this walk) go to the groups above.
struct FirstWalk : QuoteState {
  // Reads `c`; true when it is read outside quotes and is no quote.
  bool read(char c) {
    bool changed = false;
    return QuoteState::read(c, changed);
  }
};

// The bytes that matter outside quotes: quotes and the brackets counted.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet byte_set(std::string_view members) {
  ByteSet set{};
  for (char c : members) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr ByteSet kParensAndQuotes = byte_set("()\"'`");
constexpr ByteSet kParensQuotesAndEscapes = byte_set("()\"'`\\");
constexpr ByteSet kBracketsAndQuotes = byte_set("()[]{}\"'`");

// The first byte in [i, limit) that changes the first walk's state or its
// depth (outside quotes a member of `outside`, in quotes the closing quote
// or a backslash), or a "(" in quoted text when `quoted_starts`; `limit`
// when there is none. Bytes skipped change nothing for walks that follow
// the first walk.
size_t next_busy_byte(std::string_view text, size_t i, size_t limit,
                      const FirstWalk& first, const ByteSet& outside,
                      bool quoted_starts) {
  if (first.escape) return i;
  if (first.outside()) {
    while (i < limit && !outside[static_cast<unsigned char>(text[i])]) ++i;
    return i;
  }
  for (; i < limit; ++i) {
    const char c = text[i];
    if (c == first.quote || c == '\\' || (quoted_starts && c == '(')) {
      return i;
    }
  }
  return limit;
}

// The answer of `ends` for the byte being read, asked at most once.
template <class Ends>
class EndsOnce {
 public:
  explicit EndsOnce(const Ends& ends) : ends_(ends) {}
  bool operator()() const {
    if (!asked_) {
      answer_ = ends_();
      asked_ = true;
    }
    return answer_;
  }

 private:
  const Ends& ends_;
  mutable bool asked_ = false;
  mutable bool answer_ = false;
};

}  // namespace

ParenIndex::ParenIndex(std::string_view text) : text_(text) {
  if (text.size() >= kUnclosed) return;
  FirstWalk first;
  std::vector<size_t> open;  // "(" of the first walk's own depth, unclosed
  Walks quoted;              // walks from "(" in quoted text
  for (size_t i = 0; i < text.size(); ++i) {
    if (quoted.pending() == 0) {
      // Every "(" is a start, in quoted text too.
      i = next_busy_byte(text, i, text.size(), first, kParensAndQuotes, true);
      if (i == text.size()) break;
    } else if (!first.escape && !quoted.escaping()) {
      // With no walk just past a backslash, only a parenthesis, a quote or
      // a backslash moves any of them: the bytes between are read alike by
      // all. A "(" in quoted text whose own walk never closes would
      // otherwise have every later byte read once per group.
      while (i < text.size() &&
             !kParensQuotesAndEscapes[static_cast<unsigned char>(text[i])])
        ++i;
      if (i == text.size()) break;
    }
    const char c = text[i];
    if (c == '(') {
      pairs_.emplace_back(static_cast<Offset>(i), kUnclosed);
      if (first.outside()) {
        open.push_back(pairs_.size() - 1);
      } else {
        quoted.begin(pairs_.size() - 1);
      }
    }
    if (first.read(c) && c == ')' && !open.empty()) {
      pairs_[open.back()].second = static_cast<Offset>(i);
      open.pop_back();
    }
    if (quoted.pending() != 0) {
      quoted.read(
          c,
          c == '('   ? 1
          : c == ')' ? -1
                     : 0,
          [&] { return c == ')'; },
          [&](size_t walk) { pairs_[walk].second = static_cast<Offset>(i); });
    }
  }
}

std::optional<size_t> ParenIndex::closing(size_t open) const {
  auto it = std::lower_bound(
      pairs_.begin(), pairs_.end(), open,
      [](const std::pair<Offset, Offset>& p, size_t v) { return p.first < v; });
  if (it == pairs_.end() || it->first != open) {
    return find_closing_paren(text_, open);  // not a "(", or not indexed
  }
  if (it->second == kUnclosed) return std::nullopt;
  return it->second;
}

std::vector<size_t> top_level_ends(std::string_view text,
                                   const std::vector<size_t>& starts,
                                   const std::function<bool(size_t)>& ends) {
  std::vector<size_t> out(starts.size(), text.size());
  FirstWalk first;
  long depth = 0;
  // The first walk's followers by the depth they wait at, and the entry
  // of the depth reached (kept while the depth stays).
  std::map<long, std::vector<size_t>> waiting;
  auto here = waiting.end();
  size_t following = 0;
  Walks quoted;  // walks that start in quoted text
  size_t next = 0;
  for (size_t i = starts.empty() ? text.size() : starts.front();
       i < text.size(); ++i) {
    for (; next < starts.size() && starts[next] <= i; ++next) {
      if (first.outside()) {
        here = waiting.try_emplace(depth).first;
        here->second.push_back(next);
        ++following;
      } else {
        quoted.begin(next);
      }
    }
    if (next == starts.size() && following == 0 && quoted.pending() == 0) {
      break;
    }
    if (here == waiting.end() && quoted.pending() == 0) {
      // No walk can end before the depth changes or the next one starts.
      const size_t limit = next < starts.size()
                               ? std::min(starts[next], text.size())
                               : text.size();
      i = next_busy_byte(text, i, limit, first, kBracketsAndQuotes, false);
      if (i == limit) {
        --i;  // the loop's step reaches the limit
        continue;
      }
    }
    const char c = text[i];
    int delta = 0;
    if (c == '(' || c == '[' || c == '{') {
      delta = 1;
    } else if (c == ')' || c == ']' || c == '}') {
      delta = -1;
    }
    auto ask = [&] { return delta == 0 && ends(i); };
    EndsOnce<decltype(ask)> ends_here(ask);
    if (first.read(c)) {
      if (delta != 0) {
        depth += delta;
        here = waiting.empty() ? waiting.end() : waiting.find(depth);
      } else if (here != waiting.end() && ends_here()) {
        for (size_t walk : here->second) out[walk] = i;
        following -= here->second.size();
        waiting.erase(here);
        here = waiting.end();
      }
    }
    if (quoted.pending() != 0) {
      quoted.read(c, delta, ends_here, [&](size_t walk) { out[walk] = i; });
    }
  }
  return out;
}

}  // namespace railvane
