#include "analyzers/walk/glob_regex_set.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>

namespace railvane {
namespace {

RE2::Options regex_options(int64_t max_mem) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(true);
  options.set_dot_nl(true);
  options.set_log_errors(false);
  options.set_max_mem(max_mem);
  return options;
}

}  // namespace

struct RegexSet::Combined {
  explicit Combined(int64_t max_mem)
      : set(regex_options(max_mem), RE2::ANCHOR_BOTH) {}
  RE2::Set set;
  std::vector<size_t> members;  // set position -> pattern position
};

RegexSet::RegexSet(std::vector<std::string> patterns, int64_t max_mem,
                   int64_t single_max_mem)
    : patterns_(std::move(patterns)), single_max_mem_(single_max_mem) {
  if (patterns_.empty()) return;
  // Oversized texts are refused before RE2 parses them: its parser walks
  // them with budgets of its own that it reports on standard error.
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].size() > kMaxPatternBytes)
      refused_.push_back(i);
    else
      kept_.push_back(i);
  }
  // The same holds for a combined matcher: a long list is cut into
  // matchers of a bounded size.
  std::vector<size_t> loose;
  size_t at = 0;
  while (at < kept_.size()) {
    auto combined = std::make_unique<Combined>(max_mem);
    size_t bytes = 0;
    bool added = true;
    for (; at < kept_.size(); ++at) {
      const std::string& pattern = patterns_[kept_[at]];
      if (!combined->members.empty() &&
          bytes + pattern.size() > kMaxCombinedBytes) {
        break;
      }
      bytes += pattern.size();
      combined->members.push_back(kept_[at]);
      if (added && combined->set.Add(pattern, nullptr) < 0) added = false;
    }
    if (added && combined->set.Compile()) {
      sets_.push_back(std::move(combined));
    } else {
      loose.insert(loose.end(), combined->members.begin(),
                   combined->members.end());
    }
  }
  if (loose.empty()) return;
  // Without a combined matcher each of these patterns is compiled now, so
  // that the ones over the budget of one pattern are known at once.
  for (size_t i : loose) {
    if (singles()[i]->ok())
      loose_.push_back(i);
    else
      refused_.push_back(i);
  }
  std::sort(refused_.begin(), refused_.end());
  std::erase_if(kept_, [&](size_t i) {
    return std::binary_search(refused_.begin(), refused_.end(), i);
  });
}

RegexSet::~RegexSet() = default;

const std::vector<std::unique_ptr<RE2>>& RegexSet::singles() const {
  std::call_once(singles_once_, [this] {
    singles_.resize(patterns_.size());
    for (size_t i : kept_) {
      singles_[i] =
          std::make_unique<RE2>(patterns_[i], regex_options(single_max_mem_));
    }
  });
  return singles_;
}

bool RegexSet::match_one(std::string_view text, size_t i) const {
  const auto& one = singles();
  return one[i]->ok() && RE2::FullMatch(text, *one[i]);
}

bool RegexSet::match_combined(const Combined& combined, std::string_view text,
                              std::vector<size_t>* out) const {
  RE2::Set::ErrorInfo info;
  std::vector<int> hits;
  const bool hit =
      combined.set.Match(text, out != nullptr ? &hits : nullptr, &info);
  if (!hit && info.kind != RE2::Set::kNoError) {
    // Its DFA ran out of memory on this text: one by one.
    bool any = false;
    for (size_t i : combined.members) {
      if (!match_one(text, i)) continue;
      any = true;
      if (out == nullptr) break;
      out->push_back(i);
    }
    return any;
  }
  if (out != nullptr) {
    for (int h : hits) out->push_back(combined.members[static_cast<size_t>(h)]);
  }
  return hit;
}

std::vector<size_t> RegexSet::matches(std::string_view text) const {
  std::vector<size_t> out;
  for (const auto& combined : sets_) match_combined(*combined, text, &out);
  for (size_t i : loose_) {
    if (match_one(text, i)) out.push_back(i);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool RegexSet::any(std::string_view text) const {
  for (const auto& combined : sets_) {
    if (match_combined(*combined, text, nullptr)) return true;
  }
  for (size_t i : loose_) {
    if (match_one(text, i)) return true;
  }
  return false;
}

}  // namespace railvane
