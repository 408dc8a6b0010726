// Prefix expressions evaluated over the module index: names, imports,
// f-strings, "+" and settings-class attributes; anything else is unknown.

#include "analyzers/fastapi/prefix_value.h"

#include <vector>

#include "analyzers/fastapi/call_text.h"
#include "analyzers/interface/import_lookup.h"
#include "analyzers/python/text_scan.h"
#include "core/text.h"

namespace railvane {

namespace {

// Names followed through other names, imports and pieces; a cycle of
// names (a = b, b = a) ends here.
constexpr unsigned kDepthLimit = 16;
// Pieces looked at for one prefix: `a = b + b`, `b = c + c`, ... doubles
// the work with each name.
constexpr size_t kStepLimit = 256;

// ASCII only, so a name with any other letter is no identifier here, and a prefix that uses one
// stays unknown.
bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// A leading digit is refused: `v1` passes, `1v` does not. The empty text fails too, which is how
// attribute_value turns down `a..b` and a trailing dot.
bool is_identifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text) {
    if (!is_word(c)) return false;
  }
  return true;
}

// The pieces of `a + b + c` at the top level; one piece when there is no
// such "+". Empty when brackets do not balance.
std::vector<std::string_view> plus_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  // The scan tells code from the rest of the text, so a "+" or a bracket inside a string literal
  // neither splits nor nests.
  PythonTextScan scan(text);
  int depth = 0;
  size_t cut = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!scan.code(i)) continue;
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      // A closing bracket with no opener gives no pieces at all; value() then goes on as for a
      // single piece.
      if (--depth < 0) return {};
    } else if (c == '+' && depth == 0) {
      out.push_back(trim_white_space(text.substr(cut, i - cut)));
      cut = i + 1;
    }
  }
  if (depth != 0) return {};
  // The text after the last "+" is a piece even when empty: `a +` gives `a` and an empty piece,
  // which value() refuses, so the whole sum is unknown.
  out.push_back(trim_white_space(text.substr(cut)));
  return out;
}

// Whether the "(" at 0 closes at the last byte.
bool wrapped_in_parentheses(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')')
    return false;
  PythonTextScan scan(text);
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!scan.code(i)) continue;
    if (text[i] == '(') ++depth;
    // The first return to depth 0 decides. In `(a) + (b)` that happens at index 2, not at the last
    // byte, so the outer characters are no pair and must not be stripped.
    if (text[i] == ')' && --depth == 0) return i + 1 == text.size();
  }
  return false;
}

// Both views point into the text given to string_literal and are valid only as long as that text
// is.
struct Literal {
  std::string_view prefix;  // the letters before the quote, as written
  std::string_view body;    // between the quotes
};

// A single string literal with its prefix letters; none for anything else
// (two literals side by side included).
std::optional<Literal> string_literal(std::string_view text) {
  size_t letters = 0;
  // Stops after three letters or at the first other character; what follows must then be a quote,
  // so a name such as `buffer` is turned down.
  while (letters < text.size() && letters < 3 &&
         std::string_view("rRuUfFbB").find(text[letters]) !=
             std::string_view::npos)
    ++letters;
  if (letters >= text.size()) return std::nullopt;
  const char quote = text[letters];
  if (quote != '"' && quote != '\'') return std::nullopt;
  const auto end = skip_python_string(text, letters);
  if (!end || *end != text.size()) return std::nullopt;
  // Six characters past the letters are the least a triple-quoted literal can have, so `""` counts
  // as an ordinary empty string and not as the start of a triple one.
  const bool triple = text.size() >= letters + 6 &&
                      text[letters + 1] == quote && text[letters + 2] == quote;
  const size_t q = triple ? 3 : 1;
  // Keeps the unsigned subtraction below from wrapping. For `"""a"""` it is 7 - 0 - 6, a body of
  // one character.
  if (text.size() < letters + 2 * q) return std::nullopt;
  return Literal{text.substr(0, letters),
                 text.substr(letters + q, text.size() - letters - 2 * q)};
}

// `lower` has to be a lower case letter; the arithmetic gives its upper case form, so `F"..."` and
// `f"..."` are treated alike.
bool has_letter(std::string_view prefix, char lower) {
  for (char c : prefix) {
    if (c == lower || c == lower - 'a' + 'A') return true;
  }
  return false;
}

}  // namespace

// Gives each module of the index its empty slot up front, so that names_of only has to find one
// and the map itself does not change during lookups. The keys are module addresses and the index
// is held by reference: it must outlive the evaluator, and its modules must stay where they are.
PrefixEvaluator::PrefixEvaluator(const PyModuleIndex& index) : index_(index) {
  names_.reserve(index.modules.size());
  for (const auto& [path, module] : index.modules) names_.try_emplace(&module);
}

const PrefixEvaluator::ModuleNames* PrefixEvaluator::names_of(
    const PyModule& module) const {
  // The lookup goes by address, so a copy of an indexed module has no slot and its names are
  // unknown.
  auto slot = names_.find(&module);
  if (slot == names_.end()) return nullptr;
  return &slot->second.get([&module] {
    ModuleNames out;
    // An upper bound: repeated names and class-level assignments are counted too. The map's keys
    // are views that do not own their text.
    size_t names = module.assignments.size();
    for (const ImportRecord& record : module.imports)
      names += record.bindings.size();
    out.reserve(names);
    // The first import of each name, for names the module does not assign.
    for (const ImportRecord& record : module.imports) {
      for (const ImportBinding& binding : record.bindings) {
        NameBinding& entry = out[binding.local];
        if (entry.record == nullptr) {
          entry.record = &record;
          entry.binding = &binding;
        }
      }
    }
    // An assigned name may keep its import record as well; name_value looks at the assignment
    // count first, so the assignment wins.
    for (const PyAssignment& a : module.assignments) {
      if (!a.owner.empty()) continue;
      NameBinding& entry = out[a.name];
      if (entry.assignments++ == 0) entry.value = a.value;
    }
    return out;
  });
}

const PrefixEvaluator::ClassAttributes& PrefixEvaluator::class_attributes()
    const {
  // Counts class-level assignments over the whole project, without regard to the class. A name set
  // twice, in one class or in two, ends with count 2, and attribute_value then gives up on it.
  return class_attributes_.get([this] {
    ClassAttributes out;
    for (const auto& [path, module] : index_.modules) {
      for (const PyAssignment& a : module.assignments) {
        if (a.owner.empty()) continue;
        ClassAttribute& entry = out[a.name];
        if (entry.count++ == 0) {
          entry.module = &module;
          entry.value = a.value;
        }
      }
    }
    return out;
  });
}

std::optional<PrefixValue> PrefixEvaluator::evaluate(
    const PyModule& module, std::string_view expression) const {
  expression = trim_white_space(expression);
  if (auto plain = unquote_python_string(expression)) {
    return PrefixValue{std::move(*plain), false};
  }
  // One counter for the whole prefix, passed by reference through all branches, while the depth is
  // passed by value and grows along a single branch.
  size_t steps = 0;
  auto found = value(module, expression, 0, steps);
  if (!found) return std::nullopt;
  return PrefixValue{std::move(*found), true};
}

std::optional<std::string> PrefixEvaluator::value(const PyModule& module,
                                                  std::string_view expression,
                                                  unsigned depth,
                                                  size_t& steps) const {
  // Depths 0 to 16 and the first 256 calls go on; beyond either the value is unknown, not cut
  // short.
  if (depth > kDepthLimit || ++steps > kStepLimit) return std::nullopt;
  expression = trim_white_space(expression);
  if (expression.empty()) return std::nullopt;
  if (wrapped_in_parentheses(expression)) {
    return value(module, expression.substr(1, expression.size() - 2), depth + 1,
                 steps);
  }
  const std::vector<std::string_view> pieces = plus_pieces(expression);
  if (pieces.size() > 1) {
    std::string joined;
    for (std::string_view piece : pieces) {
      auto part = value(module, piece, depth + 1, steps);
      // One unknown piece makes the sum unknown, so a partial prefix is never returned.
      if (!part) return std::nullopt;
      joined += *part;
    }
    return joined;
  }
  if (auto literal = string_literal(expression)) {
    // Bytes are no path text. The "f" test precedes the "r" test so that the fields of an `rf`
    // literal are still filled in.
    if (has_letter(literal->prefix, 'b')) return std::nullopt;
    if (has_letter(literal->prefix, 'f'))
      return f_string_value(module, literal->body, depth, steps);
    if (has_letter(literal->prefix, 'r')) return std::string(literal->body);
    return unquote_python_string(expression.substr(literal->prefix.size()));
  }
  if (is_identifier(expression))
    return name_value(module, expression, depth, steps);
  // Whatever is left must be a dotted name; a call or a number fails there on its first segment
  // that is no identifier.
  return attribute_value(module, expression, depth, steps);
}

std::optional<std::string> PrefixEvaluator::name_value(const PyModule& module,
                                                       std::string_view name,
                                                       unsigned depth,
                                                       size_t& steps) const {
  const ModuleNames* names = names_of(module);
  if (names == nullptr) return std::nullopt;
  auto bound = names->find(name);
  if (bound == names->end()) return std::nullopt;
  const NameBinding& found = bound->second;
  if (found.assignments > 1) return std::nullopt;  // bound more than once
  if (found.assignments == 1) {
    const Span v = found.value;
    // An empty span or one past the end of the source is unknown; the check comes before the
    // substr that relies on it.
    if (v.end > module.source.size() || v.start >= v.end) return std::nullopt;
    return value(
        module,
        std::string_view(module.source).substr(v.start, v.end - v.start),
        depth + 1, steps);
  }
  // With no assignment the entry can only come from the import loop of names_of, so both pointers
  // are set. The target is searched for the imported name, not the local one: `from consts import
  // PREFIX as P` looks up PREFIX. A "*" binding names no single value.
  const ImportRecord& record = *found.record;
  const ImportBinding& binding = *found.binding;
  if (!record.resolved || binding.imported == "*") return std::nullopt;
  const PyModule* target = index_.find(*record.resolved);
  if (target == nullptr) return std::nullopt;
  return name_value(*target, binding.imported, depth + 1, steps);
}

std::optional<std::string> PrefixEvaluator::attribute_value(
    const PyModule& module, std::string_view expression, unsigned depth,
    size_t& steps) const {
  std::vector<std::string_view> segments;
  // The `<=` lets a trailing dot yield an empty segment, which is refused. For `a.b` the start
  // runs 0, 2, 4 and the loop ends.
  for (size_t start = 0; start <= expression.size();) {
    const size_t end = std::min(expression.find('.', start), expression.size());
    const std::string_view segment =
        trim_white_space(expression.substr(start, end - start));
    if (!is_identifier(segment)) return std::nullopt;
    segments.push_back(segment);
    start = end + 1;
  }
  if (segments.size() < 2) return std::nullopt;
  // `config.PREFIX` through `from app import config`.
  if (segments.size() == 2) {
    for (const ImportRecord& record : module.imports) {
      const ImportBinding* binding = find_import_binding(record, segments[0]);
      if (binding == nullptr || binding->imported != "*" || !record.resolved)
        continue;
      // The first such import whose target is indexed settles the result, even when it is unknown;
      // the class attributes are then not tried.
      if (const PyModule* target = index_.find(*record.resolved))
        return name_value(*target, segments[1], depth + 1, steps);
    }
  }
  // `settings.API_V1_STR`: one class of the project declares the name.
  const ClassAttributes& attributes = class_attributes();
  // Only the last segment is looked up: the object before it is not traced to its class, which is
  // why the name must be declared just once.
  auto it = attributes.find(segments.back());
  if (it == attributes.end() || it->second.count != 1) return std::nullopt;
  const ClassAttribute& attribute = it->second;
  const std::string_view source = attribute.module->source;
  const Span v = attribute.value;
  if (v.end > source.size() || v.start >= v.end) return std::nullopt;
  const std::string_view text = source.substr(v.start, v.end - v.start);
  // Only a string default: a computed one holds nothing the text fixes.
  auto literal = string_literal(trim_white_space(text));
  if (!literal || has_letter(literal->prefix, 'f') ||
      has_letter(literal->prefix, 'b'))
    return std::nullopt;
  // Evaluated in the module that declares the attribute, since the text is a view of that module's
  // source.
  return value(*attribute.module, text, depth + 1, steps);
}

std::optional<std::string> PrefixEvaluator::f_string_value(
    const PyModule& module, std::string_view body, unsigned depth,
    size_t& steps) const {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // A doubled brace stands for one literal brace, so it must be tested before a field is opened:
    // `{{x}}` gives `{x}`.
    if ((c == '{' || c == '}') && i + 1 < body.size() && body[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    if (c == '}') return std::nullopt;
    if (c != '{') {
      out += c;
      continue;
    }
    const size_t close = body.find('}', i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inner = body.substr(i + 1, close - i - 1);
    // A conversion (`!r`), a format suffix (`:>8`) or a nested field is not
    // followed.
    if (inner.find_first_of("!:{'\"") != std::string_view::npos)
      return std::nullopt;
    // An empty field is unknown, as value() refuses empty text. With BASE as "/api", the body
    // `{BASE}/v1` gives "/api/v1".
    auto part = value(module, inner, depth + 1, steps);
    if (!part) return std::nullopt;
    out += *part;
    // The loop's own increment then steps past the closing brace.
    i = close;
  }
  return out;
}

}  // namespace railvane
