#include "analyzers/contracts/python/class_lookup.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "analyzers/contracts/python/annotation_text.h"
#include "analyzers/fastapi/call_text.h"
#include "analyzers/interface/import_lookup.h"
#include "analyzers/python/text_scan.h"
#include "analyzers/text/line_start_matches.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"
#include "core/text.h"

namespace railvane {

namespace {

// A top-level class header up to its base list or colon.
const FixedRegex kClassHeaderRegex{"valid Python class header regex",
                                   R"((?m)^class[ \t]+(\w+)[ \t]*([(:]))",
                                   PatternFamily::Python};
// The word that begins a kClassHeaderRegex line.
constexpr std::string_view kClassWord[] = {"class"};
// `Name = Annotated[` or `Name: TypeAlias = Annotated[` at module level.
const FixedRegex kAnnotatedAliasRegex{
    "valid Annotated alias regex",
    R"((?m)^([A-Za-z_]\w*)[ \t]*(?::[^=\n]*)?=[ \t]*((?:typing\.)?Annotated[ \t]*\[))",
    PatternFamily::Python};
// `Name = A | B`, `Name = (` or `Name = Union[` at module level, or with a
// `TypeAlias` annotation: a union of types under a name.
const FixedRegex kUnionAliasRegex{
    "valid union alias regex",
    R"((?m)^([A-Za-z_]\w*)[ \t]*(?::[ \t]*(?:typing\.)?TypeAlias[ \t]*)?=[ \t]*(\(|(?:typing\.)?Union[ \t]*\[|[A-Za-z_][\w.]*[ \t]*\|))",
    PatternFamily::Python};
const FixedRegex kTopLevelDeclarationRegex{
    "valid Python top-level declaration regex",
    R"((?m)^(?:class|def|async\s+def)\s+)", PatternFamily::Python};

// Where the first match of kTopLevelDeclarationRegex in `text` starts. It
// starts a line with one of its words, so it is tried only at such lines,
// on the stretch it can read there: the word, white space (and "def" and
// white space after "async") and the byte after them. A long module keeps
// the pattern's ASCII form unless such a stretch holds text past ASCII.
std::optional<size_t> next_top_level_declaration(std::string_view text) {
  for (size_t start = 0; start < text.size();) {
    const std::string_view line = text.substr(start);
    size_t end = std::string_view::npos;
    if (line.starts_with("class") || line.starts_with("def")) {
      end = end_of_space_run(text, start + (line.starts_with("def") ? 3 : 5));
    } else if (line.starts_with("async")) {
      const size_t word = end_of_space_run(text, start + 5);
      if (text.substr(word).starts_with("def"))
        end = end_of_space_run(text, word + 3);
    }
    if (end != std::string_view::npos &&
        kTopLevelDeclarationRegex->match_prefix(
            text.substr(start, std::min(text.size(), end + 1) - start)))
      return start;
    const size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return std::nullopt;
}

// A class header's base list, or an alias, may be long when a formatter
// spreads it; the bytes read past headers in one module are bounded, so
// thousands of brackets that never close stay linear.
constexpr size_t kBaseListWindow = 64 * 1024;
constexpr size_t kModuleScanBudget = 8 * 1024 * 1024;

// The 1-based lines of ascending offsets of one text, each counted on from
// the one before.
class LineCounter {
 public:
  explicit LineCounter(std::string_view source) : source_(source) {}

  uint32_t line_at(size_t offset) {
    feeds_ += static_cast<uint64_t>(
        std::count(source_.begin() + counted_, source_.begin() + offset, '\n'));
    counted_ = offset;
    return feeds_ >= UINT32_MAX ? UINT32_MAX
                                : static_cast<uint32_t>(feeds_ + 1);
  }

 private:
  std::string_view source_;
  size_t counted_ = 0;
  uint64_t feeds_ = 0;
};

// The offset of the bracket that closes the one at `open`, outside strings
// and comments, within `window` bytes. A line that starts a new top-level
// statement (code at column 1 other than a closing bracket) ends the search:
// a formatter puts only closing brackets there.
// `scanned` is set to the bytes read.
std::optional<size_t> closing_bracket(std::string_view text, size_t open,
                                      size_t window, size_t& scanned) {
  scanned = 0;
  const size_t end = text.size() - open > window ? open + window : text.size();
  PythonTextScan scan(text.substr(open, end - open));
  size_t depth = 0;
  for (size_t i = open; i < end; ++i) {
    scanned = i - open + 1;
    const char c = text[i];
    if (!scan.code(i - open)) continue;
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return i;
    } else if (c == '\n' && i + 1 < end) {
      const char next = text[i + 1];
      if (next != ' ' && next != '\t' && next != '\n' && next != '\r' &&
          next != '#' && next != ')' && next != ']' && next != '}') {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// The base name of `Generic[T]` or `Page[Item]`: the text before "[".
std::string_view base_name(std::string_view base) {
  const size_t open = base.find('[');
  return trim_white_space(
      open == std::string_view::npos ? base : base.substr(0, open));
}

std::string_view last_segment(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::optional<PythonClassKind> root_kind(std::string_view base) {
  const std::string_view name = last_segment(base_name(base));
  for (std::string_view root : {"BaseModel", "SQLModel", "GenericModel"}) {
    if (name == root) return PythonClassKind::Model;
  }
  for (std::string_view root :
       {"Enum", "IntEnum", "StrEnum", "Flag", "IntFlag"}) {
    if (name == root) return PythonClassKind::Enum;
  }
  return std::nullopt;
}

}  // namespace

struct PythonDeclaration {
  std::optional<PythonClass> cls;
  std::optional<AnnotatedAlias> alias;
};

struct PythonModuleDeclarations {
  // The first top-level definition of each name.
  std::map<std::string, PythonDeclaration, std::less<>> names;
};

namespace {

// Whether `text` is two or more dotted names joined by `|`: a union of
// types, not some other value an assignment may hold.
bool is_name_union(std::string_view text) {
  size_t names = 0;
  for (;;) {
    const std::optional<size_t> bar = find_top_level(text, '|');
    const std::string_view name =
        trim_white_space(text.substr(0, bar.value_or(text.size())));
    for (std::string_view rest = name;;) {
      const size_t dot = rest.find('.');
      const std::string_view part = rest.substr(0, dot);
      if (!is_word_text(part) || (part.front() >= '0' && part.front() <= '9'))
        return false;
      if (dot == std::string_view::npos) break;
      rest = rest.substr(dot + 1);
    }
    ++names;
    if (!bar) return names >= 2;
    text = text.substr(*bar + 1);
  }
}

PythonModuleDeclarations read_declarations(const PyModule& module) {
  PythonModuleDeclarations defs;
  const std::string_view source = module.source;
  size_t budget = kModuleScanBudget;
  // Each scan reads at most a window, charged to the module's budget.
  auto window = [&budget] { return std::min(budget, kBaseListWindow); };
  size_t scanned = 0;
  LineCounter lines(source);
  // A header lies on one line.
  for (const RegexMatch& m :
       line_start_matches(source, kClassHeaderRegex.get(), kClassWord, '\n')) {
    const std::string_view name = m.group(source, 1);
    if (defs.names.count(name) != 0) continue;
    PythonClass cls;
    cls.module = &module;
    cls.name = std::string(name);
    size_t header_end = m.end();
    if (m.group(source, 2) == "(") {
      const size_t open = m.end() - 1;
      const std::optional<size_t> close =
          closing_bracket(source, open, window(), scanned);
      budget -= std::min(budget, scanned);
      if (!close) continue;
      for (std::string_view base :
           split_call_arguments(source.substr(open + 1, *close - open - 1))) {
        if (!find_top_level(base, '=')) cls.bases.push_back(base);
      }
      const size_t colon = skip_white_space(source, *close + 1);
      if (colon >= source.size() || source[colon] != ':') continue;
      header_end = colon + 1;
    }
    size_t end = source.size();
    if (auto next = next_top_level_declaration(source.substr(header_end)))
      end = header_end + *next;
    cls.text = source.substr(m.start(), end - m.start());
    cls.body = header_end - m.start();
    cls.line = lines.line_at(m.start());
    defs.names[std::string(name)].cls = std::move(cls);
  }
  // The aliases are tried line by line, as the class headers are: a search
  // of the whole text held the pattern's cache, which a worker reading
  // another module then waited for.
  if (source.find("Annotated") != std::string_view::npos) {
    for (const RegexMatch& m :
         name_line_matches(source, kAnnotatedAliasRegex.get())) {
      const std::string_view name = m.group(source, 1);
      if (defs.names.count(name) != 0) continue;
      const size_t open = m.end() - 1;
      const std::optional<size_t> close =
          closing_bracket(source, open, window(), scanned);
      budget -= std::min(budget, scanned);
      if (!close) continue;
      const size_t start = m.groups[2].start;
      defs.names[std::string(name)].alias =
          AnnotatedAlias{&module, source.substr(start, *close + 1 - start)};
    }
  }
  if (source.find('|') != std::string_view::npos ||
      source.find("Union") != std::string_view::npos) {
    for (const RegexMatch& m :
         name_line_matches(source, kUnionAliasRegex.get())) {
      const std::string_view name = m.group(source, 1);
      if (defs.names.count(name) != 0) continue;
      const size_t start = m.groups[2].start;
      std::string_view text;
      if (source[m.end() - 1] == '|') {
        // One line, to its end or its comment: names hold no quotes.
        const size_t end =
            std::min(source.find_first_of("#\n", start), source.size());
        text = source.substr(start, end - start);
        if (!is_name_union(text)) continue;
      } else {
        const size_t open = m.end() - 1;
        const std::optional<size_t> close =
            closing_bracket(source, open, window(), scanned);
        budget -= std::min(budget, scanned);
        if (!close) continue;
        if (source[open] == '(') {
          text = source.substr(open + 1, *close - open - 1);
          if (!is_name_union(text)) continue;
        } else {
          text = source.substr(start, *close + 1 - start);
        }
      }
      defs.names[std::string(name)].alias = AnnotatedAlias{&module, text};
    }
  }
  return defs;
}

}  // namespace

PythonDeclarationMemo::PythonDeclarationMemo(const ModuleTable<PyModule>& table)
    : modules_(table) {}

PythonDeclarationMemo::~PythonDeclarationMemo() = default;

const PythonModuleDeclarations& PythonDeclarationMemo::of(
    const PyModule& module) const {
  return modules_.get(module, read_declarations);
}

PythonClassFinder::PythonClassFinder(const PyModuleIndex& index,
                                     const PythonDeclarationMemo* shared)
    : index_(index), shared_(shared) {}

PythonClassFinder::~PythonClassFinder() = default;

const PythonModuleDeclarations& PythonClassFinder::definitions(
    const PyModule& module) {
  if (shared_ != nullptr) return shared_->of(module);
  auto [entry, fresh] = modules_.try_emplace(&module);
  if (fresh) {
    entry->second =
        std::make_unique<PythonModuleDeclarations>(read_declarations(module));
  }
  return *entry->second;
}

const PythonClassFinder::Definition* PythonClassFinder::locate(
    const PyModule& module, std::string_view name, int hops) {
  if (hops > kPythonLookupHops || name.empty()) return nullptr;
  auto key = std::make_tuple(&module, std::string(name), hops);
  if (auto it = located_.find(key); it != located_.end()) return it->second;
  // A cycle of imports meets this entry again: it answers none meanwhile.
  located_[key] = nullptr;
  const Definition* found = nullptr;
  auto follow = [&](const ImportRecord& import,
                    std::string_view target_name) -> const Definition* {
    if (!import.resolved) return nullptr;
    const PyModule* target = index_.find(*import.resolved);
    return target == nullptr ? nullptr : locate(*target, target_name, hops + 1);
  };
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    // `models.Item`: the module that `models` binds, then `Item` in it.
    const std::string_view head = name.substr(0, dot);
    const auto bound = first_import_binding(module.imports, head);
    if (bound && bound->binding->imported == "*")
      found = follow(*bound->record, name.substr(dot + 1));
  } else {
    const PythonModuleDeclarations& defs = definitions(module);
    if (auto own = defs.names.find(name); own != defs.names.end()) {
      found = &own->second;
    } else {
      // The first import binding the name decides.
      const auto first = first_import_binding(module.imports, name);
      const bool bound = first.has_value();
      if (bound && first->binding->imported != "*")
        found = follow(*first->record, first->binding->imported);
      for (size_t i = 0;
           !bound && found == nullptr && i < module.imports.size(); ++i) {
        const ImportRecord& import = module.imports[i];
        for (const ImportBinding& b : import.bindings) {
          if (b.local == "*" && b.imported == "*") {
            found = follow(import, name);
            break;
          }
        }
      }
    }
  }
  located_[key] = found;
  return found;
}

const PythonClass* PythonClassFinder::find_class(const PyModule& module,
                                                 std::string_view name) {
  name = trim_white_space(name);
  const Definition* found = locate(module, name, 0);
  // `schemas.Item` where `schemas` binds no module: Item as seen here.
  if (found == nullptr && name.find('.') != std::string_view::npos) {
    found = locate(module, last_segment(name), 0);
  }
  return found != nullptr && found->cls ? &*found->cls : nullptr;
}

std::optional<AnnotatedAlias> PythonClassFinder::find_alias(
    const PyModule& module, std::string_view name) {
  name = trim_white_space(name);
  const Definition* found = locate(module, name, 0);
  if (found == nullptr || !found->alias) return std::nullopt;
  return found->alias;
}

PythonClassKind PythonClassFinder::kind(const PythonClass& cls) {
  return kind_at(cls, 0);
}

PythonClassKind PythonClassFinder::kind_at(const PythonClass& cls, int depth) {
  auto [entry, fresh] =
      kinds_.try_emplace({&cls, depth}, PythonClassKind::Other);
  if (!fresh) return entry->second;
  PythonClassKind out = PythonClassKind::Other;
  for (std::string_view base : cls.bases) {
    if (auto root = root_kind(base)) {
      out = *root;
      break;
    }
  }
  for (size_t i = 0; out == PythonClassKind::Other &&
                     depth < kPythonBaseDepth && i < cls.bases.size();
       ++i) {
    if (const PythonClass* parent =
            find_class(*cls.module, base_name(cls.bases[i]))) {
      out = kind_at(*parent, depth + 1);
    }
  }
  kinds_[{&cls, depth}] = out;
  return out;
}

const std::vector<ModelField>& PythonClassFinder::fields(
    const PythonClass& cls) {
  return fields_at(cls, 0);
}

const std::vector<ModelField>& PythonClassFinder::fields_at(
    const PythonClass& cls, int depth) {
  if (auto it = fields_.find({&cls, depth}); it != fields_.end()) {
    return it->second;
  }
  std::vector<ModelField> out;
  std::map<std::string_view, size_t> position;  // field name -> index
  auto add = [&](const ModelField& field) {
    auto [at, fresh] = position.try_emplace(field.field.name, out.size());
    if (fresh) {
      out.push_back(field);
    } else {
      out[at->second] = field;
    }
  };
  if (depth < kPythonBaseDepth) {
    // Pydantic walks the bases from the last: an earlier base overrides.
    for (auto base = cls.bases.rbegin(); base != cls.bases.rend(); ++base) {
      const PythonClass* parent = find_class(*cls.module, base_name(*base));
      if (parent == nullptr || parent == &cls ||
          kind_at(*parent, depth + 1) != PythonClassKind::Model) {
        continue;
      }
      for (const ModelField& field : fields_at(*parent, depth + 1)) add(field);
    }
  }
  for (const PydanticField& field :
       pydantic_fields(cls.text.substr(cls.body))) {
    add({&cls, field});
  }
  if (out.size() > kPythonFieldLimit) out.resize(kPythonFieldLimit);
  return fields_[{&cls, depth}] = std::move(out);
}

}  // namespace railvane
