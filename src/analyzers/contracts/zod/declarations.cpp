#include "analyzers/contracts/zod/declarations.h"

#include <algorithm>

#include "analyzers/contracts/zod/scan.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane {

namespace {

// Every `const NAME =` at once: the first match naming a given name is where
// a pattern built for that name alone would first match, because matches
// of either pattern end at the "=" after a whole name.
const FixedRegex kConstDeclarationRegex{
    "valid zod declaration regex",
    R"((?m)\b(?:export\s+)?const\s+([A-Za-z_$][\w$]*)\s*=\s*)"};

std::map<std::string, size_t, std::less<>> declaration_starts(
    std::string_view source) {
  std::map<std::string, size_t, std::less<>> starts;
  for (const RegexMatch& m : kConstDeclarationRegex->find_all(source)) {
    starts.emplace(std::string(m.group(source, 1)), m.end());
  }
  return starts;
}

bool continues_chain(std::string_view source, size_t line_feed) {
  size_t i = line_feed + 1;
  while (i < source.size()) {
    size_t len = 0;
    if (!is_white_space(decode_utf8(source, i, len))) break;
    i += len;
  }
  return source.substr(i, 1) == "." || source.substr(i, 2) == "?.";
}

std::string_view initializer_at(std::string_view source, size_t start) {
  int64_t depth = 0;
  size_t i = start;
  while (i < source.size()) {
    const char c = source[i];
    if (c == '"' || c == '\'' || c == '`') {
      i = skip_js_string(source, i);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (depth == 0 &&
               (c == ';' || (c == '\n' && !continues_chain(source, i)))) {
      break;
    }
    ++i;
  }
  return trim_white_space(
      source.substr(start, std::min(i, source.size()) - start));
}

}  // namespace

std::optional<std::string_view> find_zod_declaration(std::string_view source,
                                                     std::string_view name) {
  const auto starts = declaration_starts(source);
  auto it = starts.find(name);
  if (it == starts.end()) return std::nullopt;
  return initializer_at(source, it->second);
}

std::optional<std::string_view> ZodDeclarationFinder::find_in(
    const JsModule& module, std::string_view name) {
  auto [entry, fresh] = modules_.try_emplace(&module);
  ModuleDeclarations& declarations = entry->second;
  if (fresh) declarations.starts = declaration_starts(module.source);
  if (auto read = declarations.read.find(name);
      read != declarations.read.end()) {
    return read->second;
  }
  std::optional<std::string_view> initializer;
  if (auto it = declarations.starts.find(name);
      it != declarations.starts.end()) {
    initializer = initializer_at(module.source, it->second);
  }
  declarations.read.emplace(std::string(name), initializer);
  return initializer;
}

std::optional<ZodDeclaration> ZodDeclarationFinder::find(
    const JsModule& module, std::string_view name) {
  if (auto initializer = find_in(module, name)) {
    return ZodDeclaration{&module, *initializer};
  }
  for (const ImportRecord& import : module.imports) {
    const auto& names = import.local_names;
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    // Only the first import binding the name is tried.
    if (!import.resolved) return std::nullopt;
    const JsModule* target = index_.find(*import.resolved);
    if (target == nullptr) return std::nullopt;
    if (auto initializer = find_in(*target, name)) {
      return ZodDeclaration{target, *initializer};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ZodDeclaration> find_zod_declaration_via_imports(
    const JsModule& module, std::string_view name, const JsModuleIndex& index) {
  ZodDeclarationFinder finder(index);
  return finder.find(module, name);
}

}  // namespace railvane
