#include "renderer/html.h"

#include <limits>

#include "core/json.h"
#include "renderer/assets.h"
#include "renderer/render.h"
#include "renderer/svg.h"
#include "renderer/svg_text.h"

namespace railvane {

namespace {

constexpr size_t kJsonInitialCapacity = 128;

RenderError output_budget() {
  return RenderError{RenderError::Kind::OutputBudget, {}};
}

// U+2028 and U+2029 in UTF-8 share these two leading bytes.
bool is_line_separator_at(std::string_view text, size_t pos) {
  return pos + 2 < text.size() && text[pos] == '\xE2' &&
         text[pos + 1] == '\x80' &&
         (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9');
}

size_t saturating_add(size_t a, size_t b) {
  return a > std::numeric_limits<size_t>::max() - b
             ? std::numeric_limits<size_t>::max()
             : a + b;
}

}  // namespace

std::optional<size_t> measure_data_island(std::string_view json,
                                          size_t budget) {
  size_t total = 0;
  for (size_t pos = 0; pos < json.size();) {
    size_t step = 1;
    size_t added = 1;
    if (json[pos] == '<') {
      added = 6;
    } else if (is_line_separator_at(json, pos)) {
      step = 3;
      added = 6;
    }
    total += added;
    if (total > budget) return std::nullopt;
    pos += step;
  }
  return total;
}

void append_data_island(std::string& out, std::string_view json) {
  size_t copied = 0;
  for (size_t pos = 0; pos < json.size();) {
    if (json[pos] == '<') {
      out.append(json.substr(copied, pos - copied));
      out += "\\u003c";
      copied = ++pos;
    } else if (is_line_separator_at(json, pos)) {
      out.append(json.substr(copied, pos - copied));
      out += json[pos + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      pos += 3;
      copied = pos;
    } else {
      ++pos;
    }
  }
  out.append(json.substr(copied));
}

Result<std::string, RenderError> render_html(const ApiMap& map,
                                             const RenderOptions& options) {
  auto svg = render_svg_document(map, options, true);
  if (!svg) return unexpected(std::move(svg).error());

  std::string json;
  json.reserve(kJsonInitialCapacity);
  if (auto written = write_map_json_compact(map, json); !written) {
    return unexpected(
        RenderError{RenderError::Kind::Serialize, written.error().message});
  }

  const auto island_size = measure_data_island(json, kSvgOutputBudget);
  if (!island_size) return unexpected(output_budget());
  std::string island;
  island.reserve(*island_size);
  append_data_island(island, json);
  json = std::string();

  const size_t estimate = saturating_add(
      saturating_add(island.size(), svg->size()), kPageAllowance);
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
  page += *svg;
  page += assets::page_tail_asset();
  page += kPageIslandStart;
  page += island;
  page += kPageIslandEnd;
  page += assets::viewer_script_asset();
  page += kPageEnd;
  if (page.size() > kPageOutputBudget) return unexpected(output_budget());
  return page;
}

std::string RenderError::message() const {
  switch (kind) {
    case Kind::Serialize:
      return "failed to serialize map data: " + detail;
    case Kind::MapDimensions:
      return "map dimensions exceed the renderer budget";
    case Kind::OutputBudget:
      return "rendered artifact exceeds the renderer output budget";
  }
  return "rendered artifact exceeds the renderer output budget";
}

}  // namespace railvane
