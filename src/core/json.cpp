#include "core/json.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/lead_gate.h"
#include "core/parallel.h"
#include "core/text.h"

namespace railvane {

Status<JsonWriteError> StringSink::write(std::string_view bytes) {
  out_.append(bytes);
  return Ok{};
}

Status<JsonWriteError> BudgetWriter::write(std::string_view bytes) {
  return add(bytes.size());
}

Status<JsonWriteError> BudgetWriter::add(uint64_t bytes) {
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const uint64_t total = bytes > max - written ? max : written + bytes;
  if (total > limit) {
    return unexpected(JsonWriteError{"serialized output budget exceeded"});
  }
  written = total;
  return Ok{};
}

std::string_view json_name(Confidence value) {
  switch (value) {
    case Confidence::Inferred:
      return "inferred";
    case Confidence::Exact:
      return "exact";
  }
  return "";
}

std::string_view json_name(Severity value) {
  switch (value) {
    case Severity::Info:
      return "info";
    case Severity::Warning:
      return "warning";
    case Severity::Error:
      return "error";
  }
  return "";
}

std::string_view json_name(ParameterLocation value) {
  switch (value) {
    case ParameterLocation::Path:
      return "path";
    case ParameterLocation::Query:
      return "query";
    case ParameterLocation::Header:
      return "header";
    case ParameterLocation::Cookie:
      return "cookie";
  }
  return "";
}

std::string_view json_name(EvidenceKind value) {
  switch (value) {
    case EvidenceKind::Framework:
      return "framework";
    case EvidenceKind::Call:
      return "call";
    case EvidenceKind::Import:
      return "import";
    case EvidenceKind::Configuration:
      return "configuration";
    case EvidenceKind::OpenApi:
      return "open-api";
    case EvidenceKind::Heuristic:
      return "heuristic";
  }
  return "";
}

std::string_view json_name(SchemaKind value) {
  switch (value) {
    case SchemaKind::Object:
      return "object";
    case SchemaKind::Array:
      return "array";
    case SchemaKind::String:
      return "string";
    case SchemaKind::Integer:
      return "integer";
    case SchemaKind::Number:
      return "number";
    case SchemaKind::Boolean:
      return "boolean";
    case SchemaKind::Null:
      return "null";
    case SchemaKind::Union:
      return "union";
    case SchemaKind::Intersection:
      return "intersection";
    case SchemaKind::Unknown:
      return "unknown";
  }
  return "";
}

std::string_view json_name(LiteralKind value) {
  switch (value) {
    case LiteralKind::String:
      return "string";
    case LiteralKind::Integer:
      return "integer";
    case LiteralKind::Number:
      return "number";
    case LiteralKind::Boolean:
      return "boolean";
    case LiteralKind::Null:
      return "null";
  }
  return "";
}

std::string_view json_name(DependencyKind value) {
  const size_t i = static_cast<size_t>(value);
  return i < std::size(kDependencyKindNames) ? kDependencyKindNames[i] : "";
}

namespace {

// Whether none of the eight bytes at `p` needs an escape or a UTF-8 check:
// no control character, no byte from 0x80, no '"' and no '\\'.
bool plain_word(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // A byte below n sets its high bit in (w - n * kOnes) & ~w, for n <= 0x80.
  auto has_below = [&](uint64_t v, uint64_t n) {
    return ((v - n * kOnes) & ~v & kHigh) != 0;
  };
  return (w & kHigh) == 0 && !has_below(w, 0x20) &&
         !has_below(w ^ (0x22 * kOnes), 1) && !has_below(w ^ (0x5C * kOnes), 1);
}

// The end of the run from `from` that needs no escape and no UTF-8 check:
// the first control character, byte from 0x80, '"' or '\\', or the end.
size_t plain_run_end(std::string_view text, size_t from) {
  const char* const bytes = text.data();
  const size_t size = text.size();
  size_t i = from;
  // Plain ASCII runs are the bulk of every document: skipped a block of
  // sixteen or a word of eight bytes at a time while it holds nothing to
  // look at.
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // As signed bytes, the control characters and the bytes from 0x80 are
    // exactly those below 0x20.
    const __m128i found =
        _mm_or_si128(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20)),
                     _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                  _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
    if (const int mask = _mm_movemask_epi8(found); mask != 0)
      return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (i + 8 <= size && plain_word(bytes + i)) i += 8;
  while (i < size) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

// Escapes `text` (without quotes), handing the output to `emit` in runs.
// Map texts are repaired where they enter the model; repairing here again
// keeps the document valid UTF-8 whatever a caller put in.
template <class Emit>
void escape_json_text(std::string_view text, Emit&& emit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* const bytes = text.data();
  const size_t size = text.size();
  size_t run = 0;  // start of the pending unescaped run
  size_t i = 0;
  while (i < size) {
    i = plain_run_end(text, i);
    if (i == size) break;
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80) {
      size_t len;
      if (decode_utf8(text, i, len) != 0xFFFD ||
          text.substr(i, len) == "\xEF\xBF\xBD") {
        i += len;
        continue;
      }
      emit(text.substr(run, i - run));
      emit("\xEF\xBF\xBD");
      i += len;
      run = i;
      continue;
    }
    emit(text.substr(run, i - run));
    switch (b) {
      case '"':
        emit("\\\"");
        break;
      case '\\':
        emit("\\\\");
        break;
      case '\b':
        emit("\\b");
        break;
      case '\t':
        emit("\\t");
        break;
      case '\n':
        emit("\\n");
        break;
      case '\f':
        emit("\\f");
        break;
      case '\r':
        emit("\\r");
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
        emit(std::string_view(esc, 6));
      }
    }
    ++i;
    run = i;
  }
  emit(text.substr(run));
}

// Gathers the writer's tokens into chunks for a sink: one sink call per
// token would cost more than the writing itself. After the first sink
// failure every write is a no-op.
class ChunkedOutput {
 public:
  explicit ChunkedOutput(JsonSink& sink) : sink_(sink) {}

  // Most tokens fit the chunk's room: one copy, nothing else. Most are a
  // few bytes too, copied inline rather than through a library call.
  void put(std::string_view bytes) {
    const size_t size = bytes.size();
    if (size <= kChunk - used_) {
      char* to = buffer_ + used_;
      if (size <= 8) {
        for (size_t i = 0; i < size; ++i) to[i] = bytes[i];
      } else {
        std::memcpy(to, bytes.data(), size);
      }
      used_ += size;
      return;
    }
    put_past_chunk(bytes);
  }

  void put_byte(char byte) {
    if (used_ < kChunk) {
      buffer_[used_++] = byte;
      return;
    }
    put_past_chunk(std::string_view(&byte, 1));
  }

  // The first `size` bytes at `from`, where at least kPadded bytes can be
  // read: a block of that fixed size is copied when the chunk has room, at
  // less cost than a copy of the exact size.
  static constexpr size_t kPadded = 16;
  void put_from_padded(const char* from, size_t size) {
    if (size <= kPadded && kPadded <= kChunk - used_) {
      std::memcpy(buffer_ + used_, from, kPadded);
      used_ += size;
      return;
    }
    put(std::string_view(from, size));
  }

  // '"', `text` (which needs no escape), '"' and `suffix`: the one room
  // test and copy of the document's most common token.
  void put_quoted(std::string_view text, std::string_view suffix) {
    const size_t size = text.size() + 2 + suffix.size();
    if (size <= kChunk - used_) {
      char* to = buffer_ + used_;
      *to++ = '"';
      std::memcpy(to, text.data(), text.size());
      to += text.size();
      *to++ = '"';
      for (char c : suffix) *to++ = c;
      used_ += size;
      return;
    }
    put_byte('"');
    put(text);
    put_byte('"');
    put(suffix);
  }

  bool ok() const { return ok_; }

  Status<JsonWriteError> finish() {
    flush();
    if (!ok_) return unexpected(std::move(error_));
    return Ok{};
  }

 private:
  static constexpr size_t kChunk = 16384;

  void put_past_chunk(std::string_view bytes) {
    flush();
    if (bytes.size() >= kChunk) {
      hand_over(bytes);
      return;
    }
    std::memcpy(buffer_, bytes.data(), bytes.size());
    used_ = bytes.size();
  }

  void flush() {
    if (used_ == 0) return;
    hand_over(std::string_view(buffer_, used_));
    used_ = 0;
  }

  void hand_over(std::string_view bytes) {
    if (!ok_) return;
    if (auto s = sink_.write(bytes); !s) {
      ok_ = false;
      error_ = std::move(s).error();
    }
  }

  JsonSink& sink_;
  bool ok_ = true;
  JsonWriteError error_;
  // Bytes not yet handed to the sink; after a failure they are dropped.
  char buffer_[kChunk];
  size_t used_ = 0;
};

// Counts the bytes the writer would produce, copying nothing; stops the
// writer once the count passes `limit`.
class CountingOutput {
 public:
  explicit CountingOutput(uint64_t limit) : limit_(limit) {}
  void put(std::string_view bytes) { count_ += bytes.size(); }
  void put_byte(char) { ++count_; }
  void put_from_padded(const char*, size_t size) { count_ += size; }
  void put_quoted(std::string_view text, std::string_view suffix) {
    count_ += text.size() + 2 + suffix.size();
  }
  bool ok() const { return count_ <= limit_; }
  uint64_t count() const { return count_; }
  void add(uint64_t bytes) { count_ += bytes; }

 private:
  uint64_t limit_;
  uint64_t count_ = 0;
};

// Counts at least the bytes the writer would produce: a text is not read,
// and counts as if each of its bytes took the longest escape, a control
// character's six ("\u00xx"; an ill-formed byte's replacement takes three).
class BoundingOutput : public CountingOutput {
 public:
  static constexpr uint64_t kLongestEscape = 6;
  BoundingOutput() : CountingOutput(std::numeric_limits<uint64_t>::max()) {}
  void put_text_bound(std::string_view text) {
    put_quoted({}, {});
    add(kLongestEscape * text.size());
  }
};

// The map's lists, in document order.
enum class MapList : uint8_t {
  Endpoints,
  Schemas,
  Dependencies,
  Relations,
  Diagnostics
};
constexpr MapList kMapLists[] = {MapList::Endpoints, MapList::Schemas,
                                 MapList::Dependencies, MapList::Relations,
                                 MapList::Diagnostics};

// Calls f(name, list) with list `which` of the map.
template <class F>
decltype(auto) with_map_list(const ApiMap& map, MapList which, F&& f) {
  switch (which) {
    case MapList::Endpoints:
      return f("endpoints", map.endpoints);
    case MapList::Schemas:
      return f("schemas", map.schemas);
    case MapList::Dependencies:
      return f("dependencies", map.dependencies);
    case MapList::Relations:
      return f("relations", map.relations);
    case MapList::Diagnostics:
      break;  // below, where every path returns
  }
  return f("diagnostics", map.diagnostics);
}

size_t list_size(const ApiMap& map, MapList which) {
  return with_map_list(map, which, [](std::string_view, const auto& list) {
    return list.size();
  });
}

// Where a writer takes the elements of the map's lists from, rendered
// elsewhere: put(which, out) writes every element of list `which`, each
// after its separator, into `out`.
template <class Output>
class ListPieces {
 public:
  virtual ~ListPieces() = default;
  virtual void put(MapList which, Output& out) = 0;
};

// Streams the map document into `Output` (one of those above); the record
// loops stop early once the output refuses more.
template <class Output>
class MapWriter {
 public:
  MapWriter(Output& out, JsonLayout layout)
      : out_(out), pretty_(layout == JsonLayout::Pretty) {}

  // The lists' elements come from `pieces` when one is given.
  void run(const ApiMap& map, ListPieces<Output>* pieces = nullptr) {
    pieces_ = pieces;
    first_.reserve(16);
    write_map(map);
  }

  // Elements [begin, end) of list `which`, each after its separator, as
  // they stand in the whole document.
  void run_piece(const ApiMap& map, MapList which, size_t begin, size_t end) {
    first_.assign({0, begin == 0 ? uint8_t{1} : uint8_t{0}});
    with_map_list(map, which, [&](std::string_view, const auto& list) {
      for (size_t i = begin; i < end && out_.ok(); ++i) {
        separate();
        write_element(list[i]);
      }
    });
  }

 private:
  void put(std::string_view bytes) { out_.put(bytes); }

  // A line feed and the indentation of `depth`, after a comma when `comma`:
  // the usual indentation goes out as one token.
  void newline_indent(size_t depth, bool comma) {
    static constexpr std::string_view kBreak =
        ",\n                                                                ";
    static constexpr size_t kSpaces = kBreak.size() - 2;
    size_t n = depth * 2;
    const size_t first = n < kSpaces ? n : kSpaces;
    static_assert(kBreak.size() >= ChunkedOutput::kPadded + 1);
    out_.put_from_padded(kBreak.data() + (comma ? 0 : 1),
                         first + (comma ? 2 : 1));
    n -= first;
    while (n > 0) {
      const size_t chunk = n < kSpaces ? n : kSpaces;
      put(kBreak.substr(2, chunk));
      n -= chunk;
    }
  }

  // Before a member or an element of the innermost open container.
  void separate() {
    const bool first = first_.back();
    first_.back() = false;
    if (pretty_) {
      newline_indent(first_.size(), !first);
    } else if (!first) {
      out_.put_byte(',');
    }
  }

  void open(char bracket) {
    out_.put_byte(bracket);
    first_.push_back(true);
  }

  void close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (pretty_ && !empty) newline_indent(first_.size(), false);
    out_.put_byte(bracket);
  }

  void key(std::string_view name) {
    separate();
    // Fixed ASCII keys, nothing to escape.
    out_.put_quoted(name, pretty_ ? ": " : ":");
  }

  void text(std::string_view value) {
    if constexpr (std::is_same_v<Output, BoundingOutput>) {
      out_.put_text_bound(value);
    } else if (plain_run_end(value, 0) == value.size()) {
      out_.put_quoted(value, {});
    } else {
      out_.put_byte('"');
      escape_json_text(value, [this](std::string_view s) { put(s); });
      out_.put_byte('"');
    }
  }

  void number(uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    put(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  }

  void member_text(std::string_view name, std::string_view value) {
    key(name);
    text(value);
  }
  void member_number(std::string_view name, uint64_t value) {
    key(name);
    number(value);
  }
  void member_bool(std::string_view name, bool value) {
    key(name);
    put(value ? "true" : "false");
  }
  void member_optional_text(std::string_view name,
                            const std::optional<std::string>& value) {
    if (value) member_text(name, *value);
  }
  void member_optional_number(std::string_view name,
                              const std::optional<uint64_t>& value) {
    if (value) member_number(name, *value);
  }

  // An array member whose elements `write_one` writes; the caller decides
  // whether the member appears at all.
  template <class List, class WriteOne>
  void member_array(std::string_view name, const List& list,
                    WriteOne&& write_one) {
    key(name);
    open('[');
    for (const auto& element : list) {
      if (!out_.ok()) return;
      separate();
      write_one(element);
    }
    close(']');
  }

  void member_text_array(std::string_view name,
                         const std::vector<std::string>& list) {
    member_array(name, list, [this](const std::string& s) { text(s); });
  }

  // An element of one of the map's lists.
  void write_element(const Endpoint& e) { write_endpoint(e); }
  void write_element(const Schema& s) { write_schema(s); }
  void write_element(const Dependency& d) { write_dependency(d); }
  void write_element(const Relation& r) { write_relation(r); }
  void write_element(const Diagnostic& d) { write_diagnostic(d); }

  void write_map(const ApiMap& map) {
    open('{');
    member_number("schema_version", map.schema_version);
    key("project");
    write_project(map.project);
    for (MapList which : kMapLists) {
      // An empty schema list is left out; the other lists always appear.
      if (which == MapList::Schemas && map.schemas.empty()) continue;
      with_map_list(map, which, [&](std::string_view name, const auto& list) {
        if (pieces_ == nullptr) {
          member_array(name, list, [this](const auto& e) { write_element(e); });
          return;
        }
        key(name);
        open('[');
        pieces_->put(which, out_);
        first_.back() = list.empty() ? 1 : 0;
        close(']');
      });
    }
    close('}');
  }

  void write_project(const Project& p) {
    open('{');
    member_text("name", p.name);
    member_text("root", p.root);
    member_text_array("frameworks", p.frameworks);
    close('}');
  }

  void write_endpoint(const Endpoint& e) {
    open('{');
    member_text("id", e.id);
    member_text("method", e.method);
    member_text("path", e.path);
    member_text("display_path", e.display_path);
    member_text("district", e.district);
    member_text("framework", e.framework);
    member_optional_text("operation_id", e.operation_id);
    if (!e.tags.empty()) member_text_array("tags", e.tags);
    if (!e.sources.empty()) {
      member_array("sources", e.sources,
                   [this](const SourceLocation& s) { write_location(s); });
    }
    if (e.spec_only) member_bool("spec_only", true);
    if (e.contract) {
      key("contract");
      write_contract(*e.contract);
    }
    close('}');
  }

  void write_contract(const Contract& c) {
    open('{');
    member_text("confidence", json_name(c.confidence));
    const Request& r = c.request;
    if (!r.parameters.empty() || !r.bodies.empty()) {
      key("request");
      open('{');
      if (!r.parameters.empty()) {
        member_array("parameters", r.parameters,
                     [this](const Parameter& p) { write_parameter(p); });
      }
      if (!r.bodies.empty()) {
        member_array("bodies", r.bodies,
                     [this](const Content& b) { write_content(b); });
      }
      close('}');
    }
    if (!c.responses.empty()) {
      member_array("responses", c.responses, [this](const Response& response) {
        write_response(response);
      });
    }
    write_evidence_list(c.evidence, false);
    close('}');
  }

  void write_parameter(const Parameter& p) {
    open('{');
    member_text("name", p.name);
    member_text("location", json_name(p.location));
    member_bool("required", p.required);
    member_text("schema_id", p.schema_id);
    close('}');
  }

  void write_content(const Content& c) {
    open('{');
    member_text("media_type", c.media_type);
    member_text("schema_id", c.schema_id);
    if (c.required) member_bool("required", true);
    close('}');
  }

  void write_response(const Response& r) {
    open('{');
    member_text("status", r.status);
    if (!r.contents.empty()) {
      member_array("contents", r.contents,
                   [this](const Content& c) { write_content(c); });
    }
    close('}');
  }

  void write_evidence_list(const std::vector<Evidence>& list,
                           bool even_when_empty) {
    if (list.empty() && !even_when_empty) return;
    member_array("evidence", list,
                 [this](const Evidence& e) { write_evidence(e); });
  }

  void write_evidence(const Evidence& e) {
    open('{');
    member_text("kind", json_name(e.kind));
    member_text("detail", e.detail);
    if (e.source) {
      key("source");
      write_location(*e.source);
    }
    close('}');
  }

  void write_location(const SourceLocation& s) {
    open('{');
    member_text("file", s.file);
    member_number("line", s.line);
    member_number("column", s.column);
    close('}');
  }

  void write_diagnostic(const Diagnostic& d) {
    open('{');
    member_text("code", d.code);
    member_text("severity", json_name(d.severity));
    member_text("message", d.message);
    if (d.source) {
      key("source");
      write_location(*d.source);
    }
    close('}');
  }

  void write_literal(const Literal& l) {
    open('{');
    member_text("kind", json_name(l.kind));
    member_text("value", l.value);
    close('}');
  }

  void write_schema(const Schema& s) {
    open('{');
    member_text("id", s.id);
    member_optional_text("name", s.name);
    member_text("kind", json_name(s.kind));
    member_optional_text("format", s.format);
    if (!s.properties.empty()) {
      member_array("properties", s.properties, [this](const SchemaProperty& p) {
        open('{');
        member_text("name", p.name);
        member_text("schema_id", p.schema_id);
        member_bool("required", p.required);
        close('}');
      });
    }
    member_optional_text("items", s.items);
    if (!s.variants.empty()) member_text_array("variants", s.variants);
    if (!s.enum_values.empty()) {
      member_array("enum_values", s.enum_values,
                   [this](const Literal& l) { write_literal(l); });
    }
    if (s.const_value) {
      key("const_value");
      write_literal(*s.const_value);
    }
    if (!s.constraints.is_empty()) {
      const Constraints& c = s.constraints;
      key("constraints");
      open('{');
      member_optional_number("min_length", c.min_length);
      member_optional_number("max_length", c.max_length);
      member_optional_text("minimum", c.minimum);
      member_optional_text("maximum", c.maximum);
      member_optional_number("min_items", c.min_items);
      member_optional_number("max_items", c.max_items);
      member_optional_text("pattern", c.pattern);
      close('}');
    }
    if (s.nullable) member_bool("nullable", true);
    member_text("confidence", json_name(s.confidence));
    write_evidence_list(s.evidence, false);
    close('}');
  }

  void write_dependency(const Dependency& d) {
    open('{');
    member_text("id", d.id);
    member_text("name", d.name);
    member_text("kind", json_name(d.kind));
    if (d.pinned) member_bool("pinned", true);
    if (!d.packages.empty()) member_text_array("packages", d.packages);
    close('}');
  }

  void write_relation(const Relation& r) {
    open('{');
    member_text("endpoint_id", r.endpoint_id);
    member_text("dependency_id", r.dependency_id);
    member_text("confidence", json_name(r.confidence));
    write_evidence_list(r.evidence, true);
    close('}');
  }

  Output& out_;
  const bool pretty_;
  ListPieces<Output>* pieces_ = nullptr;
  // One flag per open container: no member or element written yet.
  std::vector<uint8_t> first_;
};

// A large map's lists cut into runs of elements that workers render or
// count apart, in document order.
struct PiecePlan {
  // Elements per piece: some 20 to 60 KB of text on real maps.
  static constexpr size_t kElements = 32;
  // Below this many elements, the workers' start costs more than they save.
  static constexpr size_t kMinElements = 8 * kElements;

  struct Piece {
    MapList list;
    size_t begin;
    size_t end;
  };

  explicit PiecePlan(const ApiMap& map) {
    size_t elements = 0;
    for (MapList which : kMapLists) {
      const size_t size = list_size(map, which);
      elements += size;
      for (size_t begin = 0; begin < size; begin += kElements)
        pieces.push_back({which, begin, std::min(size, begin + kElements)});
    }
    worth_a_pool = elements >= kMinElements && available_cores() > 1;
  }

  std::vector<Piece> pieces;
  bool worth_a_pool = false;
};

// Renders the elements of a large map's lists on the pool, a piece at a
// time, while the writer hands the finished pieces to its output in
// document order. Workers stay at most kAhead pieces ahead of the writer,
// so the text held at once stays small whatever the map's size. A piece
// changes hands through its slot's counter alone: a lock taken at each
// piece by the writer and by every worker kept the writer waiting longer
// than the workers took to render.
class PieceRun final : public ListPieces<ChunkedOutput> {
 public:
  PieceRun(const ApiMap& map, JsonLayout layout)
      : map_(map), layout_(layout), plan_(map) {}

  ~PieceRun() override {
    gate_.stop();  // the pool joins before the members go
  }

  PieceRun(const PieceRun&) = delete;
  PieceRun& operator=(const PieceRun&) = delete;

  bool worthwhile() const { return plan_.worth_a_pool; }

  // Starts the workers; false when no thread could start (the writer then
  // renders the lists itself).
  bool start() {
    slots_ = std::make_unique<Slot[]>(kAhead);
    try {
      pool_ = std::jthread([this] {
        try {
          parallel_for(plan_.pieces.size(), 0, [this](size_t k) { render(k); });
        } catch (...) {
          fail(std::current_exception());  // the pool could not run
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void put(MapList which, ChunkedOutput& out) override {
    const std::vector<PiecePlan::Piece>& pieces = plan_.pieces;
    for (; next_ < pieces.size() && pieces[next_].list == which; ++next_) {
      Slot& slot = slots_[next_ % kAhead];
      const auto mark = static_cast<uint32_t>(next_ + 1);
      for (uint32_t seen = slot.filled.load(std::memory_order_acquire);
           seen != mark; seen = slot.filled.load(std::memory_order_acquire)) {
        if (failed_.load()) std::rethrow_exception(failure_);
        slot.filled.wait(seen, std::memory_order_acquire);
      }
      if (out.ok()) out.put(slot.text);  // after a failure, nowhere
      // The slot keeps its text's room for the piece after next: no piece
      // after the first round allocates.
      gate_.taken(next_ + 1);
    }
  }

 private:
  // Piece k goes in slot k % kAhead, marked with k + 1 once it is there.
  struct Slot {
    std::string text;
    std::atomic<uint32_t> filled{0};
  };
  static constexpr size_t kAhead = 32;
  static constexpr size_t kRoom = kAhead / 4;
  // Marks every slot once a worker failed: the writer looks no further.
  static constexpr uint32_t kFailed = UINT32_MAX;

  void render(size_t k) {
    if (!gate_.wait_for_room(k)) return;
    Slot& slot = slots_[k % kAhead];
    try {
      std::string text = std::move(slot.text);
      text.clear();
      text.reserve(kTextReserve);
      StringSink sink(text);
      ChunkedOutput out(sink);
      const PiecePlan::Piece& piece = plan_.pieces[k];
      MapWriter<ChunkedOutput>(out, layout_)
          .run_piece(map_, piece.list, piece.begin, piece.end);
      (void)out.finish();  // a string never refuses
      slot.text = std::move(text);
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    slot.filled.store(static_cast<uint32_t>(k + 1), std::memory_order_release);
    slot.filled.notify_all();
  }

  // The first failure (out of memory, say) stops every worker and is thrown
  // again to the writer.
  void fail(std::exception_ptr failure) {
    {
      std::lock_guard<std::mutex> hold(failure_lock_);
      if (failed_.load()) return;
      failure_ = std::move(failure);
      failed_.store(true);
    }
    gate_.stop();
    for (size_t i = 0; i < kAhead; ++i) {
      slots_[i].filled.store(kFailed, std::memory_order_release);
      slots_[i].filled.notify_all();
    }
  }

  // Room for a piece's text at once: most fit.
  static constexpr size_t kTextReserve = 64 * 1024;

  const ApiMap& map_;
  const JsonLayout layout_;
  const PiecePlan plan_;
  size_t next_ = 0;  // the writer's next piece
  std::unique_ptr<Slot[]> slots_;

  // Holds the workers within kAhead pieces of the writer.
  LeadGate gate_{kAhead, kRoom};

  std::mutex failure_lock_;
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;  // set once, before failed_

  std::jthread pool_;  // last: joined before the state above goes
};

}  // namespace

Status<JsonWriteError> write_map_json(const ApiMap& map, JsonLayout layout,
                                      JsonSink& sink) {
  ChunkedOutput out(sink);
  PieceRun pieces(map, layout);
  const bool apart = pieces.worthwhile() && pieces.start();
  MapWriter(out, layout).run(map, apart ? &pieces : nullptr);
  return out.finish();
}

namespace {

// Each list's count, added where the list stands.
template <class Counter>
class CountedLists final : public ListPieces<Counter> {
 public:
  void put(MapList which, Counter& out) override {
    out.add(totals[static_cast<size_t>(which)]);
  }
  uint64_t totals[std::size(kMapLists)] = {};
};

// The count of the document, a large map's lists counted apart on the pool
// and added in: the same sum.
template <class Counter, class Make>
uint64_t count_map(const ApiMap& map, JsonLayout layout, Make make) {
  Counter out = make();
  const PiecePlan plan(map);
  if (!plan.worth_a_pool) {
    MapWriter(out, layout).run(map);
    return out.count();
  }
  std::vector<uint64_t> counts(plan.pieces.size());
  parallel_for(plan.pieces.size(), 0, [&](size_t k) {
    const PiecePlan::Piece& piece = plan.pieces[k];
    Counter part = make();
    MapWriter(part, layout).run_piece(map, piece.list, piece.begin, piece.end);
    counts[k] = part.count();
  });
  CountedLists<Counter> lists;
  for (size_t k = 0; k < counts.size(); ++k)
    lists.totals[static_cast<size_t>(plan.pieces[k].list)] += counts[k];
  MapWriter(out, layout).run(map, &lists);
  return out.count();
}

}  // namespace

uint64_t map_json_size(const ApiMap& map, JsonLayout layout) {
  return count_map<CountingOutput>(map, layout, [] {
    return CountingOutput(std::numeric_limits<uint64_t>::max());
  });
}

uint64_t map_json_size_bound(const ApiMap& map, JsonLayout layout) {
  return count_map<BoundingOutput>(map, layout,
                                   [] { return BoundingOutput(); });
}

Status<JsonWriteError> write_map_json_pretty(const ApiMap& map,
                                             std::string& out) {
  StringSink sink(out);
  return write_map_json(map, JsonLayout::Pretty, sink);
}

Status<JsonWriteError> write_map_json_compact(const ApiMap& map,
                                              std::string& out) {
  StringSink sink(out);
  return write_map_json(map, JsonLayout::Compact, sink);
}

Status<JsonWriteError> measure_map_json(const ApiMap& map,
                                        BudgetWriter& writer) {
  // Counted, not written; the count stops soon after it passes the room.
  const uint64_t room =
      writer.written < writer.limit ? writer.limit - writer.written : 0;
  CountingOutput out(room);
  MapWriter(out, JsonLayout::Compact).run(map);
  return writer.add(out.count());
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  escape_json_text(text, [&out](std::string_view s) { out.append(s); });
  out.push_back('"');
}

}  // namespace railvane
