/*
 * Reads schema expressions such as z.string().min(2).optional() as text and reports their
 * constructor, modifiers, literals, formats and limits. The chain reading runs from
 * summarize_zod_chain through for_each_own_chain, which calls read_chain on the outer chain and
 * then again inside the argument of z.optional(...) or z.nullable(...). Chains hold views into the
 * caller's text, so that text must outlive them. The other public functions are text searches and
 * conversions that keep no state between calls.
 */
#include "analyzers/contracts/zod/scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "analyzers/javascript/identifier.h"
#include "analyzers/text/bracket_scan.h"
#include "analyzers/text/paren_index.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane {

namespace {

// Matches a literal unsigned number right after the parenthesis: .min(2.5) captures "2.5", while
// .min(-1) and .min(LIMIT) do not match.
const FixedRegex kZodMinRegex{"valid zod min regex",
                              R"(\.min\s*\(\s*([0-9]+(?:\.[0-9]+)?))",
                              PatternFamily::JavaScript};
const FixedRegex kZodMaxRegex{"valid zod max regex",
                              R"(\.max\s*\(\s*([0-9]+(?:\.[0-9]+)?))",
                              PatternFamily::JavaScript};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns `i` unchanged when no identifier starts there; read_chain takes an unmoved offset to
// mean that there is no name.
size_t identifier_end(std::string_view text, size_t i) {
  if (i >= text.size() || !is_ident_start(text[i])) return i;
  ++i;
  while (i < text.size() && is_ident_char(text[i])) ++i;
  return i;
}

struct ChainLink {
  std::string_view name;
  std::optional<std::string_view> argument;  // absent: not called
};

// `root(.name(args)?)*` from the start of `text` (trimmed), with white space
// (line feeds too) around "." and "?."; it ends at the first text that does
// not continue the chain.
struct Chain {
  std::string_view root;
  std::vector<ChainLink> links;
  size_t end = 0;  // where the next chain of a wrapped schema starts

  // The wrapped schema's text when the chain is z.optional(X) or
  // z.nullable(X).
  std::optional<std::string_view> wrapped() const {
    // Looks at the first link alone, so z.string().optional() is not a wrapper: there optional is
    // a modifier of the string chain.
    if (root != "z" || links.empty() || !links[0].argument) return {};
    if (links[0].name != "optional" && links[0].name != "nullable") return {};
    return links[0].argument;
  }
  // The index of the constructor's link: `z.name(...)`, or
  // `z.coerce.name(...)`, which reads its input as that kind.
  std::optional<size_t> constructor_link() const {
    if (root != "z" || links.empty()) return std::nullopt;
    // z.coerce.number() gives 1 and z.string() gives 0. A coerce that is itself called, or has
    // nothing after it, is treated like any other first link.
    const size_t at =
        links[0].name == "coerce" && !links[0].argument && links.size() > 1 ? 1
                                                                            : 0;
    if (!links[at].argument) return std::nullopt;
    return at;
  }
  std::string_view constructor() const {
    std::optional<size_t> at = constructor_link();
    return at ? links[*at].name : std::string_view();
  }
};

// `parens` matches the text that `text` starts at `base` of.
Chain read_chain(std::string_view text, size_t start, size_t limit,
                 const ParenIndex& parens, size_t base) {
  Chain chain;
  size_t i = skip_white_space(text.substr(0, limit), start);
  const size_t root_end = identifier_end(text.substr(0, limit), i);
  if (root_end == i) return chain;
  chain.root = text.substr(i, root_end - i);
  i = root_end;
  const std::string_view view = text.substr(0, limit);
  while (true) {
    size_t j = skip_white_space(view, i);
    if (j < view.size() && view[j] == '.') {
      j += 1;
    } else if (view.substr(j, 2) == "?.") {
      j += 2;
    } else {
      break;
    }
    j = skip_white_space(view, j);
    const size_t name_end = identifier_end(view, j);
    if (name_end == j) break;
    ChainLink link{view.substr(j, name_end - j), std::nullopt};
    const size_t paren = skip_white_space(view, name_end);
    if (paren < view.size() && view[paren] == '(') {
      // A partner past the limit (or none) is no partner within it: a walk
      // over the limited text is the start of the one over the whole.
      std::optional<size_t> close = parens.closing(base + paren);
      // Leaves before the link is added, so a call without a partner in range drops its name too,
      // and the links read so far are kept.
      if (!close || *close - base >= limit) break;  // an unclosed call ends it
      *close -= base;
      link.argument = view.substr(paren + 1, *close - paren - 1);
      i = *close + 1;
    } else {
      i = name_end;
    }
    chain.links.push_back(link);
  }
  return chain;
}

// The expression's chain and the chains of the schemas it wraps, outermost
// first; `visit` sees each.
template <class Visit>
void for_each_own_chain(std::string_view expression, const ParenIndex& parens,
                        size_t base, Visit visit) {
  // Narrows the range instead of cutting a new string, so offsets stay relative to `expression`
  // and `base` stays valid. For z.optional(z.string()) the first pass reads [0, 22) and the second
  // [11, 21). A wrapped argument is shorter than the call around it, so the loop ends.
  size_t start = 0;
  size_t limit = expression.size();
  while (true) {
    Chain chain = read_chain(expression, start, limit, parens, base);
    visit(chain);
    std::optional<std::string_view> inner = chain.wrapped();
    if (!inner) return;
    start = static_cast<size_t>(inner->data() - expression.data());
    limit = start + inner->size();
  }
}

std::optional<uint64_t> read_count(std::string_view digits) {
  uint64_t value = 0;
  auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed: "2.5" stops at the dot and gives nothing, as does a number
  // too large for 64 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// `[0-9]+(\.[0-9]+)?` at the start of the text, after white space.
std::string_view leading_number(std::string_view text) {
  const size_t start = skip_white_space(text, 0);
  size_t i = start;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == start) return {};
  // The dot is taken only with a digit after it: "2.5, x" gives "2.5", but "2.x" gives "2".
  if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
    i += 2;
    while (i < text.size() && is_digit(text[i])) ++i;
  }
  return text.substr(start, i - start);
}

}  // namespace

std::optional<std::string_view> unquote_js_string(std::string_view text) {
  text = trim_white_space(text);
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  // Escapes in the contents are left as written.
  if (text.size() < 2 || !is_js_quote(text.front()) ||
      text.back() != text.front()) {
    return std::nullopt;
  }
  return text.substr(1, text.size() - 2);
}

// White space around the text is tolerated for quoted strings alone; the other forms are compared
// as given. Decimals such as 1.5 are not literals here and give nothing.
std::optional<Literal> parse_zod_literal(std::string_view text) {
  if (std::optional<std::string_view> inner = unquote_js_string(text)) {
    return Literal{LiteralKind::String, std::string(*inner)};
  }
  if (text == "true" || text == "false") {
    return Literal{LiteralKind::Boolean, std::string(text)};
  }
  if (text == "null") return Literal{LiteralKind::Null, "null"};
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || negative)) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) {
    return std::nullopt;
  }
  // from_chars takes the minus sign but not a plus.
  const std::string_view signed_digits = negative ? text : digits;
  // The parsed value serves as a range check and is then dropped: the literal keeps its source
  // text, so "+5" stays "+5". The sign has to be parsed along with the digits, because the lowest
  // int64_t has no positive counterpart.
  int64_t value = 0;
  auto [end, error] = std::from_chars(
      signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  if (error != std::errc() ||
      end != signed_digits.data() + signed_digits.size()) {
    return std::nullopt;
  }
  return Literal{LiteralKind::Integer, std::string(text)};
}

std::vector<std::string> zod_enum_values(std::string_view text) {
  text = trim_white_space(text);
  std::vector<std::string> values;
  // Anything but an array literal, such as the name of a constant, gives an empty list. Within an
  // array, items that are not quoted are skipped, so ["a", B, 'c'] gives a and c.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
    return values;
  }
  for (std::string_view item :
       split_js_top_level(text.substr(1, text.size() - 2))) {
    if (std::optional<std::string_view> inner = unquote_js_string(item)) {
      values.emplace_back(*inner);
    }
  }
  return values;
}

std::optional<std::string> zod_string_format(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5>
      kFormats = {{{".email(", "email"},
                   {".uuid(", "uuid"},
                   {".datetime(", "date-time"},
                   {".date(", "date"},
                   {".url(", "uri"}}};
  // Table order decides, not the order in the text: .url().email() gives "email". The opening
  // parenthesis in the entries keeps ".date(" from matching ".datetime(".
  for (const auto& [call, format] : kFormats) {
    if (text.find(call) != std::string_view::npos) return std::string(format);
  }
  return std::nullopt;
}

ZodChainSummary summarize_zod_chain(std::string_view expression) {
  return summarize_zod_chain(expression, expression, ParenIndex(expression));
}

ZodChainSummary summarize_zod_chain(std::string_view expression,
                                    std::string_view source,
                                    const ParenIndex& source_parens) {
  // `expression` must be a view into `source` itself, not a copy, or this subtraction has no
  // meaning.
  const auto base = static_cast<size_t>(expression.data() - source.data());
  ZodChainSummary summary;
  // Each chain's modifiers, outermost chain first.
  std::vector<std::vector<ZodChainCall>> calls;
  for_each_own_chain(expression, source_parens, base, [&](const Chain& chain) {
    for (const ChainLink& link : chain.links) {
      summary.own_chain += '.';
      summary.own_chain += link.name;
      if (!link.argument) continue;
      summary.own_chain += '(';
      // Keeps just a leading number of the argument, so calls nested in it stay out of own_chain.
      // z.array(z.string().min(1)).max(3) becomes ".array().max(3)", where a search for .min(
      // finds nothing.
      summary.own_chain += leading_number(*link.argument);
      summary.own_chain += ')';
    }
    size_t first = 0;
    if (chain.wrapped()) {
      first = 0;  // the wrapper applies as a call: z.optional(X) ~ X.optional()
    } else if (std::optional<size_t> at = chain.constructor_link()) {
      // Reached at most once per expression: chains before the last one visited are wrappers and
      // take the branch above.
      summary.constructor = chain.links[*at].name;
      summary.argument = chain.links[*at].argument;
      first = *at + 1;
    } else if (chain.root != "z") {
      // For User.partial() the named root is "User", and since `first` stays 0, partial counts as
      // a modifier.
      summary.named_root = chain.root;
    } else {
      // A chain on z without a constructor call, such as a bare z.string, adds no modifiers,
      // though its names are already in own_chain.
      return;
    }
    std::vector<ZodChainCall>& own = calls.emplace_back();
    for (size_t i = first; i < chain.links.size(); ++i) {
      own.push_back({chain.links[i].name, chain.links[i].argument});
    }
    // A wrapper's argument is its wrapped chain, not a modifier's argument.
    if (chain.wrapped()) own.front().argument.reset();
  });
  // Inner chains come first, giving the order in which the modifiers apply.
  // z.optional(z.string().min(2)).nullable() collects [optional, nullable] and then [min], and
  // ends as min, optional, nullable, just as z.string().min(2).optional().nullable() would.
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    summary.modifiers.insert(summary.modifiers.end(), it->begin(), it->end());
  }
  return summary;
}

std::optional<std::string_view> zod_call_argument(std::string_view expression,
                                                  std::string_view name) {
  // Wrappers are seen through: asking for "array" in z.optional(z.array(X)) gives X.
  ZodChainSummary summary = summarize_zod_chain(expression);
  if (summary.constructor != name) return std::nullopt;
  return summary.argument;
}

Constraints zod_constraints(std::string_view text, SchemaKind kind) {
  Constraints constraints;
  std::string_view min;
  std::string_view max;
  // The first match in the text counts, wherever it stands, so nested calls in `text` are matched
  // as well.
  if (auto m = kZodMinRegex->find(text)) min = m->group(text, 1);
  if (auto m = kZodMaxRegex->find(text)) max = m->group(text, 1);
  auto count = [](std::string_view digits) -> std::optional<uint64_t> {
    if (digits.empty()) return std::nullopt;
    return read_count(digits);
  };
  auto number = [](std::string_view value) -> std::optional<std::string> {
    if (value.empty()) return std::nullopt;
    return std::string(value);
  };
  // The same call means different limits by kind: .min(2) is a length for a string, an item count
  // for an array and a lower bound for a number. Bounds of numbers stay text, so 0.5 is kept
  // exactly, while a fractional length or count is left unset.
  switch (kind) {
    case SchemaKind::String:
      constraints.min_length = count(min);
      constraints.max_length = count(max);
      break;
    case SchemaKind::Array:
      constraints.min_items = count(min);
      constraints.max_items = count(max);
      break;
    case SchemaKind::Integer:
    case SchemaKind::Number:
      constraints.minimum = number(min);
      constraints.maximum = number(max);
      break;
    default:
      break;
  }
  return constraints;
}

bool has_zod_runtime_transform(std::string_view text) {
  for (std::string_view call : kZodTransformCalls) {
    // A plain substring search: a hit inside a nested schema or a quoted string counts too.
    if (text.find(call) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace railvane
