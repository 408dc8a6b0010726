/*
 * Checks the SVG text that render_svg_document writes in its two forms: a standalone file with an
 * XML declaration, and the embedded form that goes inside the HTML page. small_map covers both
 * columns, contracts and inferred relations for the golden files, while smaller maps isolate
 * geometry, label cutting, escaping and hidden lines. Expected strings are mostly whole elements,
 * so the order of attributes and the number format are part of what is tested. The last tests go
 * through the entry points render_svg and render_html and cover their budgets and error messages.
 */
#include "renderer/svg.h"

#include <string>

#include <gtest/gtest.h>

#include "core/text.h"
#include "map_fixtures.h"
#include "renderer/assets.h"
#include "renderer/render.h"
#include "support/golden.h"
#include "xml_check.h"

namespace railvane {
namespace {

using testing::count_of;
using testing::make_dependency;
using testing::make_endpoint;
using testing::make_relation;
using testing::users_map;
using testing::xml_problem;

// A failure is reported with its message and yields an empty string, on which the caller's
// searches then fail too.
std::string render(const ApiMap& map, const RenderOptions& options,
                   bool embedded) {
  auto svg = render_svg_document(map, options, embedded);
  EXPECT_TRUE(svg.has_value()) << (svg ? "" : svg.error().message());
  return svg ? *svg : std::string();
}

// Two districts, two interchanges, four dependencies of which the
// standalone form keeps two, one inferred relation and one contract.
ApiMap small_map() {
  ApiMap map;
  map.project.name = "shop";
  map.endpoints = {make_endpoint("ep-o1", "GET", "/orders", "ORDERS"),
                   make_endpoint("ep-o2", "POST", "/orders", "ORDERS"),
                   make_endpoint("ep-u1", "GET", "/users/{id}", "USERS"),
                   make_endpoint("ep-u2", "DELETE", "/users/{id}", "USERS")};
  // Differs from path, so the output shows which of the two fields is used where.
  map.endpoints[2].display_path = "/users/:id";
  map.endpoints[3].display_path = "/users/:id";
  map.endpoints[3].framework = "openapi";
  Contract contract;
  contract.confidence = Confidence::Exact;
  // This contract counts as 3 inputs and 2 responses: one parameter, the two properties of the
  // body's schema, and the two status codes.
  contract.request.parameters = {
      {"dry_run", ParameterLocation::Query, false, "schema-b"}};
  contract.request.bodies = {{"application/json", "schema-order", true}};
  contract.responses = {{"201", {}}, {"400", {}}};
  map.endpoints[1].contract = contract;
  Schema order;
  order.id = "schema-order";
  order.kind = SchemaKind::Object;
  order.properties = {{"item", "schema-s", true},
                      {"quantity", "schema-i", true}};
  map.schemas = {order};
  map.dependencies = {
      make_dependency("dep-auth", "auth", DependencyKind::Middleware),
      make_dependency("dep-mail", "mailer", DependencyKind::Service),
      make_dependency("dep-pg", "postgres", DependencyKind::Datastore),
      make_dependency("dep-stripe", "stripe", DependencyKind::External)};
  // dep-auth serves four stations, dep-pg two, and the other two one each. With two lines kept,
  // ep-o1 and ep-u1 are on both and become interchanges, while ep-o2 is not, as its second line is
  // dropped.
  map.relations = {make_relation("ep-o1", "dep-auth"),
                   make_relation("ep-o1", "dep-pg"),
                   make_relation("ep-o2", "dep-auth"),
                   make_relation("ep-o2", "dep-stripe", Confidence::Inferred),
                   make_relation("ep-u1", "dep-auth"),
                   make_relation("ep-u1", "dep-pg", Confidence::Inferred),
                   make_relation("ep-u2", "dep-auth"),
                   make_relation("ep-u2", "dep-mail")};
  return map;
}

// The style block is checked on its own; goldens hold a marker instead.
std::string without_style(std::string svg) {
  const std::string style(assets::svg_style_asset());
  const size_t at = svg.find(style);
  // Without a match the text stays whole, and the golden comparison then shows the difference.
  if (at != std::string::npos) svg.replace(at, style.size(), "{map.css}");
  return svg;
}

void expect_svg_golden(const std::string& actual, const std::string& name) {
  testing::expect_golden(actual,
                         std::string(RAILVANE_FIXTURES) + "/renderer/" + name);
}

TEST(SvgDocument, GoldenStandalone) {
  RenderOptions options;
  options.max_lines = 2;
  // At a minimum of 1 all four dependencies qualify, so it is the limit of 2 that drops dep-mail
  // and dep-stripe.
  options.min_line_stations = 1;
  const std::string svg = render(small_map(), options, false);
  // Runs on the full text, before the style block is swapped for the marker, so the CSS is checked
  // as XML content too.
  EXPECT_EQ(xml_problem(svg), "");
  expect_svg_golden(without_style(svg), "small_map.svg");
}

TEST(SvgDocument, GoldenEmbedded) {
  RenderOptions options;
  // The ampersand makes the golden file cover escaping of a title given in the options.
  options.title = "Shop & Co";
  options.theme = Theme::Midnight;
  const std::string svg = render(small_map(), options, true);
  EXPECT_EQ(xml_problem(svg), "");
  expect_svg_golden(without_style(svg), "small_map_embedded.svg");
}

TEST(SvgDocument, StandaloneAndEmbeddedForms) {
  const ApiMap map = small_map();
  const std::string standalone = render(map, RenderOptions{}, false);
  const std::string embedded = render(map, RenderOptions{}, true);
  EXPECT_EQ(
      standalone.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0),
      0u);
  // An XML declaration has no place in the middle of an HTML page, so the embedded form starts
  // directly at the svg element.
  EXPECT_EQ(
      embedded.rfind(
          "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"api-map ", 0),
      0u);
  EXPECT_TRUE(standalone.ends_with("</g></g></svg>"));
  // Hit areas and contract counts serve the interactive page, so the standalone file leaves them
  // out.
  EXPECT_EQ(count_of(standalone, "class=\"station-hit-area\""), 0u);
  EXPECT_EQ(count_of(standalone, "class=\"contract-indicator\""), 0u);
  // A tabindex of 0 lets the keyboard reach a station in the page, while -1 keeps it out of the
  // tab order. Both counts match the four stations.
  EXPECT_EQ(count_of(standalone, "tabindex=\"-1\""), 4u);
  EXPECT_EQ(count_of(embedded, "tabindex=\"0\""), 4u);
  // The two ORDERS stations are in the left column, where the area reaches 360 to the left of the
  // station; the two USERS stations are in the right one, where it starts 20 to the left.
  EXPECT_EQ(count_of(embedded, "<rect class=\"station-hit-area\" x=\"-360\""),
            2u);
  EXPECT_EQ(count_of(embedded, "<rect class=\"station-hit-area\" x=\"-20\""),
            2u);
  // IN 3 is the dry_run parameter plus the item and quantity properties of the body; OUT 2 is the
  // two responses.
  EXPECT_EQ(count_of(embedded,
                     "<text class=\"contract-indicator\" x=\"-350\" "
                     "y=\"28\">IN 3 \xC2\xB7 OUT 2</text>"),
            1u);
  // The style block, whole, in both.
  const std::string block =
      "<style>\n" + std::string(assets::svg_style_asset()) + "\n</style>";
  EXPECT_EQ(count_of(standalone, block), 1u);
  EXPECT_EQ(count_of(embedded, block), 1u);
}

TEST(SvgDocument, StationBadgeGeometryByColumn) {
  ApiMap map;
  map.endpoints = {make_endpoint("ep-a", "GET", "/a", "A"),
                   make_endpoint("ep-b", "GET", "/b", "B")};
  const std::string svg = render(map, RenderOptions{}, false);
  // In the left column the badge starts 350 to the left of the station. Its text is centred, -350
  // + 47 / 2 = -326.5, and the label follows 10 after the badge: -350 + 47 + 10 = -293.
  EXPECT_NE(
      svg.find("<rect class=\"method-badge method-get\" x=\"-350\" y=\"-13\" "
               "width=\"47\" "
               "height=\"26\" rx=\"6\"/><text class=\"method-text\" "
               "x=\"-326.5\" y=\"4\">GET</text>"
               "<text class=\"endpoint-label\" x=\"-293\" y=\"5\">/a</text>"),
      std::string::npos);
  // In the right column the same steps start at 20: the text is at 20 + 23.5 = 43.5 and the label
  // at 20 + 47 + 10 = 77.
  EXPECT_NE(
      svg.find("<rect class=\"method-badge method-get\" x=\"20\" y=\"-13\" "
               "width=\"47\" "
               "height=\"26\" rx=\"6\"/><text class=\"method-text\" x=\"43.5\" "
               "y=\"4\">GET</text>"
               "<text class=\"endpoint-label\" x=\"77\" y=\"5\">/b</text>"),
      std::string::npos);
  // B is second by name and so lands in the right column, with its first station at the same
  // height as the left one.
  EXPECT_NE(svg.find("transform=\"translate(930.0 206.0)\""),
            std::string::npos);
}

TEST(SvgDocument, OneStationLineDrawsShortRail) {
  ApiMap map = users_map();
  map.relations = {make_relation("ep-2", "dep-db")};
  RenderOptions options;
  // Lets a dependency with a single station become a line.
  options.min_line_stations = 1;
  const std::string svg = render(map, options, false);
  // A rail from the first to the last station would have no length here, so it is drawn 18 to
  // either side of the station at 250: 232 to 268. As the sole line it stands in the middle, at
  // 680.
  EXPECT_NE(svg.find("d=\"M 680.0 232.0 L 680.0 268.0\"/>"), std::string::npos);
  // The unrelated auth middleware is no line at all.
  EXPECT_EQ(count_of(svg, "class=\"legend-item\""), 1u);
}

TEST(SvgDocument, EmptyMap) {
  ApiMap map;
  map.project.name = "empty";
  const std::string svg = render(map, RenderOptions{}, false);
  EXPECT_EQ(xml_problem(svg), "");
  // The height is the 414 that the layout gives a map without stations.
  EXPECT_NE(
      svg.find(
          "viewBox=\"0 0 1360 414\" data-width=\"1360\" data-height=\"414\""),
      std::string::npos);
  // The placeholder district keeps its label and a count padded to two digits, with a message
  // where the stations would be.
  EXPECT_NE(svg.find("<g class=\"district\" data-district=\"NO ROUTES\"><text "
                     "class=\"district-label\" "
                     "x=\"74.0\" y=\"170.0\">NO ROUTES</text><text "
                     "class=\"district-count\" x=\"430.0\" "
                     "y=\"170.0\">00</text><text class=\"empty-district\" "
                     "x=\"74.0\" y=\"218.0\">No "
                     "supported routes found</text><circle "
                     "class=\"simulation-status-ring\" r=\"17\"/></g>"),
            std::string::npos);
  // The search includes the start of the path data, so the class name in the style block does not
  // count as a match.
  EXPECT_EQ(count_of(svg, "district-trunk\" d="), 0u);
  EXPECT_NE(svg.find("0 STATIONS \xC2\xB7 0 LINES"), std::string::npos);
  EXPECT_NE(svg.find("with 0 endpoint stations and 0 dependency lines."),
            std::string::npos);
}

TEST(SvgDocument, HiddenLinesNote) {
  ApiMap map = users_map();
  for (int i = 0; i < 5; ++i) {
    const std::string id = "dep-x" + std::to_string(i);
    // Each added dependency has two stations, like the two in users_map, which makes seven
    // candidates. Two are kept, so the note has to say 5.
    map.dependencies.push_back(
        make_dependency(id, id, DependencyKind::External));
    map.relations.push_back(make_relation("ep-1", id));
    map.relations.push_back(make_relation("ep-3", id));
  }
  RenderOptions options;
  options.max_lines = 2;
  const std::string svg = render(map, options, false);
  // Height 502 with two kept lines: the note stands 34 above the bottom.
  EXPECT_NE(svg.find("<text class=\"hidden-lines\" x=\"72.0\" y=\"468.0\">+5 "
                     "less-connected "
                     "lines available in HTML</text></g></g></svg>"),
            std::string::npos);
  // The embedded form draws the lines that max_lines would drop, so it has nothing to announce.
  EXPECT_EQ(count_of(render(map, options, true), "class=\"hidden-lines\""), 0u);
}

TEST(SvgDocument, LongDistrictLabelsAreCutInTheirColumn) {
  // A district name as long as the budget allows would run across the
  // other column and off the canvas; the label is cut, the name kept whole.
  const std::string name(256, 'D');
  ApiMap map;
  map.endpoints = {make_endpoint("ep-1", "GET", "/a", name)};
  for (bool embedded : {false, true}) {
    const std::string svg = render(map, RenderOptions{}, embedded);
    EXPECT_NE(svg.find("data-district=\"" + name + "\""), std::string::npos);
    // 29 letters and the ellipsis fill 30 columns. The bracket before and the closing tag after
    // tie the match to the complete text of one element.
    EXPECT_NE(svg.find(">" + std::string(29, 'D') + "\xE2\x80\xA6</text>"),
              std::string::npos);
    EXPECT_EQ(svg.find(">" + name + "</text>"), std::string::npos);
  }
}

TEST(SvgDocument, LongPathLabelsKeepTheirLastSegment) {
  // Labels have 30 columns. In the first case the ellipsis and "/saml" take 6, which leaves 24 for
  // the start of the path; in the second "/users" is one longer, so the start gives up one more
  // character.
  const std::pair<std::string, std::string> cases[] = {
      {"/api/workspaces/{idOrSlug}/saml",
       "/api/workspaces/{idOrSlu\xE2\x80\xA6/saml"},
      {"/api/workspaces/{idOrSlug}/users",
       "/api/workspaces/{idOrSl\xE2\x80\xA6/users"},
      {"/api/short/enough", "/api/short/enough"},
      // A last segment too long to keep is cut at its end like any label.
      {"/a/" + std::string(40, 'x'),
       "/a/" + std::string(26, 'x') + "\xE2\x80\xA6"},
      {"/" + std::string(40, 'y'), "/" + std::string(28, 'y') + "\xE2\x80\xA6"},
  };
  for (const auto& [path, label] : cases) {
    ApiMap map;
    map.endpoints = {make_endpoint("ep-1", "GET", path, "D")};
    const std::string svg = render(map, RenderOptions{}, false);
    // The y attribute in the search ties the match to the endpoint label, as the path also appears
    // elsewhere in the document.
    EXPECT_NE(svg.find(" y=\"5\">" + label + "</text>"), std::string::npos)
        << path;
  }
}

TEST(SvgDocument, HostileNamesStayEscapedAndWellFormed) {
  ApiMap map;
  map.project.name = "<script>alert('x')</script>";
  // The path mixes a control character, a byte that is not valid UTF-8 and the five characters
  // that XML escapes. The first two cannot be escaped in XML and have to be replaced by U+FFFD.
  Endpoint endpoint =
      make_endpoint("ep-\"1\"", "G<T", "/a\x01/\xFF/<b>&\"'", "D<&\"'>");
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\xE5\xAD\x97";  // 字
  // The label is drawn from display_path and the data-path attribute from path, so one endpoint
  // can test width and escaping at once.
  endpoint.display_path = "/" + wide;
  endpoint.framework = "express\x1B";
  map.endpoints = {endpoint};
  // The literal is split after the first byte because b, a and d are hex digits and would
  // otherwise be read as part of the escape.
  map.dependencies = {make_dependency("dep-<x>",
                                      "\xC3"
                                      "bad<name>\x0C",
                                      DependencyKind::External)};
  // The same relation twice: the attribute checked below must still name the dependency once.
  map.relations = {make_relation(endpoint.id, "dep-<x>"),
                   make_relation(endpoint.id, "dep-<x>")};
  RenderOptions options;
  options.min_line_stations = 1;
  for (bool embedded : {false, true}) {
    const std::string svg = render(map, options, embedded);
    EXPECT_EQ(xml_problem(svg), "") << embedded;
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_NE(svg.find("<title "
                       "id=\"map-title\">&lt;script&gt;alert(&apos;x&apos;)&lt;"
                       "/script&gt;</title>"),
              std::string::npos);
    EXPECT_NE(svg.find("data-district=\"D&lt;&amp;&quot;&apos;&gt;\""),
              std::string::npos);
    EXPECT_NE(svg.find("data-path=\"/a\xEF\xBF\xBD/\xEF\xBF\xBD/"
                       "&lt;b&gt;&amp;&quot;&apos;\""),
              std::string::npos);
    // The method becomes part of a class name, so it is put in lower case and escaped as well.
    EXPECT_NE(svg.find("method-g&lt;t"), std::string::npos);
    // The closing quote right after the id shows that the repeated relation added no second entry.
    EXPECT_NE(svg.find("data-dependencies=\"dep-&lt;x&gt;\""),
              std::string::npos);
    EXPECT_NE(svg.find(">\xEF\xBF\xBD"
                       "bad&lt;name&gt;\xEF\xBF\xBD</text>"),
              std::string::npos);
    // 14 wide characters after the slash fill 29 columns, then the ellipsis.
    std::string label = "/";
    // Each of these characters is two columns wide, so the width is 1 + 14 * 2 = 29 although there
    // are just 15 characters.
    for (int i = 0; i < 14; ++i) label += "\xE5\xAD\x97";
    EXPECT_NE(svg.find(">" + label + "\xE2\x80\xA6</text>"), std::string::npos);
  }
}

TEST(SvgDocument, ThemeClassesAndTitleFallback) {
  const ApiMap map = users_map();
  const std::pair<Theme, std::string> themes[] = {
      {Theme::Auto, "auto"},
      {Theme::Paper, "paper"},
      {Theme::Midnight, "midnight"}};
  for (const auto& [theme, name] : themes) {
    RenderOptions options;
    options.theme = theme;
    const std::string svg = render(map, options, false);
    EXPECT_NE(svg.find("class=\"api-map theme-" + name + "\" role=\"img\""),
              std::string::npos);
  }
  // Without a title in the options the project name is used, both in the title element and in the
  // drawn heading.
  const std::string fallback = render(map, RenderOptions{}, false);
  EXPECT_NE(fallback.find("<title id=\"map-title\">users-api</title>"),
            std::string::npos);
  EXPECT_NE(fallback.find(
                "<text class=\"map-name\" x=\"72\" y=\"99\">users-api</text>"),
            std::string::npos);
  RenderOptions titled;
  titled.title = "Users";
  EXPECT_NE(
      render(map, titled, false).find("<title id=\"map-title\">Users</title>"),
      std::string::npos);
}

TEST(SvgDocument, StationCountsAndDependencyList) {
  ApiMap map = small_map();
  // A body whose schema is missing counts as one input.
  map.endpoints[1].contract->request.bodies.push_back(
      {"text/plain", "schema-missing", false});
  // Relations to lines that are not kept still list the dependency.
  RenderOptions options;
  options.max_lines = 1;
  const std::string svg = render(map, options, false);
  // The 3 inputs of small_map plus one for the body whose schema cannot be found.
  EXPECT_NE(svg.find("aria-label=\"POST /orders, 4 inputs and 2 responses\""),
            std::string::npos);
  // One line is kept, dep-auth with its four stations, yet dep-stripe is still listed, since the
  // attribute follows the relations and not the drawn lines.
  EXPECT_NE(
      svg.find(
          "data-dependencies=\"dep-auth,dep-stripe\" data-input-count=\"4\" "
          "data-response-count=\"2\""),
      std::string::npos);
  // An endpoint without a contract reports zeros instead of leaving the counts out.
  EXPECT_NE(svg.find("aria-label=\"GET /orders, 0 inputs and 0 responses\""),
            std::string::npos);
}

TEST(SvgDocument, SameInputSameBytes) {
  const ApiMap map = small_map();
  // A copy has its own storage, so equal output also shows that no address influences the order.
  const ApiMap copy = map;
  for (bool embedded : {false, true}) {
    const std::string first = render(map, RenderOptions{}, embedded);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(render(copy, RenderOptions{}, embedded), first);
  }
}

TEST(RenderEntryPoints, OutputBudgetStopsAnOversizedDocument) {
  // Each station writes its path three times, every "&" as "&amp;": about
  // 31 KB a station, so 2200 stations pass 64 MiB.
  ApiMap map;
  // Escaped, the path is 1 + 2047 * 5 = 10236 bytes. Three copies for 2200 stations make 67557600
  // bytes, just above the 67108864 of 64 MiB. The station count must itself stay within
  // kMaxRenderedEndpoints, or the error would be of the other kind.
  const std::string path = "/" + std::string(2047, '&');
  for (size_t i = 0; i < 2200; ++i) {
    map.endpoints.push_back(
        make_endpoint("ep-" + std::to_string(i), "GET", path, "P"));
  }
  auto svg = render_svg(map, RenderOptions{});
  ASSERT_FALSE(svg.has_value());
  EXPECT_EQ(svg.error().kind, RenderError::Kind::OutputBudget);
}

TEST(RenderEntryPoints, MapDimensionsAndMessages) {
  ApiMap map;
  // The comparison with <= makes one endpoint more than the budget allows.
  for (size_t i = 0; i <= kMaxRenderedEndpoints; ++i) {
    map.endpoints.push_back(
        make_endpoint("ep-" + std::to_string(i), "GET", "/p", "P"));
  }
  auto svg = render_svg(map, RenderOptions{});
  ASSERT_FALSE(svg.has_value());
  EXPECT_EQ(svg.error().message(), "map dimensions exceed the renderer budget");
  // The page fails with the same kind of error as the SVG, because the endpoint budget applies
  // before the page is cut to its own smaller budget.
  auto html = render_html(map, RenderOptions{});
  ASSERT_FALSE(html.has_value());
  EXPECT_EQ(html.error().kind, RenderError::Kind::MapDimensions);

  // The extra parentheses are needed because the preprocessor would split the macro's arguments at
  // the comma inside the braces.
  EXPECT_EQ((RenderError{RenderError::Kind::OutputBudget, {}}.message()),
            "rendered artifact exceeds the renderer output budget");
  // Of the messages checked here, this is the one that appends the detail text.
  EXPECT_EQ(
      (RenderError{RenderError::Kind::Serialize, "disk on fire"}.message()),
      "failed to serialize map data: disk on fire");
}

}  // namespace
}  // namespace railvane
