#pragma once
// Pieces of the HTML page: the steps of render_html, and what tests check
// on their own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/model.h"
#include "core/result.h"
#include "renderer/render.h"

namespace railvane {

// The product link in the page header. A build setting (RAILVANE_HOME_URL);
// by default the link points at the page itself, so an offline page never
// sends its reader to an address nobody vouched for.
#ifndef RAILVANE_HOME_URL
#define RAILVANE_HOME_URL "#"
#endif
inline constexpr std::string_view kHomePageUrl = RAILVANE_HOME_URL;

// Room in the page for everything but the embedded SVG and the map JSON:
// fixed fragments, stylesheet, viewer script and the two escaped titles.
inline constexpr size_t kPageAllowance = 200000;

// Length of `json` once escaped for the data island, or nothing as soon as
// it passes `budget`.
std::optional<size_t> measure_data_island(std::string_view json, size_t budget);

// Appends `json` with "<", U+2028 and U+2029 written as \u escapes, so that
// neither "</script" nor "<!--" nor a line separator can occur in the island.
void append_data_island(std::string& out, std::string_view json);

// The page in three steps, for callers that render its two large parts at
// once: the embedded SVG (render_svg_document with `embedded`), the compact
// map document (page_map_json), then the page around them (assemble_html).
// render_html is the three in a row.
Result<std::string, RenderError> page_map_json(const ApiMap& map);
Result<std::string, RenderError> assemble_html(const ApiMap& map,
                                               const RenderOptions& options,
                                               std::string_view svg,
                                               std::string_view json,
                                               std::string_view notice = {});

// The fixed texts around the title, the stylesheet and the map: the page is
// head_start + title + head_title_end + stylesheet + head_end + header_start +
// home page + product_link_end + title + chip_end + toolbar + svg + tail +
// island_start + json + island_end + viewer + page_end.
inline constexpr std::string_view kPageHeadStart =
    "<!doctype html><html lang=\"en\" data-theme=\"midnight\"><head>"
    "<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
    "content=\"default-src &apos;none&apos;; script-src "
    "&apos;unsafe-inline&apos;; "
    "style-src &apos;unsafe-inline&apos;; img-src data:; connect-src "
    "&apos;none&apos;; "
    "object-src &apos;none&apos;; base-uri &apos;none&apos;; form-action "
    "&apos;none&apos;\">"
    "<meta name=\"referrer\" content=\"no-referrer\"><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\"><meta "
    "name=\"color-scheme\" "
    "content=\"dark light\"><title>";
inline constexpr std::string_view kPageHeadTitleEnd =
    " \xC2\xB7 railvane</title><style>";
inline constexpr std::string_view kPageHeadEnd = "</style></head><body>";
inline constexpr std::string_view kPageHeaderStart =
    "<div class=\"app-shell\"><header class=\"topbar\"><a class=\"product\" "
    "href=\"";
inline constexpr std::string_view kPageProductLinkEnd =
    "\" aria-label=\"railvane project\"><span class=\"product-mark\" "
    "aria-hidden=\"true\">\xE2\x8C\x81</span>"
    "<span>railvane</span></a><div class=\"project-chip\"><span "
    "class=\"live-dot\"></span>";
inline constexpr std::string_view kPageChipEnd = "</div>";
// The notice of a page that shows only part of its map (page_budget.h).
inline constexpr std::string_view kPageNoticeStart =
    "<div class=\"map-hint page-budget-notice\" role=\"status\" "
    "style=\"top:14px;bottom:auto;color:var(--text)\">";
inline constexpr std::string_view kPageNoticeEnd = "</div>";
inline constexpr std::string_view kPageIslandStart =
    "<script id=\"api-map-data\" type=\"application/json\">";
inline constexpr std::string_view kPageIslandEnd = "</script><script>";
inline constexpr std::string_view kPageEnd = "</script></body></html>";

}  // namespace railvane
