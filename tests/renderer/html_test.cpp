/*
 * Checks the page that render_html builds: a fixed head, a toolbar, the embedded SVG map, a fixed
 * tail, the map as JSON in a script element (the data island) and the viewer script, in that
 * order. page_of and compact_json produce the two strings that the tests compare, and users_map
 * supplies a small map that tests change to suit their case. One test compares the page byte for
 * byte; the others look at single rules such as escaping, size limits, themes and repeatable
 * output. The data island's writer and its size measure are also called directly.
 */
#include "renderer/html.h"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"
#include "map_fixtures.h"
#include "renderer/assets.h"
#include "renderer/render.h"
#include "renderer/svg.h"
#include "renderer/svg_text.h"

namespace railvane {
namespace {

using testing::count_of;
using testing::make_endpoint;
using testing::users_map;

// A failed render is reported with its message and gives an empty string, so the caller's searches
// run on empty text instead of reading a missing value.
std::string page_of(const ApiMap& map, const RenderOptions& options = {}) {
  auto page = render_html(map, options);
  EXPECT_TRUE(page.has_value()) << (page ? "" : page.error().message());
  return page ? *page : std::string();
}

std::string compact_json(const ApiMap& map) {
  std::string json;
  EXPECT_TRUE(write_map_json_compact(map, json).has_value());
  return json;
}

// Lowers the case of the text but not of the needle, so the needle must be passed in lower case.
// The cast to unsigned char is needed because std::tolower is undefined for negative char values,
// which UTF-8 bytes can be.
bool contains_ci(std::string_view text, std::string_view needle) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(needle) != std::string::npos;
}

// The page's head, written out here independently of the renderer.
std::string expected_head(const std::string& title) {
  // The title goes in twice, in the title element and in the project chip, and must already be
  // escaped by the caller. The stylesheet comes from the asset itself, so a CSS change does not
  // need an edit here.
  return "<!doctype html><html lang=\"en\" data-theme=\"midnight\"><head><meta "
         "charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
         "&apos;none&apos;; "
         "script-src &apos;unsafe-inline&apos;; style-src "
         "&apos;unsafe-inline&apos;; img-src data:; "
         "connect-src &apos;none&apos;; object-src &apos;none&apos;; base-uri "
         "&apos;none&apos;; "
         "form-action &apos;none&apos;\"><meta name=\"referrer\" "
         "content=\"no-referrer\">"
         "<meta name=\"viewport\" "
         "content=\"width=device-width,initial-scale=1\">"
         "<meta name=\"color-scheme\" content=\"dark light\"><title>" +
         title + " \xC2\xB7 railvane</title><style>" +
         std::string(assets::page_stylesheet_asset()) +
         "</style></head><body><div class=\"app-shell\"><header "
         "class=\"topbar\"><a class=\"product\" "
         "href=\"" +
         std::string(kHomePageUrl) +
         "\" aria-label=\"railvane project\"><span "
         "class=\"product-mark\" "
         "aria-hidden=\"true\">\xE2\x8C\x81</span><span>railvane</span></a>"
         "<div class=\"project-chip\"><span class=\"live-dot\"></span>" +
         title + "</div>";
}

// Starts inside the map-viewport div that the toolbar leaves open: the SVG goes between the two,
// and the second closing div here ends the viewport.
const std::string kExpectedTail =
    "<div class=\"map-hint\">Scroll to zoom \xC2\xB7 drag to pan \xC2\xB7 "
    "click stations to open live "
    "endpoint windows</div></div><div id=\"workspace-layer\" "
    "class=\"workspace-layer\" "
    "aria-label=\"Virtual API workspace\"></div></section></main><footer><span "
    "id=\"result-count\"></span><span class=\"backend-status\">Virtual "
    "backend</span><span><b>Solid</b> "
    "exact&nbsp;&nbsp; <b class=\"dashed-key\">Dashed</b> "
    "inferred</span><span>Local only</span>"
    "</footer></div>";

TEST(HtmlPage, PiecesInOrder) {
  const ApiMap map = users_map();
  RenderOptions options;
  options.title = "Users & \"friends\"";
  const std::string page = page_of(map, options);
  const std::string head = expected_head("Users &amp; &quot;friends&quot;");
  // This has to be an ASSERT: if the page were shorter than the head, page.substr(head.size())
  // below would throw std::out_of_range.
  ASSERT_EQ(page.substr(0, head.size()), head);

  auto svg = render_svg_document(map, options, true);
  ASSERT_TRUE(svg.has_value());
  const std::string rest =
      std::string(assets::page_toolbar_asset()) + *svg + kExpectedTail +
      "<script id=\"api-map-data\" type=\"application/json\">" +
      compact_json(map) + "</script><script>" +
      std::string(assets::viewer_script_asset()) + "</script></body></html>";
  // Comparing the whole remainder, not single pieces, also catches stray bytes between two pieces.
  EXPECT_EQ(page.substr(head.size()), rest);
  EXPECT_TRUE(page.ends_with("</html>"));
}

TEST(HtmlPage, FixedFragments) {
  EXPECT_EQ(assets::page_tail_asset(), kExpectedTail);
  // The size is in bytes, so each middle dot counts as two.
  EXPECT_EQ(assets::page_tail_asset().size(), 432u);
  const std::string_view toolbar = assets::page_toolbar_asset();
  // rfind with position 0 can match at the very start and nowhere else, which makes it a prefix
  // test.
  EXPECT_EQ(toolbar.rfind("<label class=\"search-control\">", 0), 0u);
  EXPECT_TRUE(
      toolbar.ends_with("<div id=\"map-viewport\" class=\"map-viewport\" "
                        "tabindex=\"0\" aria-label=\"Interactive API map\">"));
  for (std::string_view id :
       {"id=\"search\"", "id=\"method-filter\"", "id=\"open-backend\"",
        "id=\"reset-backend\"", "id=\"theme-toggle\"", "id=\"kind-filters\"",
        "id=\"zoom-out\"", "id=\"fit-map\"", "id=\"zoom-in\""}) {
    // An id has to be unique in a document, so a second copy is as wrong as a missing one.
    EXPECT_EQ(count_of(toolbar, id), 1u) << id;
  }
  for (std::string_view kind :
       {"all", "middleware", "datastore", "service", "external"}) {
    EXPECT_EQ(count_of(toolbar, "data-kind=\"" + std::string(kind) + "\""), 1u)
        << kind;
  }
}

TEST(HtmlPage, AssetsAreSafeInsideThePage) {
  // Inside the page the SVG's style element is parsed as markup.
  const std::string_view svg_style = assets::svg_style_asset();
  EXPECT_EQ(svg_style.find_first_of("<&"), std::string_view::npos);
  // Style and script elements are raw text that ends at their closing tag in whatever letter case,
  // hence the case-blind search.
  EXPECT_FALSE(contains_ci(assets::page_stylesheet_asset(), "</style"));
  EXPECT_FALSE(contains_ci(assets::viewer_script_asset(), "</script"));
  // A comment opener inside a script can switch the HTML parser to a state where a later closing
  // tag no longer ends the script.
  EXPECT_FALSE(contains_ci(assets::viewer_script_asset(), "<!--"));
  for (std::string_view asset :
       {assets::svg_style_asset(), assets::page_stylesheet_asset(),
        assets::page_toolbar_asset(), assets::page_tail_asset(),
        assets::viewer_script_asset()}) {
    EXPECT_TRUE(is_valid_utf8(asset));
    EXPECT_EQ(asset.find('\r'), std::string_view::npos);
  }
}

TEST(HtmlPage, AllowanceCoversEverythingButSvgAndJson) {
  // Titles are at most 256 characters; "&quot;" is the longest escape.
  const std::string worst_title = escape_xml(std::string(256, '"'));
  // 256 quotes of 6 bytes each. The page holds the title twice outside the SVG, so titles take up
  // to 3072 bytes of the allowance.
  ASSERT_EQ(worst_title.size(), 1536u);
  ApiMap map;
  // With no title in the options the project name becomes the title, so this gives the longest
  // one.
  map.project.name = std::string(256, '"');
  auto page = render_html(map, RenderOptions{});
  ASSERT_TRUE(page.has_value());
  auto svg = render_svg_document(map, RenderOptions{}, true);
  // Subtracting the compact JSON works because a quote is not among the characters that the island
  // escapes again, so the island is as long as the JSON. The title inside the SVG goes away with
  // the SVG's own size.
  const size_t fixed = page->size() - svg->size() - compact_json(map).size() -
                       2 * worst_title.size();
  EXPECT_LE(fixed + 2 * worst_title.size(), kPageAllowance);
  // The same with the full-size viewer script, whatever the stand-in weighs.
  const size_t full_viewer = 56069;
  // fixed already contains the viewer asset's bytes, so taking them off does not wrap the unsigned
  // value.
  EXPECT_LE(fixed - assets::viewer_script_asset().size() + full_viewer +
                2 * worst_title.size(),
            kPageAllowance);
}

TEST(HtmlPage, DataIslandEscapesScriptBreakers) {
  ApiMap map = users_map();
  map.project.name =
      "line\xE2\x80\xA8"
      "sep\xE2\x80\xA9"
      "para";
  // Holds both sequences that could disturb the script element: its closing tag and a comment
  // opener.
  map.endpoints[0].path = "/x</script><!--y";
  map.endpoints[0].display_path = map.endpoints[0].path;
  const std::string page = page_of(map);
  const size_t start =
      page.find("<script id=\"api-map-data\" type=\"application/json\">");
  ASSERT_NE(start, std::string::npos);
  const size_t body =
      start +
      std::string_view("<script id=\"api-map-data\" type=\"application/json\">")
          .size();
  // The first closing tag after the body ends the island, as it would in a browser. A raw one
  // inside the path would cut the island short and fail the comparisons below.
  const size_t end = page.find("</script>", body);
  const std::string island = page.substr(body, end - body);
  // Escaping the opening bracket is enough, so the closing one stays as it is. The escape is valid
  // JSON and reads back as the same character.
  EXPECT_NE(island.find("\"/x\\u003c/script>\\u003c!--y\""), std::string::npos);
  EXPECT_NE(island.find("line\\u2028sep\\u2029para"), std::string::npos);
  EXPECT_EQ(island.find('<'), std::string::npos);
  EXPECT_EQ(island.find("\xE2\x80\xA8"), std::string::npos);
  // Undoing the three escapes gives the compact map document back.
  std::string undone = island;
  // Naming the pair type in the first entry fixes the element type for the two braced entries
  // after it. This reversal is exact because the map has no text that spells one of the escapes
  // itself.
  for (const auto& [escape, raw] :
       {std::pair<std::string, std::string>{"\\u003c", "<"},
        {"\\u2028", "\xE2\x80\xA8"},
        {"\\u2029", "\xE2\x80\xA9"}}) {
    // The search resumes where the replacement was put. No raw form contains its own escape, so
    // the loop ends.
    for (size_t at = undone.find(escape); at != std::string::npos;
         at = undone.find(escape, at)) {
      undone.replace(at, escape.size(), raw);
    }
  }
  EXPECT_EQ(undone, compact_json(map));
  // In the SVG both angle brackets are entities.
  EXPECT_NE(page.find("data-path=\"/x&lt;/script&gt;&lt;!--y\""),
            std::string::npos);
  // Nothing closes the island early: the only "</script" are the two real ones.
  EXPECT_EQ(count_of(page, "</script>"), 2u);
}

// Bidirectional controls from the analysed code would make a route read
// as another ("DELETE /files/<U+202E>}di{/nimda" drawn as ".../admin/}id{"):
// neither the SVG (labels, titles, attributes) nor the data the viewer
// draws from holds one; U+FFFD stands in its place.
TEST(HtmlPage, BidiControlsAreNeutralisedEverywhereDrawn) {
  // Five sequences of three bytes and one of two, so a replacement that assumes one length would
  // fail.
  const std::string controls[] = {"\xE2\x80\xAE", "\xE2\x80\xAA",
                                  "\xE2\x81\xA6", "\xE2\x81\xA9",
                                  "\xE2\x80\x8F", "\xD8\x9C"};
  for (const std::string& control : controls) {
    ApiMap map = users_map();
    // The control goes into the three kinds of text that come from the map: project name, route
    // and dependency name.
    map.project.name = "shop" + control + "pohs";
    map.endpoints[0].path = "/files/" + control + "}di{/nimda";
    map.endpoints[0].display_path = map.endpoints[0].path;
    map.dependencies[0].name = "db" + control + "bd";
    const std::string page = page_of(map);
    auto svg = render_svg(map, RenderOptions{});
    ASSERT_TRUE(svg);
    const std::string drawn = *svg;
    for (const std::string* text : {&page, &drawn}) {
      EXPECT_EQ(text->find(control), std::string::npos) << control;
      EXPECT_NE(text->find("/files/\xEF\xBF\xBD}di{/nimda"), std::string::npos);
    }
    // The page carries the replacement twice over: as raw UTF-8 in its SVG, checked above, and as
    // a JSON escape in the data island.
    EXPECT_NE(page.find("/files/\\ufffd}di{/nimda"), std::string::npos);
  }
  // The measure of the data island counts the six bytes of each escape.
  const std::string json = "{\"a\":\"\xE2\x80\xAE\xD8\x9C\"}";
  std::string island;
  append_data_island(island, json);
  EXPECT_EQ(island, "{\"a\":\"\\ufffd\\ufffd\"}");
  // The 13 input bytes grow to 20: 8 plain bytes plus two escapes of 6. A budget of 1000 keeps the
  // limit out of this check.
  EXPECT_EQ(measure_data_island(json, 1000), island.size());
}

TEST(HtmlPage, IslandMeasureStopsAtBudget) {
  const std::string json = "{\"a\":\"<\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9\"}";
  // 8 plain bytes, 3 escapes of 6, one two-byte character.
  const size_t escaped = 8 + 18 + 2;
  EXPECT_EQ(measure_data_island(json, escaped), escaped);
  // The budget is inclusive: 28 bytes fit in 28, while 27 gives no value at all.
  EXPECT_EQ(measure_data_island(json, escaped - 1), std::nullopt);
  std::string out;
  append_data_island(out, json);
  EXPECT_EQ(out, "{\"a\":\"\\u003c\\u2028\\u2029\xC3\xA9\"}");
  EXPECT_EQ(out.size(), escaped);
  // A character that only shares the lead bytes stays as it is.
  out.clear();
  // The input ends in the middle of a sequence. Those two bytes must be copied without reading
  // past the end.
  append_data_island(out, "\xE2\x80\xA7\xE2\x80");
  EXPECT_EQ(out, "\xE2\x80\xA7\xE2\x80");
}

TEST(HtmlPage, ThemeOnlyReachesTheSvg) {
  RenderOptions options;
  options.theme = Theme::Paper;
  const std::string page = page_of(users_map(), options);
  EXPECT_EQ(page.rfind(
                "<!doctype html><html lang=\"en\" data-theme=\"midnight\">", 0),
            0u);
  // The page element keeps its midnight attribute, and the chosen theme shows up as a class on the
  // SVG.
  EXPECT_NE(page.find("class=\"api-map theme-paper\""), std::string::npos);
}

TEST(HtmlPage, LineOptionsDoNotChangeThePage) {
  const ApiMap map = users_map();
  RenderOptions narrow;
  narrow.max_lines = 1;
  narrow.min_line_stations = 100000;
  // The embedded SVG draws a line for each dependency, so neither limit may alter a byte of the
  // page.
  EXPECT_EQ(page_of(map, narrow), page_of(map));
  // Shows that the same options do change the standalone SVG; otherwise the equality above would
  // prove nothing.
  EXPECT_NE(*render_svg(map, narrow), *render_svg(map, RenderOptions{}));
}

TEST(HtmlPage, TitleFallbackAndSameBytes) {
  ApiMap map = users_map();
  map.endpoints.push_back(
      make_endpoint("ep-4", "PATCH", "/users/{id}", "USERS"));
  const std::string page = page_of(map);
  EXPECT_NE(page.find("<title>users-api \xC2\xB7 railvane</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<span class=\"live-dot\"></span>users-api</div>"),
            std::string::npos);
  // Rendering from fresh copies shows that the bytes do not depend on where the map's records lie
  // in memory.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(page_of(ApiMap(map)), page);
}

TEST(HtmlPage, EmptyMap) {
  ApiMap map;
  map.project.name = "empty";
  const std::string page = page_of(map);
  EXPECT_NE(page.find("No supported routes found"), std::string::npos);
  // This map has no character that the island escapes, so its compact JSON appears in the page
  // unchanged.
  EXPECT_NE(page.find(compact_json(map)), std::string::npos);
}

}  // namespace
}  // namespace railvane
