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
};

RegexSet::RegexSet(std::vector<std::string> patterns, int64_t max_mem)
    : patterns_(std::move(patterns)) {
  if (patterns_.empty()) return;
  // Oversized texts are refused before RE2 parses them: its parser walks
  // them with budgets of its own that it reports on standard error.
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].size() > kMaxPatternBytes)
      refused_.push_back(i);
    else
      kept_.push_back(i);
  }
  auto combined = std::make_unique<Combined>(max_mem);
  bool added = true;
  for (size_t i : kept_) {
    if (combined->set.Add(patterns_[i], nullptr) < 0) {
      added = false;
      break;
    }
  }
  if (added && !kept_.empty() && combined->set.Compile()) {
    set_ = std::move(combined);
    return;
  }
  // Without the combined matcher each pattern is compiled now, so that the
  // ones over the budget of one pattern are known at once.
  std::vector<size_t> fit;
  for (size_t i : kept_) {
    if (singles()[i]->ok())
      fit.push_back(i);
    else
      refused_.push_back(i);
  }
  kept_ = std::move(fit);
  std::sort(refused_.begin(), refused_.end());
}

RegexSet::~RegexSet() = default;

const std::vector<std::unique_ptr<RE2>>& RegexSet::singles() const {
  std::call_once(singles_once_, [this] {
    singles_.resize(patterns_.size());
    for (size_t i : kept_) {
      singles_[i] =
          std::make_unique<RE2>(patterns_[i], regex_options(kSingleMaxMem));
    }
  });
  return singles_;
}

bool RegexSet::match_combined(std::string_view text, std::vector<size_t>* out,
                              bool& failed) const {
  failed = false;
  RE2::Set::ErrorInfo info;
  std::vector<int> hits;
  const bool hit =
      set_->set.Match(text, out != nullptr ? &hits : nullptr, &info);
  if (!hit && info.kind != RE2::Set::kNoError) {
    failed = true;
    return false;
  }
  if (out != nullptr) {
    for (int h : hits) out->push_back(kept_[static_cast<size_t>(h)]);
    std::sort(out->begin(), out->end());
  }
  return hit;
}

std::vector<size_t> RegexSet::matches(std::string_view text) const {
  std::vector<size_t> out;
  if (patterns_.empty()) return out;
  if (set_ != nullptr) {
    bool failed = false;
    match_combined(text, &out, failed);
    if (!failed) return out;
    out.clear();
  }
  const auto& one = singles();
  for (size_t i : kept_) {
    if (one[i]->ok() && RE2::FullMatch(text, *one[i])) out.push_back(i);
  }
  return out;
}

bool RegexSet::any(std::string_view text) const {
  if (patterns_.empty()) return false;
  if (set_ != nullptr) {
    bool failed = false;
    const bool hit = match_combined(text, nullptr, failed);
    if (!failed) return hit;
  }
  const auto& one = singles();
  for (size_t i : kept_) {
    if (one[i]->ok() && RE2::FullMatch(text, *one[i])) return true;
  }
  return false;
}

}  // namespace railvane
