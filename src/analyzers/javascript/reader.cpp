#include "analyzers/javascript/reader.h"

#include <fmt/format.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "analyzers/interface/source_read.h"
#include "analyzers/javascript/identifier.h"
#include "analyzers/javascript/imports.h"
#include "analyzers/javascript/symbols.h"
#include "analyzers/parsing/parse.h"
#include "analyzers/text/line_index.h"
#include "core/files.h"
#include "core/fs_path.h"
#include "core/text.h"

extern "C" const TSLanguage* tree_sitter_javascript(void);
extern "C" const TSLanguage* tree_sitter_typescript(void);
extern "C" const TSLanguage* tree_sitter_tsx(void);

namespace railvane {

namespace fs = std::filesystem;

namespace {

// What the walk needs to know of a node kind.
enum class NodeKind : uint8_t {
  Other,
  NamedFunction,    // declarations and expressions: may carry their own name
  Method,           // methods, getters, setters: the name is a property key
  Signature,        // overloads and `declare function`
  AbstractMethod,   // abstract methods: no body
  MethodSignature,  // method overloads: a function only inside a class body
  ClassBody,
  Arrow,
  Declarator,
  Assignment,
  Export,
  Call,
  New,
  TemplateString,
  Import,
  Jsx,
  Comment,
  Regex,
};

struct Grammar {
  const TSLanguage* language = nullptr;
  bool loads = false;           // an ABI this runtime reads
  std::vector<NodeKind> kinds;  // by symbol
  // The parser can build a JSX node: some state moves on a kind that is
  // NodeKind::Jsx. The TypeScript grammar names one (`jsx_text`, a token of
  // its scanner) but never moves on it, so JSX nodes reach its trees only
  // through error recovery, in trees that hold errors anyway.
  bool parses_jsx = false;
  TSFieldId name = 0, body = 0, function = 0, constructor = 0, arguments = 0;
  TSFieldId parameters = 0, type_parameters = 0, left = 0;

  NodeKind kind_of(TSNode node) const {
    TSSymbol symbol = ts_node_symbol(node);
    return symbol < kinds.size() ? kinds[symbol] : NodeKind::Other;
  }
};

NodeKind kind_for_name(std::string_view name) {
  static const std::pair<std::string_view, NodeKind> table[] = {
      {"function_declaration", NodeKind::NamedFunction},
      {"function_expression", NodeKind::NamedFunction},
      {"function", NodeKind::NamedFunction},
      {"generator_function", NodeKind::NamedFunction},
      {"generator_function_declaration", NodeKind::NamedFunction},
      {"method_definition", NodeKind::Method},
      {"function_signature", NodeKind::Signature},
      {"abstract_method_signature", NodeKind::AbstractMethod},
      {"method_signature", NodeKind::MethodSignature},
      {"class_body", NodeKind::ClassBody},
      {"arrow_function", NodeKind::Arrow},
      {"variable_declarator", NodeKind::Declarator},
      {"assignment_expression", NodeKind::Assignment},
      {"export_statement", NodeKind::Export},
      {"call_expression", NodeKind::Call},
      {"new_expression", NodeKind::New},
      {"template_string", NodeKind::TemplateString},
      {"import", NodeKind::Import},
      {"comment", NodeKind::Comment},
      {"html_comment", NodeKind::Comment},
      {"regex", NodeKind::Regex},
  };
  for (const auto& [n, k] : table) {
    if (n == name) return k;
  }
  if (name.substr(0, 4) == "jsx_") return NodeKind::Jsx;
  return NodeKind::Other;
}

Grammar make_grammar(const TSLanguage* language) {
  Grammar g;
  g.language = language;
  g.loads = language_abi_supported(language);
  if (!g.loads) return g;
  const uint32_t count = ts_language_symbol_count(language);
  g.kinds.assign(count, NodeKind::Other);
  for (uint32_t s = 0; s < count; ++s) {
    const auto symbol = static_cast<TSSymbol>(s);
    const char* name = ts_language_symbol_name(language, symbol);
    if (name == nullptr) continue;
    const bool named =
        ts_language_symbol_type(language, symbol) == TSSymbolTypeRegular;
    const NodeKind kind = kind_for_name(name);
    // Keywords share names with node kinds ("function", "import"); only
    // the `import` of `import()` is looked for among them.
    if (named || kind == NodeKind::Import) g.kinds[s] = kind;
  }
  const uint32_t states = ts_language_state_count(language);
  for (uint32_t s = 0; s < count && !g.parses_jsx; ++s) {
    if (g.kinds[s] != NodeKind::Jsx) continue;
    for (uint32_t state = 1; state < states && !g.parses_jsx; ++state) {
      g.parses_jsx =
          ts_language_next_state(language, static_cast<TSStateId>(state),
                                 static_cast<TSSymbol>(s)) != 0;
    }
  }
  auto field = [&](const char* n) {
    return ts_language_field_id_for_name(language, n,
                                         static_cast<uint32_t>(std::strlen(n)));
  };
  g.name = field("name");
  g.body = field("body");
  g.function = field("function");
  g.constructor = field("constructor");
  g.arguments = field("arguments");
  g.parameters = field("parameters");
  g.type_parameters = field("type_parameters");
  g.left = field("left");
  return g;
}

const Grammar& javascript_grammar() {
  static const Grammar g = make_grammar(tree_sitter_javascript());
  return g;
}
const Grammar& typescript_grammar() {
  static const Grammar g = make_grammar(tree_sitter_typescript());
  return g;
}
const Grammar& tsx_grammar() {
  static const Grammar g = make_grammar(tree_sitter_tsx());
  return g;
}

struct Dialect {
  const Grammar* grammar;
  bool jsx;
};

Dialect dialect_for(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".jsx") return {&javascript_grammar(), true};
  if (ext == ".ts" || ext == ".mts" || ext == ".cts")
    return {&typescript_grammar(), false};
  if (ext == ".tsx") return {&tsx_grammar(), true};
  return {&javascript_grammar(), false};
}

// One parser per worker thread, reused from file to file: the work budget
// counts parser operations, which do not depend on what the parser kept
// from earlier files.
TSParser* thread_parser() {
  struct Holder {
    TSParser* parser = ts_parser_new();
    ~Holder() { ts_parser_delete(parser); }
  };
  thread_local Holder holder;
  return holder.parser;
}

bool is_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The member chain at the start of a callee's text: its segments as slices
// of `t` into `parts` (cleared first).
void callee_parts(std::string_view t, std::vector<std::string_view>& parts) {
  parts.clear();
  size_t i = 0;
  while (i < t.size() && (is_space(t[i]) || t[i] == '!' || t[i] == '(')) ++i;
  if (i >= t.size() || !is_ident_start(t[i])) return;
  auto take_segment = [&] {
    size_t start = i;
    while (i < t.size() && is_ident_char(t[i])) ++i;
    parts.push_back(t.substr(start, i - start));
  };
  take_segment();
  while (i < t.size()) {
    const char c = t[i];
    if (is_space(c) || c == '!' || c == ')') {
      ++i;
      continue;
    }
    if (c == '.') {
      i += 1;
    } else if (c == '?' && i + 1 < t.size() && t[i + 1] == '.') {
      i += 2;
    } else {
      break;
    }
    while (i < t.size() && is_space(t[i])) ++i;
    if (i >= t.size() || !is_ident_start(t[i])) break;
    take_segment();
  }
}

// The first bytes of the marks that SyntaxWalk::is_mark reads.
constexpr auto kMarkStart = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("(/=<n-")) table[c] = true;
  return table;
}();

// The first offset at or after `at` where a mark may begin: a byte of
// kMarkStart, but for "=", "n" and "-" only before the byte each mark
// continues with (">", "e", "-"), which passes over most of the identifiers
// and operators that hold them. Sixteen bytes at a time, each compared with
// the next; the last bytes, which have no next in the text, one at a time.
size_t next_mark_candidate(const unsigned char* bytes, size_t at, size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    for (; at + 17 <= size; at += 16) {
      Bytes c;
      Bytes next;
      std::memcpy(&c, bytes + at, sizeof c);
      std::memcpy(&next, bytes + at + 1, sizeof next);
      const auto hits =
          (c == '(') | (c == '/') | (c == '<') | ((c == '=') & (next == '>')) |
          ((c == 'n') & (next == 'e')) | ((c == '-') & (next == '-'));
      uint64_t halves[2];
      std::memcpy(halves, &hits, sizeof halves);
      if (halves[0] != 0)
        return at + static_cast<size_t>(std::countr_zero(halves[0])) / 8;
      if (halves[1] != 0)
        return at + 8 + static_cast<size_t>(std::countr_zero(halves[1])) / 8;
    }
  }
  while (at < size && !kMarkStart[bytes[at]]) ++at;
  return at;
}

bool is_char_boundary(std::string_view text, size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// Context inherited from a node's ancestors.
struct Frame {
  bool has_function = false;
  Span function;                // nearest function or arrow function
  std::string_view declarator;  // nearest simply-named variable declarator
  bool export_default = false;
  NodeKind parent = NodeKind::Other;
  // Children of a method: its key, decorators and modifiers lie before its
  // function and belong to the function around the method.
  bool in_method = false;
  bool outer_has_function = false;
  Span outer_function;
};

// `export default ...`: the keyword is a direct child of the statement.
bool has_default_keyword(TSNode node) {
  const uint32_t count = ts_node_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    if (!ts_node_is_named(child) &&
        std::strcmp(ts_node_type(child), "default") == 0) {
      return true;
    }
  }
  return false;
}

// One span per name, in one block: of a name defined more than once the
// widest span, then the first. Sorts `found`.
NamedSpans named_functions(
    std::vector<std::pair<std::string_view, Span>>& found) {
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second.width() != b.second.width())
      return a.second.width() > b.second.width();
    return a.second.start < b.second.start;
  });
  size_t names = 0;
  for (size_t i = 0; i < found.size(); ++i)
    names += i == 0 || found[i].first != found[i - 1].first;
  std::vector<NamedSpans::value_type> entries;
  entries.reserve(names);
  for (size_t i = 0; i < found.size(); ++i) {
    if (i == 0 || found[i].first != found[i - 1].first)
      entries.emplace_back(found[i].first, found[i].second);
  }
  return NamedSpans(std::move(entries));
}

// A call as the walk finds it: its callee's span and context. The member
// chain is read from the text once the tree is gone.
struct FoundCall {
  Span callee;
  bool has_function = false;
  Span function;
};

// A call that call_sites() keeps, with its chain's segments
// [first_part, end_part) of WalkScratch::parts.
struct KeptCall {
  const FoundCall* call;
  size_t first_part;
  size_t end_part;
};

// One level of the walk per ancestor of the current node: its frame, how
// many of its children come after the current one (knowing that count
// spares the runtime's failing search for a sibling after the last child),
// where it ends and whether it holds a syntax error.
struct Level {
  Frame frame;
  uint32_t later_siblings = 0;
  bool has_error = false;
  size_t end = 0;
};

// What the walk finds while the syntax tree exists. Each worker thread keeps
// one and reuses its buffers from file to file, so that nothing the module
// keeps is allocated between the parser's short-lived blocks: the records
// are built once the tree is freed, each at its final size.
struct WalkScratch {
  std::vector<Level> stack;
  std::vector<FoundCall> calls;
  std::vector<Span> function_spans;
  std::vector<std::pair<std::string_view, Span>> functions;  // found order
  std::vector<Span> comments;
  std::vector<Span> regexes;
  // For call_sites(): the calls kept, their chains' segments, one chain.
  std::vector<KeptCall> kept;
  std::vector<std::string_view> parts;
  std::vector<std::string_view> chain;
  bool syntax_ok = true;

  void clear() {
    stack.clear();
    calls.clear();
    function_spans.clear();
    functions.clear();
    comments.clear();
    regexes.clear();
    syntax_ok = true;
  }
};

WalkScratch& thread_scratch() {
  thread_local WalkScratch scratch;
  return scratch;
}

class SyntaxWalk {
 public:
  SyntaxWalk(const Grammar& g, std::string_view text, bool jsx_allowed)
      : g_(g),
        text_(text),
        jsx_allowed_(jsx_allowed),
        jsx_is_error_(g.parses_jsx && !jsx_allowed) {}

  // Nodes come in pre-order. A node is entered only when its text holds a
  // mark or it holds an error; in an error-free node the children before
  // the first mark and those after the last are passed over unseen, since
  // none of them can hold a fact (see first_mark_from).
  void run(TSNode root, WalkScratch& out) {
    out_ = &out;
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    std::vector<Level>& stack = out.stack;
    stack.emplace_back();
    Frame outside;
    while (true) {
      TSNode node = ts_tree_cursor_current_node(&cursor);
      const NodeKind kind = g_.kind_of(node);
      const size_t start = ts_node_start_byte(node);
      const size_t end = std::min<size_t>(ts_node_end_byte(node), text_.size());
      const Frame* frame = &stack.back().frame;
      if (frame->in_method && start < frame->function.start) {
        outside = *frame;
        outside.in_method = false;
        outside.has_function = frame->outer_has_function;
        outside.function = frame->outer_function;
        frame = &outside;
      }
      const uint32_t children = ts_node_child_count(node);
      const bool has_error = children > 0 && ts_node_has_error(node);
      call_arguments_ = std::numeric_limits<size_t>::max();
      visit(node, kind, *frame, has_error);
      if (children > 0) {
        const size_t mark =
            has_error ? start : first_inner_mark(start, end, kind);
        if (has_error || mark < end) {
          // The first child that ends after the mark: those before it hold
          // no mark.
          if (const auto later = enter_children(
                  cursor, children,
                  has_error ? std::nullopt : std::optional<size_t>(mark))) {
            stack.push_back(
                {child_frame(node, kind, *frame), *later, has_error, end});
            continue;
          }
        }
      }
      // Up to the nearest ancestor with a later child that may hold a fact.
      size_t done = end;
      while (stack.size() > 1) {
        Level& level = stack.back();
        if (level.later_siblings > 0 &&
            (level.has_error || first_mark_from(marks_, done) < level.end) &&
            ts_tree_cursor_goto_next_sibling(&cursor)) {
          --level.later_siblings;
          break;
        }
        done = level.end;
        ts_tree_cursor_goto_parent(&cursor);
        stack.pop_back();
      }
      if (stack.size() == 1) break;
    }
    ts_tree_cursor_delete(&cursor);
  }

 private:
  static Span span_of(TSNode node) {
    return {ts_node_start_byte(node), ts_node_end_byte(node)};
  }

  // Whether the text at `at` may begin what the walk records: a comment
  // ("//", "/*", "<!--", "-->"), a regular expression ("/" where one may
  // start), a call ("(", "new"), a function ("(",
  // "=>") or JSX where it is an error ("<").
  bool is_mark(size_t at) const {
    const char next = at + 1 < text_.size() ? text_[at + 1] : '\0';
    switch (text_[at]) {
      case '(':
        return true;
      case '/':
        return next == '/' || next == '*' || may_open_regex(at);
      case '=':
        return next == '>';
      case '<':
        return jsx_is_error_ || text_.substr(at, 4) == "<!--";
      case 'n':
        return text_.substr(at, 3) == "new";
      case '-':
        return text_.substr(at, 3) == "-->";
      default:
        return false;
    }
  }

  // Whether a "/" at `at` may open a regular expression literal: it follows
  // (after white space) a character after which an expression starts. A
  // division or the "/" of a JSX closing tag does not.
  bool may_open_regex(size_t at) const {
    size_t i = at;
    for (int seen = 0; i > 0 && seen < 16; ++seen) {
      const char c = text_[i - 1];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      --i;
    }
    if (i == 0) return true;
    static constexpr std::string_view kBefore = "(,=:[!&|?{};+-*%~^>";
    if (kBefore.find(text_[i - 1]) != std::string_view::npos) return true;
    // A keyword after which an expression starts (`return /x/.test(s)`).
    size_t word = i;
    while (word > 0 && word + 8 > i && is_ident_char(text_[word - 1])) --word;
    static constexpr std::array<std::string_view, 8> kKeywords = {
        "return", "typeof", "case", "in", "of", "yield", "await", "throw"};
    const std::string_view before = text_.substr(word, i - word);
    return std::find(kKeywords.begin(), kKeywords.end(), before) !=
           kKeywords.end();
  }

  // The first mark at or after the last offset asked about; asked at
  // offsets that never decrease, it reads the text once.
  struct MarkSearch {
    bool known = false;
    size_t asked = 0;
    size_t next = 0;
  };

  // Offset of the first mark at or after `from` (the text size when there
  // is none). Without errors every comment, call, function and forbidden
  // JSX element spans a mark, so a node whose text holds none holds no
  // fact, and neither do its descendants.
  size_t first_mark_from(MarkSearch& search, size_t from) const {
    if (search.known && from >= search.asked && from <= search.next) {
      search.asked = from;
      return search.next;
    }
    search.known = true;
    search.asked = from;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    size_t at = from;
    while (at < text_.size()) {
      at = next_mark_candidate(bytes, at, text_.size());
      if (at >= text_.size() || is_mark(at)) break;
      ++at;
    }
    search.next = at;
    return at;
  }

  // The first mark in `node`'s text (from `start`) that may belong to one
  // of its descendants, or `end` when there is none. A "(" that begins the
  // node belongs to none: no fact's only mark is a "(" at its first byte (a
  // call's arguments follow its callee, a function's "(" its name or
  // keyword, an arrow's "=>" its parameters; the other facts begin with
  // "new", a comment or "<"), so a node whose only mark is a leading "(",
  // such as most argument and parameter lists, is not entered. Nor is an
  // error-free call whose only mark after its callee is the "(" of its
  // argument list: only the call itself spans that "(" inside.
  size_t first_inner_mark(size_t start, size_t end, NodeKind kind) {
    size_t mark = first_mark_from(marks_, start);
    if (mark == start && text_[start] == '(')
      mark = first_mark_from(after_paren_marks_, start + 1);
    if (kind == NodeKind::Call && mark < end && mark >= call_arguments_ &&
        text_[mark] == '(' &&
        first_mark_from(after_arguments_marks_, mark + 1) >= end) {
      return end;
    }
    return mark;
  }

  bool is_function(NodeKind kind, NodeKind parent) const {
    switch (kind) {
      case NodeKind::NamedFunction:
      case NodeKind::Method:
      case NodeKind::Signature:
      case NodeKind::AbstractMethod:
      case NodeKind::Arrow:
        return true;
      case NodeKind::MethodSignature:
        return parent == NodeKind::ClassBody;
      default:
        return false;
    }
  }

  // A method's function starts at its parameter list, as in ESTree: the
  // key, `async`, `get` and the like belong to the method, not the function.
  Span function_span(TSNode node, NodeKind kind) const {
    Span span = span_of(node);
    if (kind != NodeKind::Method && kind != NodeKind::MethodSignature &&
        kind != NodeKind::AbstractMethod) {
      return span;
    }
    for (TSFieldId field : {g_.type_parameters, g_.parameters}) {
      TSNode part = ts_node_child_by_field_id(node, field);
      if (!ts_node_is_null(part)) {
        span.start = std::min<uint64_t>(ts_node_start_byte(part), span.end);
        break;
      }
    }
    return span;
  }

  Frame child_frame(TSNode node, NodeKind kind, const Frame& frame) const {
    Frame child = frame;
    child.parent = kind;
    child.in_method = false;
    if (is_function(kind, frame.parent)) {
      child.in_method = kind == NodeKind::Method ||
                        kind == NodeKind::MethodSignature ||
                        kind == NodeKind::AbstractMethod;
      child.outer_has_function = frame.has_function;
      child.outer_function = frame.function;
      child.has_function = true;
      child.function = function_span(node, kind);
    } else if (kind == NodeKind::Declarator) {
      TSNode name = ts_node_child_by_field_id(node, g_.name);
      if (!ts_node_is_null(name)) {
        Span s = span_of(name);
        std::string_view text = text_.substr(s.start, s.end - s.start);
        if (is_js_identifier(text)) child.declarator = text;
      }
    } else if (kind == NodeKind::Assignment) {
      assign_commonjs_export(node, child);
    } else if (kind == NodeKind::Export && !frame.export_default) {
      child.export_default = has_default_keyword(node);
    }
    return child;
  }

  // CommonJS exports name what they assign as a declaration would:
  // `exports.x = ...` and `module.exports.x = ...` define x, and
  // `module.exports = ...` the module's default.
  void assign_commonjs_export(TSNode node, Frame& child) const {
    TSNode left = ts_node_child_by_field_id(node, g_.left);
    if (ts_node_is_null(left)) return;
    const Span s = span_of(left);
    if (s.end > text_.size() || s.start > s.end) return;
    const std::string_view target = text_.substr(s.start, s.end - s.start);
    if (target == "module.exports") {
      child.export_default = true;
      return;
    }
    for (std::string_view prefix : {"module.exports.", "exports."}) {
      if (!target.starts_with(prefix)) continue;
      const std::string_view name = target.substr(prefix.size());
      if (is_js_identifier(name)) child.declarator = name;
      return;
    }
  }

  void visit(TSNode node, NodeKind kind, const Frame& frame, bool has_error) {
    if (is_function(kind, frame.parent)) {
      visit_function(node, kind, frame);
    } else if (kind == NodeKind::Call || kind == NodeKind::New) {
      visit_call(node, kind, frame, has_error);
    } else if (kind == NodeKind::Jsx && !jsx_allowed_) {
      out_->syntax_ok = false;
    } else if (kind == NodeKind::Comment) {
      out_->comments.push_back(span_of(node));
    } else if (kind == NodeKind::Regex) {
      out_->regexes.push_back(span_of(node));
    }
  }

  void visit_function(TSNode node, NodeKind kind, const Frame& frame) {
    const Span span = function_span(node, kind);
    out_->function_spans.push_back(span);
    bool takes_part = kind == NodeKind::Arrow;
    if (kind == NodeKind::NamedFunction || kind == NodeKind::Method) {
      takes_part = !ts_node_is_null(ts_node_child_by_field_id(node, g_.body));
    }
    if (!takes_part) return;
    if (kind == NodeKind::NamedFunction) {
      TSNode name = ts_node_child_by_field_id(node, g_.name);
      if (!ts_node_is_null(name)) {
        Span s = span_of(name);
        if (s.end > s.start) {
          out_->functions.emplace_back(text_.substr(s.start, s.end - s.start),
                                       span);
        }
      }
    }
    if (!frame.declarator.empty())
      out_->functions.emplace_back(frame.declarator, span);
    if (frame.export_default) out_->functions.emplace_back("default", span);
  }

  void visit_call(TSNode node, NodeKind kind, const Frame& frame,
                  bool has_error) {
    TSNode callee = ts_node_child_by_field_id(
        node, kind == NodeKind::Call ? g_.function : g_.constructor);
    if (ts_node_is_null(callee)) return;
    if (kind == NodeKind::Call) {
      // `import(...)` and tagged templates are no calls.
      if (g_.kind_of(callee) == NodeKind::Import) return;
      if (!has_error) {
        // The arguments end the call (a node never ends in a comment): a
        // template ends with "`", an argument list with ")".
        const size_t end = ts_node_end_byte(node);
        if (end > 0 && end <= text_.size() && text_[end - 1] == '`') return;
      } else {
        TSNode args = ts_node_child_by_field_id(node, g_.arguments);
        if (!ts_node_is_null(args) &&
            g_.kind_of(args) == NodeKind::TemplateString)
          return;
      }
    }
    const Span s = span_of(callee);
    if (kind == NodeKind::Call && !has_error) call_arguments_ = s.end;
    if (s.start > s.end || s.end > text_.size() ||
        !is_char_boundary(text_, s.start) || !is_char_boundary(text_, s.end)) {
      return;
    }
    out_->calls.push_back({s, frame.has_function, frame.function});
  }

  const Grammar& g_;
  std::string_view text_;
  bool jsx_allowed_;
  bool jsx_is_error_;  // the grammar reads JSX that the file may not hold
  WalkScratch* out_ = nullptr;
  // Marks from node starts and ends; marks after a node's leading "(";
  // marks after the "(" of an argument list. Each is asked at offsets that
  // never decrease (node starts come in pre-order; argument lists of calls
  // in pre-order come in text order), so each reads the text once.
  MarkSearch marks_;
  MarkSearch after_paren_marks_;
  MarkSearch after_arguments_marks_;
  // Where the arguments of the call just visited may begin: the end of its
  // callee; the largest offset when the node is no error-free plain call.
  size_t call_arguments_ = 0;
};

// The calls found (in tree order) as call sites: by offset, those whose
// callee starts with no member chain left out, and of the same call found
// twice only the first.
std::vector<CallSite> call_sites(WalkScratch& found, std::string_view text) {
  // Tree order is almost always offset order already.
  const auto by_offset = [](const FoundCall& a, const FoundCall& b) {
    return a.callee.start < b.callee.start;
  };
  if (!std::is_sorted(found.calls.begin(), found.calls.end(), by_offset))
    std::stable_sort(found.calls.begin(), found.calls.end(), by_offset);
  // The chains first, so that the call sites are allocated at their number.
  auto& kept = found.kept;
  auto& parts = found.parts;
  auto& chain = found.chain;
  kept.clear();
  parts.clear();
  for (const FoundCall& f : found.calls) {
    callee_parts(text.substr(f.callee.start, f.callee.end - f.callee.start),
                 chain);
    if (chain.empty()) continue;
    if (!kept.empty() && kept.back().call->callee.start == f.callee.start &&
        std::equal(chain.begin(), chain.end(),
                   parts.begin() + kept.back().first_part,
                   parts.begin() + kept.back().end_part)) {
      continue;
    }
    kept.push_back({&f, parts.size(), parts.size() + chain.size()});
    parts.insert(parts.end(), chain.begin(), chain.end());
  }
  std::vector<CallSite> calls(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    const FoundCall& f = *kept[i].call;
    CallSite& call = calls[i];
    if (f.has_function) call.enclosing_function = f.function;
    call.callee.assign(parts.begin() + kept[i].first_part,
                       parts.begin() + kept[i].end_part);
    call.offset = f.callee.start;
    call.computed =
        text.substr(f.callee.start, f.callee.end - f.callee.start).find('[') !=
        std::string_view::npos;
  }
  return calls;
}

uint32_t saturate(uint64_t value) {
  return value > std::numeric_limits<uint32_t>::max()
             ? std::numeric_limits<uint32_t>::max()
             : static_cast<uint32_t>(value);
}

// Lines and character columns of the sorted calls, counting each line's
// characters once however many calls it holds.
void place_calls(std::vector<CallSite>& calls, std::string_view text,
                 const LineIndex& lines) {
  uint32_t current_line = 0;
  uint64_t last_offset = 0;
  uint64_t last_column = 1;
  for (auto& call : calls) {
    const uint32_t line = lines.line_of(call.offset);
    call.line = line;
    const size_t line_start =
        lines.line_starts[std::min<size_t>(line, lines.line_starts.size()) - 1];
    if (lines.all_ascii) {
      call.column = saturate(call.offset - line_start + 1);
      continue;
    }
    if (line != current_line || call.offset < last_offset) {
      current_line = line;
      last_offset = line_start;
      last_column = 1;
    }
    last_column +=
        count_chars(text.substr(last_offset, call.offset - last_offset));
    last_offset = call.offset;
    call.column = saturate(last_column);
  }
}

JsSyntaxFacts scan(const Dialect& dialect, std::string_view text) {
  JsSyntaxFacts out;
  TSParser* parser = thread_parser();
  if (!dialect.grammar->loads ||
      !ts_parser_set_language(parser, dialect.grammar->language)) {
    out.syntax_ok = false;
    return out;
  }
  // A cut parse (runaway error recovery) gives no tree: the module keeps
  // only the facts that come from its text.
  ParseResult parsed =
      parse_with_budget(parser, text, parse_work_budget(text.size()));
  if (parsed.tree == nullptr) {
    out.syntax_ok = false;
    return out;
  }
  WalkScratch& found = thread_scratch();
  found.clear();
  TSNode root = ts_tree_root_node(parsed.tree);
  if (ts_node_has_error(root)) found.syntax_ok = false;
  SyntaxWalk(*dialect.grammar, text, dialect.jsx).run(root, found);
  delete_parse_tree(parsed);

  out.syntax_ok = found.syntax_ok;
  out.comment_spans.emplace(found.comments.begin(), found.comments.end());
  out.regex_spans.emplace(found.regexes.begin(), found.regexes.end());
  std::sort(found.function_spans.begin(), found.function_spans.end());
  out.function_spans.assign(
      found.function_spans.begin(),
      std::unique(found.function_spans.begin(), found.function_spans.end()));
  out.functions = named_functions(found.functions);
  out.calls = call_sites(found, text);
  return out;
}
}  // namespace

JsSyntaxFacts scan_js_syntax(const fs::path& path, std::string_view text) {
  return scan(dialect_for(path), text);
}

Result<JsModule, Diagnostic> read_js_text(const fs::path& root,
                                          const fs::path& path) {
  JsModule module;
  module.path = path;
  if (auto display = root_relative_display_path(root, path)) {
    module.display_path = std::move(*display);
  } else {
    module.display_path = to_valid_utf8(path.string());
  }

  auto text = read_text_within(path, kJsSourceBudget);
  if (!text)
    return unexpected(source_read_warning(module.display_path, text.error()));
  module.source = std::move(*text);
  return module;
}

void read_js_syntax(JsModule& module, const fs::path& root,
                    const ModuleResolver& resolver, ParseGate* gate) {
  JsSyntaxFacts facts;
  {
    const ParseGate::Hold hold(gate, module.source.size());
    facts = scan_js_syntax(module.path, module.source);
  }

  const LineIndex lines(module.source);
  place_calls(facts.calls, module.source, lines);
  JsTextRecords records = extract_js_text_records(
      module.source, root, module.path, resolver, lines, facts.function_spans);
  module.imports = std::move(records.imports);
  module.reexports = std::move(records.reexports);
  module.calls = std::move(facts.calls);
  module.function_spans = std::move(facts.function_spans);
  order_aliases_by_name(records.aliases);
  module.aliases = std::move(records.aliases);
  module.functions = std::move(facts.functions);
  module.syntax_ok = facts.syntax_ok;
  module.comment_spans = std::move(facts.comment_spans);
  module.regex_spans = std::move(facts.regex_spans);
}

Result<JsModule, Diagnostic> read_js_module(const fs::path& root,
                                            const fs::path& path,
                                            const ModuleResolver& resolver,
                                            ParseGate* gate) {
  auto module = read_js_text(root, path);
  if (module) read_js_syntax(*module, root, resolver, gate);
  return module;
}

}  // namespace railvane
