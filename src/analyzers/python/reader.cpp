// The syntax side of the Python reader: one budgeted parse, one walk for
// function spans and call sites.

#include "analyzers/python/reader.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "analyzers/interface/source_read.h"
#include "analyzers/parsing/parse.h"
#include "analyzers/python/source_text.h"
#include "core/files.h"
#include "core/fs_path.h"
#include "core/text.h"

extern "C" const TSLanguage* tree_sitter_python(void);

namespace railvane {

namespace fs = std::filesystem;

namespace {

// Callee chains deeper than this are cut (and marked computed).
constexpr uint32_t kChainDepthLimit = 64;

enum class NodeKind : uint8_t {
  Other,
  Function,  // function_definition, lambda
  Call,
  Attribute,
  Subscript,
  Identifier,
  Parenthesized,
  String,  // no call inside unless it interpolates
  Import,  // names only, never a call
  Comment,
};

struct Grammar {
  const TSLanguage* language = nullptr;
  std::vector<NodeKind> kinds;  // by symbol
  TSFieldId function = 0, object = 0, attribute = 0, value = 0;
  TSFieldId name = 0, alias = 0, module_name = 0, left = 0, right = 0, body = 0,
            definition = 0;

  NodeKind kind_of(TSNode node) const {
    const TSSymbol symbol = ts_node_symbol(node);
    return symbol < kinds.size() ? kinds[symbol] : NodeKind::Other;
  }
};

NodeKind kind_for_name(std::string_view name) {
  static const std::pair<std::string_view, NodeKind> table[] = {
      {"function_definition", NodeKind::Function},
      {"lambda", NodeKind::Function},
      {"call", NodeKind::Call},
      {"attribute", NodeKind::Attribute},
      {"subscript", NodeKind::Subscript},
      {"identifier", NodeKind::Identifier},
      {"parenthesized_expression", NodeKind::Parenthesized},
      {"string", NodeKind::String},
      {"import_statement", NodeKind::Import},
      {"import_from_statement", NodeKind::Import},
      {"future_import_statement", NodeKind::Import},
      {"comment", NodeKind::Comment},
  };
  for (const auto& [n, k] : table) {
    if (n == name) return k;
  }
  return NodeKind::Other;
}

Grammar make_grammar() {
  Grammar g;
  g.language = tree_sitter_python();
  if (!language_abi_supported(g.language)) {
    // A build defect: the grammar was generated for another runtime.
    std::fprintf(stderr,
                 "railvane: tree-sitter-python language is compatible\n");
    std::abort();
  }
  const uint32_t count = ts_language_symbol_count(g.language);
  g.kinds.assign(count, NodeKind::Other);
  for (uint32_t s = 0; s < count; ++s) {
    const auto symbol = static_cast<TSSymbol>(s);
    const char* name = ts_language_symbol_name(g.language, symbol);
    // Named nodes only: the `lambda` keyword token is no function.
    if (name != nullptr &&
        ts_language_symbol_type(g.language, symbol) == TSSymbolTypeRegular) {
      g.kinds[s] = kind_for_name(name);
    }
  }
  auto field = [&](const char* n) {
    return ts_language_field_id_for_name(g.language, n,
                                         static_cast<uint32_t>(std::strlen(n)));
  };
  g.function = field("function");
  g.object = field("object");
  g.attribute = field("attribute");
  g.value = field("value");
  g.name = field("name");
  g.alias = field("alias");
  g.module_name = field("module_name");
  g.left = field("left");
  g.right = field("right");
  g.body = field("body");
  g.definition = field("definition");
  return g;
}

const Grammar& python_grammar() {
  static const Grammar g = make_grammar();
  return g;
}

uint32_t saturate(uint64_t value) {
  return value >= std::numeric_limits<uint32_t>::max()
             ? std::numeric_limits<uint32_t>::max()
             : static_cast<uint32_t>(value);
}

bool is_char_boundary(std::string_view text, size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// The node's text; none when its bounds do not cut the text at characters.
std::optional<std::string_view> node_text(TSNode node, std::string_view text) {
  const size_t start = ts_node_start_byte(node);
  const size_t end = ts_node_end_byte(node);
  if (start > end || end > text.size() || !is_char_boundary(text, start) ||
      !is_char_boundary(text, end)) {
    return std::nullopt;
  }
  return text.substr(start, end - start);
}

// Appends the dotted callee chain of `node` to `chain`: names through
// calls, attributes, subscripts (which mark it computed) and parentheses.
void read_callee_chain(const Grammar& g, TSNode node, std::string_view text,
                       bool& computed, uint32_t depth,
                       std::vector<std::string_view>& chain) {
  if (depth >= kChainDepthLimit) {
    computed = true;
    return;
  }
  switch (g.kind_of(node)) {
    case NodeKind::Call: {
      TSNode function = ts_node_child_by_field_id(node, g.function);
      if (!ts_node_is_null(function))
        read_callee_chain(g, function, text, computed, depth + 1, chain);
      return;
    }
    case NodeKind::Attribute: {
      TSNode object = ts_node_child_by_field_id(node, g.object);
      if (!ts_node_is_null(object))
        read_callee_chain(g, object, text, computed, depth + 1, chain);
      TSNode attribute = ts_node_child_by_field_id(node, g.attribute);
      if (!ts_node_is_null(attribute)) {
        if (auto t = node_text(attribute, text)) chain.emplace_back(*t);
      }
      return;
    }
    case NodeKind::Subscript: {
      computed = true;
      TSNode value = ts_node_child_by_field_id(node, g.value);
      if (!ts_node_is_null(value))
        read_callee_chain(g, value, text, computed, depth + 1, chain);
      return;
    }
    case NodeKind::Identifier:
      if (auto t = node_text(node, text)) chain.emplace_back(*t);
      return;
    case NodeKind::Parenthesized:
      if (ts_node_named_child_count(node) > 0) {
        read_callee_chain(g, ts_node_named_child(node, 0), text, computed,
                          depth + 1, chain);
      }
      return;
    default:
      return;
  }
}

// `chain` is scratch space, reused from call to call.
void visit_call(const Grammar& g, TSNode node, std::string_view text,
                const std::optional<Span>& enclosing,
                std::vector<std::string_view>& chain,
                std::vector<CallSite>& calls) {
  TSNode function = ts_node_child_by_field_id(node, g.function);
  if (ts_node_is_null(function)) return;
  CallSite call;
  chain.clear();
  read_callee_chain(g, function, text, call.computed, 0, chain);
  if (chain.empty()) return;
  call.callee.assign(chain.begin(), chain.end());
  call.enclosing_function = enclosing;
  call.offset = ts_node_start_byte(function);
  const TSPoint point = ts_node_start_point(function);
  call.line = saturate(uint64_t{point.row} + 1);
  call.column = saturate(uint64_t{point.column} + 1);
  calls.push_back(std::move(call));
}

bool has_type(TSNode node, std::string_view type) {
  return !ts_node_is_null(node) && ts_node_type(node) == type;
}

// The names of an import statement: `a.b`, `a.b as c`, `*`.
void read_import(const Grammar& g, TSNode node, std::string_view text,
                 std::vector<PyImportStatement>& out) {
  PyImportStatement statement;
  statement.from = !has_type(node, "import_statement");
  statement.span = {ts_node_start_byte(node), ts_node_end_byte(node)};
  statement.line = saturate(uint64_t{ts_node_start_point(node).row} + 1);
  TSNode module = ts_node_child_by_field_id(node, g.module_name);
  if (has_type(node, "future_import_statement")) {
    statement.module = "__future__";
  } else if (statement.from) {
    auto t = ts_node_is_null(module) ? std::nullopt : node_text(module, text);
    if (!t) return;
    statement.module = *t;
  }
  const uint32_t count = ts_node_named_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_named_child(node, i);
    if (!ts_node_is_null(module) && ts_node_eq(child, module)) continue;
    std::optional<std::string_view> imported, local;
    if (has_type(child, "aliased_import")) {
      TSNode name = ts_node_child_by_field_id(child, g.name);
      TSNode alias = ts_node_child_by_field_id(child, g.alias);
      if (ts_node_is_null(name) || ts_node_is_null(alias)) continue;
      imported = node_text(name, text);
      local = node_text(alias, text);
    } else if (has_type(child, "dotted_name") ||
               has_type(child, "wildcard_import")) {
      imported = node_text(child, text);
      local = imported;
    } else {
      continue;  // the module name, a comment
    }
    if (!imported || !local) continue;
    statement.names.push_back({*imported, *local});
  }
  out.push_back(std::move(statement));
}

// Whether the walk can skip the children of `node` however its text reads:
// an import statement, which read_import reads whole, or a string without
// "{" (so no interpolation). Only well-formed ones, and only where their
// levels stay above the depth limit, so that skipping never hides a limited
// node.
bool holds_nothing(NodeKind kind, TSNode node, std::string_view text,
                   uint32_t depth) {
  if (kind != NodeKind::String && kind != NodeKind::Import) return false;
  if (depth + 4 > kPySyntaxDepthLimit || ts_node_has_error(node)) return false;
  if (kind == NodeKind::Import) return true;
  const auto inside = node_text(node, text);
  return inside && inside->find('{') == std::string_view::npos;
}

// The bytes that may begin what the walk records: every call and function
// definition holds a "(", a lambda and an import statement their keyword, a
// string a quote, a comment "#". A node whose text holds none of them holds
// nothing the walk records.
constexpr auto kMarkStart = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {'(', '#', '"', '\'', 'l', 'i'}) table[c] = true;
  return table;
}();

// Where the walk stands in one node whose children it reads: how many of
// them come after the current one, where the node ends and whether every
// child is to be seen (see Walk::run).
struct Level {
  uint32_t later_siblings = 0;
  bool every_child = false;
  size_t end = 0;
};

// Depth-first, in source order, with one cursor; nodes more than
// kPySyntaxDepthLimit levels below the root are skipped. A node is entered
// only when its text holds a mark, and then from its first child that ends
// after the mark to its last that holds one: the others hold nothing to
// record. A node with a syntax error, or one deep and large enough that a
// node in it might pass the depth limit, is read child by child instead.
class Walk {
 public:
  Walk(const Grammar& g, std::string_view text, PySyntaxFacts& out)
      : g_(g), text_(text), out_(out) {}

  void run(TSNode root) {
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    // inner_[d]: the innermost function holding the children of the node
    // at depth d.
    std::vector<std::optional<Span>> inner(kPySyntaxDepthLimit + 1);
    std::vector<Level> levels;
    while (true) {
      const TSNode node = ts_tree_cursor_current_node(&cursor);
      const auto depth = static_cast<uint32_t>(levels.size());
      const std::optional<Span>& enclosing =
          depth == 0 ? kNone : inner[depth - 1];
      const size_t end = std::min<size_t>(ts_node_end_byte(node), text_.size());
      if (visit(node, depth, enclosing, inner[depth])) {
        const size_t start = ts_node_start_byte(node);
        // No node in a subtree lies deeper than its count of nodes below
        // the subtree's own level.
        const bool every_child =
            ts_node_has_error(node) ||
            depth + ts_node_descendant_count(node) > kPySyntaxDepthLimit;
        const size_t mark = every_child ? start : first_mark_from(start);
        if (every_child || mark < end) {
          if (const auto later = enter_children(
                  cursor, ts_node_child_count(node),
                  every_child ? std::nullopt : std::optional<size_t>(mark))) {
            levels.push_back({*later, every_child, end});
            continue;
          }
        }
      }
      // Up to the nearest ancestor with a later child that may hold a mark.
      size_t done = end;
      while (!levels.empty()) {
        Level& level = levels.back();
        if (level.later_siblings > 0 &&
            (level.every_child || first_mark_from(done) < level.end) &&
            ts_tree_cursor_goto_next_sibling(&cursor)) {
          --level.later_siblings;
          break;
        }
        done = level.end;
        ts_tree_cursor_goto_parent(&cursor);
        levels.pop_back();
      }
      if (levels.empty()) break;
    }
    ts_tree_cursor_delete(&cursor);
  }

 private:
  static inline const std::optional<Span> kNone{};

  bool is_mark(size_t at) const {
    const std::string_view rest = text_.substr(at);
    switch (rest.front()) {
      case 'l':
        return rest.starts_with("lambda");
      case 'i':
        return rest.starts_with("import");
      default:
        return true;
    }
  }

  // The first mark at or after `from`, or the text's size. The walk asks
  // at ascending offsets mostly: the last answer holds for every offset
  // between the last question and it.
  size_t first_mark_from(size_t from) {
    if (from >= asked_ && from <= next_) {
      asked_ = from;
      return next_;
    }
    asked_ = from;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    size_t at = from;
    for (; at < text_.size(); ++at) {
      if (kMarkStart[bytes[at]] && is_mark(at)) break;
    }
    next_ = std::min(at, text_.size());
    return next_;
  }

  // Records what `node` gives and sets `inner` for its children; whether
  // its children may be walked.
  bool visit(TSNode node, uint32_t depth, const std::optional<Span>& enclosing,
             std::optional<Span>& inner) {
    const NodeKind kind = g_.kind_of(node);
    switch (kind) {
      case NodeKind::Function:
        out_.function_spans.push_back(
            Span{ts_node_start_byte(node), ts_node_end_byte(node)});
        break;
      case NodeKind::Call:
        visit_call(g_, node, text_, enclosing, chain_, out_.calls);
        break;
      case NodeKind::Import:
        if (!ts_node_has_error(node))
          read_import(g_, node, text_, out_.imports);
        break;
      case NodeKind::Comment:
      case NodeKind::String:
        add_inert(node);
        break;
      default:
        break;
    }
    if (ts_node_child_count(node) == 0) return false;
    if (depth >= kPySyntaxDepthLimit) {
      out_.depth_limited = true;
      return false;
    }
    if (holds_nothing(kind, node, text_, depth)) return false;
    inner = kind == NodeKind::Function
                ? std::optional<Span>(out_.function_spans.back())
                : enclosing;
    return true;
  }

  // A string inside an interpolation lies within the outer one.
  void add_inert(TSNode node) {
    const Span span{ts_node_start_byte(node), ts_node_end_byte(node)};
    auto& spans = out_.inert_spans;
    if (!spans.empty() && span.start < spans.back().end) return;
    spans.push_back(span);
  }

  const Grammar& g_;
  std::string_view text_;
  PySyntaxFacts& out_;
  std::vector<std::string_view> chain_;
  // The last mark found and the offset it was asked for.
  size_t asked_ = 1;
  size_t next_ = 0;
};

struct Parser {
  TSParser* parser = ts_parser_new();
  ~Parser() { ts_parser_delete(parser); }
};

// `NAME = value` and `NAME: T = value` among the statements of `block` (the
// module, or a class body when `owner` names the class), and the same in
// the bodies of the classes defined there.
void read_assignments(const Grammar& g, TSNode block, std::string_view text,
                      std::string_view owner, std::vector<PyAssignment>& out,
                      uint32_t depth = 0) {
  if (depth > 8) return;
  const uint32_t count = ts_node_named_child_count(block);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode statement = ts_node_named_child(block, i);
    if (has_type(statement, "decorated_definition"))
      statement = ts_node_child_by_field_id(statement, g.definition);
    if (has_type(statement, "class_definition")) {
      TSNode name = ts_node_child_by_field_id(statement, g.name);
      TSNode body = ts_node_child_by_field_id(statement, g.body);
      auto class_name =
          ts_node_is_null(name) ? std::nullopt : node_text(name, text);
      if (class_name && !ts_node_is_null(body))
        read_assignments(g, body, text, *class_name, out, depth + 1);
      continue;
    }
    if (!has_type(statement, "expression_statement") ||
        ts_node_named_child_count(statement) != 1) {
      continue;
    }
    TSNode assignment = ts_node_named_child(statement, 0);
    if (!has_type(assignment, "assignment")) continue;
    TSNode left = ts_node_child_by_field_id(assignment, g.left);
    if (!has_type(left, "identifier")) continue;
    auto name = node_text(left, text);
    if (!name) continue;
    TSNode right = ts_node_child_by_field_id(assignment, g.right);
    Span value{ts_node_end_byte(assignment), ts_node_end_byte(assignment)};
    if (!ts_node_is_null(right))
      value = {ts_node_start_byte(right), ts_node_end_byte(right)};
    out.push_back({std::string(*name), std::string(owner), value});
  }
}

}  // namespace

bool in_inert_span(const PyModule& module, uint64_t offset) {
  const auto& spans = module.inert_spans;
  auto it = std::upper_bound(
      spans.begin(), spans.end(), offset,
      [](uint64_t o, const PyInertSpan& s) { return o < s.start; });
  return it != spans.begin() && offset < std::prev(it)->end;
}

PySyntaxFacts scan_py_syntax(std::string_view text) {
  PySyntaxFacts out;
  const Grammar& g = python_grammar();
  Parser holder;
  if (!ts_parser_set_language(holder.parser, g.language)) {
    out.syntax_ok = false;
    return out;
  }
  ParseResult parsed =
      parse_with_budget(holder.parser, text, parse_work_budget(text.size()));
  if (parsed.tree == nullptr) {
    // Cut by the work budget, or the parser gave up: nothing to walk.
    out.syntax_ok = false;
    return out;
  }
  const TSNode root = ts_tree_root_node(parsed.tree);
  out.syntax_ok = !ts_node_has_error(root);
  out.tree = true;
  Walk(g, text, out).run(root);
  read_assignments(g, root, text, "", out.assignments);
  delete_parse_tree(parsed);

  // The walk visits nodes by start, so both lists come out sorted but for
  // the duplicates below.
  auto by_offset = [](const CallSite& a, const CallSite& b) {
    return a.offset < b.offset;
  };
  if (!std::is_sorted(out.calls.begin(), out.calls.end(), by_offset))
    std::stable_sort(out.calls.begin(), out.calls.end(), by_offset);
  out.calls.erase(std::unique(out.calls.begin(), out.calls.end(),
                              [](const CallSite& a, const CallSite& b) {
                                return a.offset == b.offset &&
                                       a.callee == b.callee;
                              }),
                  out.calls.end());
  if (!std::is_sorted(out.function_spans.begin(), out.function_spans.end()))
    std::sort(out.function_spans.begin(), out.function_spans.end());
  out.function_spans.erase(
      std::unique(out.function_spans.begin(), out.function_spans.end()),
      out.function_spans.end());
  return out;
}

Result<PyModule, Diagnostic> read_py_source(const fs::path& root,
                                            const fs::path& path) {
  PyModule module;
  module.path = path;
  if (auto display = root_relative_display_path(root, path)) {
    module.display_path = std::move(*display);
  } else {
    module.display_path = display_path_text(path);
  }

  // Non-blocking open of regular files only: a FIFO or device named like a
  // source is an error here, never a read that waits.
  auto bytes = read_bytes_within(path, kPySourceBudget);
  if (!bytes)
    return unexpected(source_read_warning(module.display_path, bytes.error()));
  auto text = python_source_text(std::move(*bytes));
  if (!text) {
    BoundedReadError error = BoundedReadError::io(
        std::make_error_code(std::errc::illegal_byte_sequence));
    error.kind_text = "invalid data";
    error.message = "stream did not contain valid UTF-8";
    return unexpected(source_read_warning(module.display_path, error));
  }
  // Decoding a single-byte coding may grow the text past the budget.
  if (text->size() > kPySourceBudget) {
    return unexpected(source_read_warning(module.display_path,
                                          BoundedReadError::over_budget()));
  }
  module.source = std::move(*text);
  return module;
}

void index_py_source(PyModule& module, const PyModuleResolver& resolver,
                     ParseGate* gate) {
  PySyntaxFacts facts;
  {
    const ParseGate::Hold hold(gate, module.source.size());
    facts = scan_py_syntax(module.source);
  }
  PyTextRecords records =
      extract_py_text_records(module.source, module.path, resolver, facts);
  // The records are kept for the whole run: grown one at a time, each list
  // would hold up to twice its room.
  auto kept = [](auto& list) {
    list.shrink_to_fit();
    return std::move(list);
  };
  module.imports = kept(records.imports);
  module.calls = kept(facts.calls);
  module.function_spans = kept(facts.function_spans);
  order_aliases_by_name(records.aliases);
  module.aliases = kept(records.aliases);
  std::vector<PyInertSpan> inert;
  inert.reserve(facts.inert_spans.size());
  for (const Span& span : facts.inert_spans) {
    inert.push_back(
        {static_cast<uint32_t>(span.start), static_cast<uint32_t>(span.end)});
  }
  module.inert_spans = std::move(inert);
  module.assignments = kept(facts.assignments);
  module.syntax_ok = facts.syntax_ok;
  module.depth_limited = facts.depth_limited;
}

Result<PyModule, Diagnostic> read_py_module(const fs::path& root,
                                            const fs::path& path,
                                            const PyModuleResolver& resolver,
                                            ParseGate* gate) {
  auto module = read_py_source(root, path);
  if (module) index_py_source(*module, resolver, gate);
  return module;
}

}  // namespace railvane
