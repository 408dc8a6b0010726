#include "analyzers/fastapi/dependencies.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "analyzers/fastapi/call_text.h"
#include "analyzers/interface/import_lookup.h"
#include "analyzers/python/def_block.h"
#include "analyzers/text/line_start_matches.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"
#include "core/text.h"

namespace railvane {

namespace {

// Security(...) is Depends(...) with scopes.
const FixedRegex kDependsRegex(
    "fastapi_depends_regex",
    R"(\b(?:Depends|Security)\s*\(\s*([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*))",
    PatternFamily::Python);

const FixedRegex kFunctionRegex(
    "fastapi_python_function_regex",
    R"((?m)^([ \t]*)(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()",
    PatternFamily::Python);

constexpr std::string_view kDefWords[] = {"async", "def"};

// `Name = Annotated[` (or `Name: TypeAlias = Annotated[`) at module level.
const FixedRegex kAliasRegex(
    "fastapi_dependency_alias_regex",
    R"((?m)^([A-Za-z_]\w*)[ \t]*(?::[^=\n]*)?=[ \t]*(?:typing\.)?Annotated[ \t]*\[)",
    PatternFamily::Python);

// A parameter's annotation that is a plain name: `: Name` before a comma,
// a closing parenthesis, a default or the line end.
const FixedRegex kAnnotationNameRegex(
    "fastapi_annotation_name_regex",
    R"(:[ \t]*([A-Za-z_]\w*)[ \t]*(?:[,)=#\r\n]|$))", PatternFamily::Python);

// An alias's text runs to the "]" that closes its "[", within this window;
// the bytes read for the aliases of one module are bounded, so thousands of
// brackets that never close stay linear.
constexpr size_t kAliasWindow = 64 * 1024;
constexpr size_t kAliasScanBudget = 8 * 1024 * 1024;
constexpr std::string_view kAnnotated = "Annotated";

// The windows of the Depends(...) and Security(...) calls the pattern may
// match, ascending: each from its word, over white space, "(", white space
// and a dotted name. Nothing when a byte outside ASCII lies where the
// pattern may read white space or a name: then only the pattern can tell.
// Searched whole, a def's text outside ASCII (in its docstring, say) took
// the pattern's Unicode form, whose compile (some 8 ms) the scan's other
// threads waited for; a window of ASCII text takes the ASCII form.
std::optional<std::vector<TextWindow>> depends_windows(std::string_view text) {
  std::vector<TextWindow> out;
  for (std::string_view word : {"Depends", "Security"}) {
    for (size_t hit = text.find(word); hit != std::string_view::npos;
         hit = text.find(word, hit + 1)) {
      size_t end = hit + word.size();
      auto skip_space = [&] {
        while (end < text.size() && may_be_pattern_space(text[end])) ++end;
        return end < text.size() && !outside_ascii(text[end]);
      };
      if (!skip_space()) {
        if (end < text.size()) return std::nullopt;
        continue;
      }
      if (text[end] != '(') continue;
      ++end;
      if (!skip_space()) {
        if (end < text.size()) return std::nullopt;
        continue;
      }
      const char first = text[end];
      if (!is_ascii_name_start(first)) continue;
      while (end < text.size() &&
             (is_ascii_word(text[end]) || text[end] == '.'))
        ++end;
      if (end < text.size() && outside_ascii(text[end])) return std::nullopt;
      out.push_back({hit, end});
    }
  }
  std::sort(
      out.begin(), out.end(),
      [](const TextWindow& a, const TextWindow& b) { return a.from < b.from; });
  return out;
}

// The windows of the annotations the name pattern may match, ascending:
// each from its ":", over spaces and tabs, a name and spaces and tabs, to
// the byte after them, which the pattern reads for its end. Only the
// name's word characters may lie outside ASCII (the rest of the pattern is
// ASCII), so a window holds all the pattern reads, and a def's text outside
// ASCII elsewhere (its docstring, say) leaves the pattern its ASCII form.
std::vector<TextWindow> annotation_windows(std::string_view text) {
  std::vector<TextWindow> out;
  auto skip_blanks = [&](size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
  };
  for (size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    const size_t name = skip_blanks(colon + 1);
    if (name >= text.size() || !is_ascii_name_start(text[name])) continue;
    const size_t end = skip_blanks(end_of_word_run(text, name));
    out.push_back({colon, std::min(text.size(), end + 1)});
  }
  return out;
}

std::string_view last_segment(std::string_view text) {
  const size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

}  // namespace

void merge_dependencies(DependencyMap& into, const DependencyMap& from) {
  for (const auto& [name, target] : from) into.emplace(name, target);
}

std::pair<std::string, std::optional<DependencyTarget>> resolve_depends_target(
    const PyModule& module, std::string_view target) {
  const size_t dot = target.find('.');
  const bool dotted = dot != std::string_view::npos;
  const std::string_view head = dotted ? target.substr(0, dot) : target;
  std::string name(last_segment(target));
  for (const ImportRecord& record : module.imports) {
    const ImportBinding* binding = find_import_binding(record, head);
    if (binding == nullptr || !record.resolved) continue;
    std::string function = dotted ? name : binding->imported;
    if (function == "*") continue;
    return {name, DependencyTarget{*record.resolved, std::move(function)}};
  }
  if (!dotted) return {name, DependencyTarget{module.path, name}};
  return {name, std::nullopt};
}

DependencyMap depends_targets(const PyModule& module, std::string_view text) {
  std::set<std::string_view> targets;
  // A Depends(...) in a comment or a string is no dependency; texts cut
  // from the module's source know where they stand in it.
  const auto address = [](const char* p) {
    return reinterpret_cast<std::uintptr_t>(p);
  };
  const uintptr_t begin = address(module.source.data());
  const uintptr_t at = address(text.data());
  const bool within = at >= begin && at + text.size() >= at &&
                      at + text.size() <= begin + module.source.size();
  const size_t base = within ? static_cast<size_t>(at - begin) : 0;
  // Most texts name neither word: they have no window, and the pattern
  // never runs.
  for (const RegexMatch& match :
       find_all_in_windows(kDependsRegex.get(), text, depends_windows(text))) {
    if (within && in_inert_span(module, base + match.start())) continue;
    targets.insert(match.group(text, 1));
  }
  DependencyMap out;
  // The target that sorts last decides a shared name.
  for (std::string_view target : targets) {
    auto [name, resolved] = resolve_depends_target(module, target);
    out.insert_or_assign(std::move(name), std::move(resolved));
  }
  return out;
}

DependencyAliases dependency_aliases(const PyModule& module) {
  DependencyAliases out;
  const std::string_view source = module.source;
  size_t budget = kAliasScanBudget;
  // A match starts at a line start and stays on its line, which holds
  // "Annotated": only those lines are tried, each on its own.
  size_t line_end = 0;
  for (size_t hit = source.find(kAnnotated); hit != std::string_view::npos;
       hit = source.find(kAnnotated, hit + 1)) {
    if (hit < line_end) continue;
    const size_t feed = source.rfind('\n', hit);
    const size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    line_end = std::min(source.find('\n', hit), source.size());
    const std::string_view line = source.substr(start, line_end - start);
    const auto match = kAliasRegex->match_prefix(line);
    if (!match) continue;
    // The alias runs to the "]" that closes the "[" the match ends with.
    const size_t open = start + match->end() - 1;
    size_t depth = 0;
    size_t close = std::string_view::npos;
    const size_t end =
        open + std::min({source.size() - open, kAliasWindow, budget});
    for (size_t i = open; i < end && close == std::string_view::npos; ++i) {
      if (source[i] == '[') {
        ++depth;
      } else if (source[i] == ']' && --depth == 0) {
        close = i;
      } else if (source[i] == '\n' && i + 1 < end &&
                 std::string_view(" \t\r\n#)]").find(source[i + 1]) ==
                     std::string_view::npos) {
        break;  // a new top-level statement: the bracket never closes
      }
    }
    budget -= (close == std::string_view::npos ? end : close + 1) - open;
    if (close == std::string_view::npos) continue;
    DependencyMap targets =
        depends_targets(module, source.substr(open, close - open));
    if (targets.empty()) continue;
    out.emplace(std::string(match->group(line, 1)), std::move(targets));
  }
  return out;
}

const DependencyAliases& DependencyAliasCache::of(const PyModule& module) {
  auto [entry, fresh] = modules_.try_emplace(&module);
  if (fresh) entry->second = dependency_aliases(module);
  return entry->second;
}

namespace {

// The alias `name` denotes in a module whose own aliases are `own`: its
// own, else the one the first import binding the name brings from the
// module it resolves to; `imported` gives that module's aliases, none
// where the index lacks it.
template <class Imported>
const DependencyMap* alias_named(const PyModule& module,
                                 const DependencyAliases* own,
                                 std::string_view name, Imported imported) {
  if (own != nullptr) {
    if (auto it = own->find(name); it != own->end()) return &it->second;
  }
  // The first import binding the name decides.
  const auto bound = first_import_binding(module.imports, name);
  if (!bound) return nullptr;
  const ImportRecord& record = *bound->record;
  const ImportBinding& binding = *bound->binding;
  if (!record.resolved || binding.imported == "*") return nullptr;
  const DependencyAliases* theirs = imported(*record.resolved);
  if (theirs == nullptr) return nullptr;
  auto it = theirs->find(binding.imported);
  return it == theirs->end() ? nullptr : &it->second;
}

}  // namespace

const DependencyMap* DependencyAliasCache::find(const PyModule& module,
                                                std::string_view name) {
  return alias_named(
      module, &of(module), name,
      [this](const std::filesystem::path& path) -> const DependencyAliases* {
        const PyModule* target = index_.find(path);
        return target == nullptr ? nullptr : &of(*target);
      });
}

void DependencyAliasTable::add(const std::filesystem::path& path,
                               const PyModule& module,
                               DependencyAliases aliases) {
  if (aliases.empty()) return;
  auto [entry, fresh] = modules_.insert_or_assign(path, std::move(aliases));
  by_module_.insert_or_assign(&module, &entry->second);
}

const DependencyAliases* DependencyAliasTable::of(
    const PyModule& module) const {
  auto it = by_module_.find(&module);
  return it == by_module_.end() ? nullptr : it->second;
}

const DependencyAliases* DependencyAliasTable::of(
    const std::filesystem::path& path) const {
  auto it = modules_.find(path);
  return it == modules_.end() ? nullptr : &it->second;
}

const DependencyMap* DependencyAliasTable::find(const PyModule& module,
                                                std::string_view name) const {
  if (modules_.empty()) return nullptr;
  return alias_named(
      module, of(module), name,
      [this](const std::filesystem::path& path) { return of(path); });
}

bool DependencyAliasTable::reaches_any(const PyModule& module) const {
  if (modules_.empty()) return false;
  if (of(module) != nullptr) return true;
  for (const ImportRecord& record : module.imports) {
    if (record.resolved && of(*record.resolved) != nullptr) return true;
  }
  return false;
}

namespace {

template <class Aliases>
DependencyMap aliased_targets(const PyModule& module, std::string_view text,
                              Aliases& aliases) {
  DependencyMap out;
  std::set<std::string_view> names;
  for (const RegexMatch& match : find_all_in_windows(
           kAnnotationNameRegex.get(), text, annotation_windows(text))) {
    names.insert(match.group(text, 1));
  }
  for (std::string_view name : names) {
    if (const DependencyMap* found = aliases.find(module, name)) {
      merge_dependencies(out, *found);
    }
  }
  return out;
}

}  // namespace

DependencyMap alias_depends_targets(const PyModule& module,
                                    std::string_view text,
                                    DependencyAliasCache& aliases) {
  return aliased_targets(module, text, aliases);
}

DependencyMap alias_depends_targets(const PyModule& module,
                                    std::string_view text,
                                    const DependencyAliasTable& aliases) {
  return aliased_targets(module, text, aliases);
}

FunctionDependencies function_dependencies(
    const PyModule& module, const DependencyAliasTable& aliases) {
  FunctionDependencies out;
  const std::string_view source = module.source;
  // Where no name can denote an alias, the annotations are not read.
  const bool aliased = aliases.reaches_any(module);
  // Skips the scan of every def for files that declare nothing.
  bool any = source.find("Depends") != std::string_view::npos ||
             source.find("Security") != std::string_view::npos;
  for (size_t i = 0; aliased && !any && i < module.imports.size(); ++i) {
    for (const std::string& name : module.imports[i].local_names) {
      if (aliases.find(module, name) != nullptr) any = true;
    }
  }
  if (!any) return out;
  for (const RegexMatch& match :
       line_start_matches(source, kFunctionRegex.get(), kDefWords, '(')) {
    auto block = def_block_at(source, match.start());
    if (!block) continue;
    DependencyMap found = depends_targets(module, *block);
    if (aliased)
      merge_dependencies(found, alias_depends_targets(module, *block, aliases));
    if (found.empty()) continue;
    merge_dependencies(out[std::string(match.group(source, 2))], found);
  }
  return out;
}

}  // namespace railvane
