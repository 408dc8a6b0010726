/*
 * Builds the single HTML page that holds the drawn map, the map's data as JSON and the viewer
 * script. render_html picks the map to show, whole or cut, makes the SVG and the JSON from it, and
 * hands both to assemble_html, which joins them with the fixed page parts. The JSON is embedded
 * through a measure and append pair that must agree on each escape. Size limits are checked before
 * the page is built and again on the result, and failures come back as a RenderError.
 */
#include "renderer/html.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/json.h"
#include "renderer/assets.h"
#include "renderer/page_budget.h"
#include "renderer/render.h"
#include "renderer/svg.h"
#include "renderer/svg_text.h"

namespace railvane {

namespace {

constexpr size_t kJsonInitialCapacity = 128;

RenderError output_budget() {
  return RenderError{RenderError::Kind::OutputBudget, {}};
}

// Stops at the largest value instead of wrapping, so a huge sum still fails a budget check and
// cannot pass as a small one.
size_t saturating_add(size_t a, size_t b) {
  return a > std::numeric_limits<size_t>::max() - b
             ? std::numeric_limits<size_t>::max()
             : a + b;
}

// Position of the first `byte` at or after `from`, or the size.
size_t find_byte(std::string_view text, char byte, size_t from) {
  // `from` may equal the size after an escape at the very end; the early return also keeps the
  // length below from wrapping.
  if (from >= text.size()) return text.size();
  const void* at = std::memchr(text.data() + from, byte, text.size() - from);
  return at == nullptr
             ? text.size()
             : static_cast<size_t>(static_cast<const char*>(at) - text.data());
}

// The bytes that may need an escape: "<", and the lead bytes of U+2028,
// U+2029 and the bidirectional controls. memchr skips the plain runs
// between them many bytes at a time.
class SpecialBytes {
 public:
  explicit SpecialBytes(std::string_view json)
      : json_(json),
        lt_(find_byte(json, '<', 0)),
        lead_(find_byte(json, '\xE2', 0)),
        arabic_(find_byte(json, '\xD8', 0)) {}

  // The first one at or after `pos`, or the size.
  size_t next(size_t pos) {
    // Each position is searched again only once `pos` has passed it, so one byte's searches
    // together cover the text about once, and a byte that has run out stays at the size. This
    // relies on `pos` never going backwards.
    if (lt_ < pos) lt_ = find_byte(json_, '<', pos);
    if (lead_ < pos) lead_ = find_byte(json_, '\xE2', pos);
    if (arabic_ < pos) arabic_ = find_byte(json_, '\xD8', pos);
    return std::min({lt_, lead_, arabic_});
  }

 private:
  std::string_view json_;
  size_t lt_;
  size_t lead_;
  size_t arabic_;
};

// Whether the lead byte at `pos` starts U+2028 or U+2029.
bool is_line_separator_at(std::string_view json, size_t pos) {
  // The length is tested first, so a lead byte within the last two places is never read past the
  // end. U+2028 is E2 80 A8 and U+2029 is E2 80 A9.
  return pos + 2 < json.size() && json[pos] == '\xE2' &&
         json[pos + 1] == '\x80' &&
         (json[pos + 2] == '\xA8' || json[pos + 2] == '\xA9');
}

}  // namespace

// Must take the same branches as append_data_island, or the size would not match what is written.
// The five bytes of "a<b" with its quotes become 10, as "<" grows from one byte to six.
std::optional<size_t> measure_data_island(std::string_view json,
                                          size_t budget) {
  // Each escape turns one or three bytes into six.
  size_t total = json.size();
  SpecialBytes special(json);
  for (size_t pos = special.next(0); pos < json.size();
       pos = special.next(pos)) {
    if (json[pos] == '<') {
      total = saturating_add(total, 5);
      pos += 1;
    } else if (is_line_separator_at(json, pos)) {
      total = saturating_add(total, 3);
      pos += 3;
    } else if (const size_t bidi = bidi_control_at(json, pos); bidi != 0) {
      total = saturating_add(total, 6 - bidi);
      pos += bidi;
    } else {
      pos += 1;
    }
    if (total > budget) return std::nullopt;
  }
  // JSON without any special byte never enters the loop, so its plain size is checked here.
  if (total > budget) return std::nullopt;
  return total;
}

void append_data_island(std::string& out, std::string_view json) {
  size_t copied = 0;
  SpecialBytes special(json);
  for (size_t pos = special.next(0); pos < json.size();
       pos = special.next(pos)) {
    if (json[pos] == '<') {
      out.append(json.substr(copied, pos - copied));
      out += "\\u003c";
      copied = ++pos;
    } else if (is_line_separator_at(json, pos)) {
      out.append(json.substr(copied, pos - copied));
      out += json[pos + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      pos += 3;
      copied = pos;
    } else if (const size_t bidi = bidi_control_at(json, pos); bidi != 0) {
      // Inside a string of the document (nowhere else can it stand): the
      // viewer draws U+FFFD in its place.
      out.append(json.substr(copied, pos - copied));
      out += "\\ufffd";
      pos += bidi;
      copied = pos;
    } else {
      // Another character with the same lead byte, such as "…", needs no escape: it stays in the
      // pending run and is copied with it.
      ++pos;
    }
  }
  out.append(json.substr(copied));
}

Result<std::string, RenderError> page_map_json(const ApiMap& map) {
  std::string json;
  json.reserve(kJsonInitialCapacity);
  if (auto written = write_map_json_compact(map, json); !written) {
    return unexpected(
        RenderError{RenderError::Kind::Serialize, written.error().message});
  }
  return json;
}

Result<std::string, RenderError> assemble_html(const ApiMap& map,
                                               const RenderOptions& options,
                                               std::string_view svg,
                                               std::string_view json,
                                               std::string_view notice) {
  const auto island_size = measure_data_island(json, kSvgOutputBudget);
  if (!island_size) return unexpected(output_budget());

  // The notice is counted at six bytes for each of its own, as room for escapes. An oversized page
  // is refused here, before its memory is reserved.
  const size_t estimate =
      saturating_add(saturating_add(*island_size, svg.size()),
                     saturating_add(kPageAllowance, notice.size() * 6));
  if (estimate > kPageOutputBudget) return unexpected(output_budget());

  const std::string title = escape_xml(map_title(map, options));
  std::string page;
  page.reserve(estimate);
  page += kPageHeadStart;
  page += title;
  page += kPageHeadTitleEnd;
  page += assets::page_stylesheet_asset();
  page += kPageHeadEnd;
  page += kPageHeaderStart;
  page += kHomePageUrl;
  page += kPageProductLinkEnd;
  page += title;
  page += kPageChipEnd;
  page += assets::page_toolbar_asset();
  // The SVG is already markup and goes in as it is, while the title and the notice are escaped as
  // text.
  page += svg;
  if (!notice.empty()) {
    page += kPageNoticeStart;
    page += escape_xml(notice);
    page += kPageNoticeEnd;
  }
  page += assets::page_tail_asset();
  page += kPageIslandStart;
  append_data_island(page, json);
  page += kPageIslandEnd;
  page += assets::viewer_script_asset();
  page += kPageEnd;
  // The estimate covers the fixed parts and the title by an allowance, so the real size is checked
  // as well.
  if (page.size() > kPageOutputBudget) return unexpected(output_budget());
  return page;
}

Result<std::string, RenderError> render_html(const ApiMap& map,
                                             const RenderOptions& options) {
  // A map over the page budget is shown in part, with a notice saying so.
  const auto cut = cut_to_page_budget(map);
  // `shown` refers into `cut`, which must live until the page is assembled. Drawing and data both
  // come from it, so the viewer finds the same records in each.
  const ApiMap& shown = cut ? cut->map : map;
  const std::string notice = cut ? page_budget_notice(map, *cut) : "";
  auto svg = render_svg_document(shown, options, true);
  if (!svg) return unexpected(std::move(svg).error());
  auto json = page_map_json(shown);
  if (!json) return unexpected(std::move(json).error());
  return assemble_html(shown, options, *svg, *json, notice);
}

// `detail` is used for Serialize only; the other kinds have fixed texts.
std::string RenderError::message() const {
  switch (kind) {
    case Kind::Serialize:
      return "failed to serialize map data: " + detail;
    case Kind::MapDimensions:
      return "map dimensions exceed the renderer budget";
    case Kind::OutputBudget:
      return "rendered artifact exceeds the renderer output budget";
  }
  // Reached only if `kind` holds none of the listed values. Without a default case, compilers can
  // warn when a new kind is not handled.
  return "rendered artifact exceeds the renderer output budget";
}

}  // namespace railvane
