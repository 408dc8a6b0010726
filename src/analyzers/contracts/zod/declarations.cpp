#include "analyzers/contracts/zod/declarations.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "analyzers/contracts/zod/exports.h"
#include "analyzers/contracts/zod/scan.h"

#include "analyzers/javascript/code_text.h"
#include "analyzers/javascript/symbols.h"
#include "analyzers/text/paren_index.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"
#include "core/text.h"

namespace railvane {

namespace {

// Every `const NAME =` at once: the first match naming a given name is where
// a pattern built for that name alone would first match, because matches
// of either pattern end at the "=" after a whole name.
const FixedRegex kConstDeclarationRegex{
    "valid zod declaration regex",
    R"((?m)\b(?:export\s+)?const\s+([A-Za-z_$][\w$]*)\s*=\s*)",
    PatternFamily::JavaScript};

// `export default EXPR`: read as a declaration of the name "default".
const FixedRegex kDefaultExportRegex{"valid zod default export regex",
                                     R"((?m)\bexport\s+default\s+)",
                                     PatternFamily::JavaScript};

constexpr std::string_view kDefault = "default";

// The first `export default` of `source`, searched only where one can stand.
// A match is "export", white space, "default" and white space: tried at
// each "export" followed so, on the text up to the first byte past that
// white space, it reads as on the whole text, and a long module takes the
// pattern's ASCII form unless that stretch holds text past ASCII.
std::optional<RegexMatch> find_default_export(std::string_view source) {
  constexpr std::string_view kExport = "export";
  for (size_t at = source.find(kExport); at != std::string_view::npos;
       at = source.find(kExport, at + 1)) {
    const size_t word = end_of_space_run(source, at + kExport.size());
    if (!source.substr(word).starts_with(kDefault)) continue;
    const size_t end = end_of_space_run(source, word + kDefault.size());
    if (auto m = kDefaultExportRegex->find(
            source.substr(0, std::min(source.size(), end + 1)), at))
      return m;
  }
  return std::nullopt;
}

// Where each initializer ends: a ";" or line feed at its own bracket depth,
// except a line feed before a line that continues a member chain ("." or
// "?."). All of a source's initializers are read in one pass: one that
// never ends would otherwise be read to the end for each name.
std::vector<std::string_view> initializers_at(
    std::string_view source, const std::vector<size_t>& starts) {
  // A line feed's answer holds for every line feed of the same run of white
  // space, so each run is skipped once.
  size_t run_from = 0;
  size_t run_end = 0;
  auto ends = [&](size_t i) {
    if (source[i] == ';') return true;
    if (source[i] != '\n') return false;
    if (i + 1 < run_from || i + 1 > run_end) {
      run_from = i + 1;
      run_end = skip_white_space(source, run_from);
    }
    const std::string_view next = source.substr(run_end);
    return !(next.starts_with('.') || next.starts_with("?."));
  };
  std::vector<std::string_view> initializers;
  const std::vector<size_t> stops = top_level_ends(source, starts, ends);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t start = std::min(starts[k], source.size());
    initializers.push_back(
        trim_white_space(source.substr(start, stops[k] - start)));
  }
  return initializers;
}

// The initializer of each name's first declaration.
std::map<std::string, std::string_view, std::less<>> read_declarations(
    std::string_view source) {
  std::map<std::string_view, size_t> first;  // name -> index into starts
  std::vector<std::string_view> names;
  std::vector<size_t> starts;
  for (const RegexMatch& m : kConstDeclarationRegex->find_all(source)) {
    const std::string_view name = m.group(source, 1);
    if (!first.emplace(name, starts.size()).second) continue;
    names.push_back(name);
    starts.push_back(m.end());
  }
  if (auto m = find_default_export(source)) {
    names.push_back(kDefault);
    starts.push_back(m->end());
    // The starts stay ascending for the one pass that ends them all.
    for (size_t k = starts.size() - 1; k > 0 && starts[k] < starts[k - 1];
         --k) {
      std::swap(starts[k], starts[k - 1]);
      std::swap(names[k], names[k - 1]);
    }
  }
  const std::vector<std::string_view> initializers =
      initializers_at(source, starts);
  std::map<std::string, std::string_view, std::less<>> out;
  for (size_t k = 0; k < names.size(); ++k) {
    out.emplace(std::string(names[k]), initializers[k]);
  }
  return out;
}

}  // namespace

std::optional<std::string_view> find_zod_declaration(std::string_view source,
                                                     std::string_view name) {
  const auto initializers = read_declarations(source);
  auto it = initializers.find(name);
  if (it == initializers.end()) return std::nullopt;
  return it->second;
}

ZodSourceIndex::ZodSourceIndex(const JsModule& module)
    : code_(std::make_unique<const std::string>(
          js_code_text_without_regexes(module))),
      source(*code_),
      parens(source) {
  for (std::string_view call : kZodTransformCalls) {
    transform_calls.emplace_back(source, call);
  }
}

const ZodSourceIndex& ZodSharedReadings::source(const JsModule& module) const {
  return sources.get(module,
                     [](const JsModule& m) { return ZodSourceIndex(m); });
}

const JsTextDefinitions& ZodSharedReadings::text_definitions(
    const JsModule& module) const {
  return definitions.get(
      module, [](const JsModule& m) { return JsTextDefinitions(m.source); });
}

bool ZodSourceIndex::holds(std::string_view slice) const {
  return std::less_equal<>()(source.data(), slice.data()) &&
         std::less_equal<>()(slice.data() + slice.size(),
                             source.data() + source.size());
}

bool ZodSourceIndex::transforms(std::string_view slice) const {
  if (!holds(slice)) return has_zod_runtime_transform(slice);
  const auto from = static_cast<size_t>(slice.data() - source.data());
  return std::any_of(transform_calls.begin(), transform_calls.end(),
                     [&](const Occurrences& call) {
                       return call.within(from, from + slice.size());
                     });
}

// The readings a finder makes for itself when none are shared with it.
struct ZodDeclarationFinder::Own {
  explicit Own(const JsModuleIndex& index)
      : table(index.modules), readings(table) {}

  ModuleTable<JsModule> table;
  ZodSharedReadings readings;
};

ZodDeclarationFinder::ZodDeclarationFinder(const JsModuleIndex& index,
                                           const ZodSharedReadings* shared)
    : index_(index),
      own_(shared ? nullptr : std::make_unique<const Own>(index)),
      shared_(shared ? *shared : own_->readings) {}

ZodDeclarationFinder::~ZodDeclarationFinder() = default;

std::optional<std::string_view> ZodDeclarationFinder::find_in(
    const JsModule& module, std::string_view name) {
  // Only a module that may declare the name is read whole. Its table of
  // declarable names is read once for every route and name that asks: a
  // search of its text per name made a handler of many schemas quadratic.
  if (name != kDefault && !shared_.text_definitions(module).may_declare(name)) {
    return std::nullopt;
  }
  const ZodInitializers& initializers =
      shared_.declarations.get(module, [this](const JsModule& m) {
        return read_declarations(shared_.source(m).source);
      });
  auto it = initializers.find(name);
  if (it == initializers.end()) return std::nullopt;
  return it->second;
}

const JsModule* ZodDeclarationFinder::module_at(
    const std::filesystem::path& path) const {
  const auto* entry = shared_.modules.find(path);
  return entry ? &entry->second : nullptr;
}

std::optional<ZodDeclaration> ZodDeclarationFinder::find(
    const JsModule& module, std::string_view name) {
  auto& found = found_[&module];
  if (auto it = found.find(name); it != found.end()) return it->second;
  std::optional<ZodDeclaration> declaration = look_up(module, name, 0);
  found.emplace(std::string(name), declaration);
  return declaration;
}

std::optional<ZodDeclaration> ZodDeclarationFinder::look_up(
    const JsModule& module, std::string_view name, int hops) {
  if (hops > kJsMaxExportHops) return std::nullopt;
  const JsModule* at = &module;
  std::string declared(name);
  std::optional<std::string_view> initializer = find_in(module, name);
  if (!initializer) {
    std::optional<JsNameOrigin> origin = js_import_origin(
        module, name,
        [this](const std::filesystem::path& path) { return module_at(path); },
        [this](const JsModule& m, std::string_view n) {
          return find_in(m, n).has_value();
        });
    if (!origin) return std::nullopt;
    at = origin->module;
    declared = std::move(origin->name);
    initializer = find_in(*at, declared);
    if (!initializer) return std::nullopt;
  }
  if (declared == kDefault) {
    // `export default User`: the declaration of User in that module.
    if (is_js_identifier(*initializer)) {
      return look_up(*at, *initializer, hops + 1);
    }
    declared.clear();
  }
  return ZodDeclaration{at, *initializer, std::move(declared)};
}

std::optional<ZodDeclaration> find_zod_declaration_via_imports(
    const JsModule& module, std::string_view name, const JsModuleIndex& index) {
  ZodDeclarationFinder finder(index);
  std::optional<ZodDeclaration> found = finder.find(module, name);
  if (!found) return found;
  // The finder's code goes with it: the same bytes of the source stand in.
  const std::string_view code = finder.shared().source(*found->module).source;
  const auto at = static_cast<size_t>(found->initializer.data() - code.data());
  found->initializer = std::string_view(found->module->source)
                           .substr(at, found->initializer.size());
  return found;
}

}  // namespace railvane
