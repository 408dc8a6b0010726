/*
 * Writes the map as SVG text, either as a standalone document or as the part embedded in the HTML
 * page. render_svg_document asks compute_layout for the geometry, then appends heading, districts,
 * lines, stations and legend to one string, which the writers share and extend in turn. That order
 * is also the painting order, so stations lie over the lines that reach them. The layout refers to
 * endpoints and dependencies by index, so it must be used with the map it was computed from. Size
 * is checked between the parts and after each station, and an error discards the partial text.
 */
#include "renderer/svg.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/json.h"
#include "core/text.h"
#include "renderer/assets.h"
#include "renderer/layout.h"
#include "renderer/svg_text.h"

namespace railvane {

namespace {

// A station's path label: a long path loses its middle, not its end, so that
// routes that differ only in their last segment still read apart.
std::string endpoint_label(std::string_view path, size_t columns) {
  if (display_width(path) <= columns) return std::string(path);
  // With no slash, or only the leading one, there is no head to shorten, and the path is cut as
  // plain text.
  const size_t cut = path.find_last_of('/');
  if (cut == std::string_view::npos || cut == 0)
    return truncate_label(path, columns);
  // The last segment keeps its slash, which then separates it from the shortened head.
  const std::string_view last = path.substr(cut);
  const size_t last_width = display_width(last);
  // The head keeps at least one character before the ellipsis.
  if (last_width + 2 > columns) return truncate_label(path, columns);
  // In 30 columns, "/api/v1/organizations/{id}/members" is 34 wide: "/members" takes 8, and the
  // head is cut to the remaining 22.
  return truncate_label(path.substr(0, cut), columns - last_width) +
         std::string(last);
}

// Only a starting size to save early reallocations; the string grows past it as needed.
constexpr size_t kInitialCapacity = 32768;

// A point of a path, "x y", one decimal each.
void append_point(std::string& out, float x, float y) {
  append_fixed1(out, x);
  out += ' ';
  append_fixed1(out, y);
}

// The position attributes of a text, ` x="…" y="…"`, one decimal each.
void append_xy(std::string& out, float x, float y) {
  out += " x=\"";
  append_fixed1(out, x);
  out += "\" y=\"";
  append_fixed1(out, y);
  out += '"';
}

// "METHOD /path", escaped: how a station names its endpoint.
void append_route(std::string& out, const Endpoint& endpoint) {
  append_escaped_xml(out, endpoint.method);
  out += ' ';
  append_escaped_xml(out, endpoint.path);
}

RenderError output_budget() {
  return RenderError{RenderError::Kind::OutputBudget, {}};
}

// Exactly the budget still passes. The test runs after text was appended, so the string may
// briefly be larger than the limit.
bool over_budget(const std::string& out) {
  return out.size() > kSvgOutputBudget;
}

// Counts shown on a station: inputs (parameters plus body fields) and
// declared responses.
struct ContractCounts {
  size_t inputs = 0;
  size_t responses = 0;
};

// Two parameters and a body whose schema has three properties make 5 inputs. A body with an
// unknown schema, or one without properties, counts as a single input. Each body is counted, so
// two bodies of the same schema add its properties twice.
ContractCounts count_contract(
    const Endpoint& endpoint,
    const std::map<std::string_view, const Schema*>& schemas) {
  ContractCounts counts;
  // Without a contract both counts stay 0, and the station's label says so.
  if (!endpoint.contract) return counts;
  const Contract& contract = *endpoint.contract;
  counts.inputs = contract.request.parameters.size();
  for (const Content& body : contract.request.bodies) {
    auto found = schemas.find(body.schema_id);
    if (found == schemas.end() || found->second->properties.empty()) {
      counts.inputs += 1;
    } else {
      counts.inputs += found->second->properties.size();
    }
  }
  counts.responses = contract.responses.size();
  return counts;
}

// The keys and pointers refer into `map`, which must stay unchanged while the index is in use. The
// first schema wins when an id is repeated.
std::map<std::string_view, const Schema*> index_schemas(const ApiMap& map) {
  std::map<std::string_view, const Schema*> index;
  for (const Schema& schema : map.schemas) index.emplace(schema.id, &schema);
  return index;
}

// Every dependency id each endpoint relates to, sorted and unique.
std::map<std::string_view, std::vector<std::string_view>>
dependencies_by_endpoint(const ApiMap& map) {
  std::map<std::string_view, std::vector<std::string_view>> result;
  for (const Relation& relation : map.relations) {
    result[relation.endpoint_id].push_back(relation.dependency_id);
  }
  for (auto& [id, list] : result) {
    // std::unique drops only neighbouring duplicates, so the list has to be sorted first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return result;
}

// Columns a district label may take: from its x to the count at the end of
// the column, as an endpoint label takes to the next column.
constexpr size_t kDistrictLabelColumns = 30;

void write_districts(std::string& out, const MapLayout& layout) {
  for (const DistrictLayout& district : layout.districts) {
    const float y = district.top + 18.0f;
    out += "<g class=\"district\" data-district=\"";
    // The attribute carries the full name; only the visible label below is shortened.
    append_escaped_xml(out, district.name);
    out += "\"><text class=\"district-label\"";
    append_xy(out, district.label_x, y);
    out += ">";
    append_escaped_xml(out,
                       truncate_label(district.name, kDistrictLabelColumns));
    out += "</text><text class=\"district-count\"";
    append_xy(out, district.count_x, y);
    out += ">";
    append_count_02(out, district.station_count);
    out += "</text>";
    // A district without stations is the placeholder that compute_layout adds for a map with no
    // endpoints. It has no trunk to draw and gets a message instead.
    if (district.station_count > 0) {
      out += "<path class=\"district-trunk\" d=\"M ";
      append_point(out, district.trunk_x, district.first_station_y);
      out += " L ";
      append_point(out, district.trunk_x, district.last_station_y);
      out += "\"/>";
    } else {
      out += "<text class=\"empty-district\"";
      append_xy(out, district.label_x, district.top + 66.0f);
      out +=
          ">No supported routes found</text>"
          "<circle class=\"simulation-status-ring\" r=\"17\"/>";
    }
    out += "</g>";
  }
}

// The attributes every line element shares.
void write_line_attributes(std::string& out, const Dependency& dependency) {
  out += " data-dependency-id=\"";
  append_escaped_xml(out, dependency.id);
  out += "\" data-kind=\"";
  out += json_name(dependency.kind);
  out += '"';
}

void write_lines(std::string& out, const ApiMap& map, const MapLayout& layout) {
  out += "<g class=\"dependency-lines\">";
  for (const LineLayout& line : layout.lines) {
    // A line without points has no ends to read, and front() on an empty vector is undefined. Such
    // a line is still listed in the legend.
    if (line.points.empty()) continue;
    const Dependency& dependency = map.dependencies[line.dependency_index];
    // The layout sorts the points by y, so the first and last are the ends of the rail.
    float top = line.points.front().y;
    float bottom = line.points.back().y;
    // One station would give a rail of no length; it is drawn 36 units tall, centred on the
    // station.
    if (line.points.size() == 1) {
      top = line.points.front().y - 18.0f;
      bottom = line.points.front().y + 18.0f;
    }
    out += "<path class=\"dependency-rail\"";
    write_line_attributes(out, dependency);
    out += " style=\"--line-color:";
    out += line.color;
    out += "\" d=\"M ";
    append_point(out, line.rail_x, top);
    out += " L ";
    append_point(out, line.rail_x, bottom);
    out += "\"/>";
    for (const LinePoint& point : line.points) {
      // The direction from station to rail: rightwards from the left column, leftwards from the
      // right one.
      const float d = point.column == 1 ? -1.0f : 1.0f;
      const std::string_view confidence = json_name(point.confidence);
      out += "<path class=\"dependency-line ";
      out += confidence;
      out += '"';
      write_line_attributes(out, dependency);
      out += " data-confidence=\"";
      out += confidence;
      out += "\" style=\"--line-color:";
      out += line.color;
      out += "\" d=\"M ";
      // Leaves the station, shifts by the line's offset, runs level and bends back into the rail.
      // From a left station at 430,206 to a rail at 515 with offset -2.2, the points are 430,206,
      // then 444,203.8, then 505,203.8, then 515,206. The offset keeps several lines at one
      // station side by side instead of on top of each other.
      append_point(out, point.x, point.y);
      out += " L ";
      append_point(out, point.x + 14.0f * d, point.y + line.offset);
      out += " L ";
      append_point(out, line.rail_x - 10.0f * d, point.y + line.offset);
      out += " L ";
      append_point(out, line.rail_x, point.y);
      out += "\"/>";
    }
  }
  out += "</g>";
}

// On failure `out` is left with an open group and some of the stations, so the caller must not use
// it.
Status<RenderError> write_stations(std::string& out, const ApiMap& map,
                                   const MapLayout& layout, bool embedded) {
  // Both lookups are built once, so that a station does not have to scan the map's schemas and
  // relations again.
  const auto schemas = index_schemas(map);
  const auto dependencies = dependencies_by_endpoint(map);
  out += "<g class=\"stations\">";
  for (const StationPlacement& station : layout.stations) {
    const Endpoint& endpoint = map.endpoints[station.endpoint_index];
    const ContractCounts counts = count_contract(endpoint, schemas);
    out += "<g class=\"station\" tabindex=\"";
    // Stations can be reached with the Tab key only in the page; in the standalone file they stay
    // out of the tab order.
    out += embedded ? "0" : "-1";
    out += "\" role=\"button\" aria-label=\"";
    append_route(out, endpoint);
    out += ", ";
    append_count(out, counts.inputs);
    out += " inputs and ";
    append_count(out, counts.responses);
    out += " responses\" data-endpoint-id=\"";
    append_escaped_xml(out, endpoint.id);
    out += "\" data-method=\"";
    append_escaped_xml(out, endpoint.method);
    out += "\" data-path=\"";
    append_escaped_xml(out, endpoint.path);
    out += "\" data-dependencies=\"";
    // Ids are joined by commas, and the attribute is empty when there are none. They come from the
    // map's relations, not from the layout, so a dependency whose line was dropped is listed too.
    if (auto found = dependencies.find(endpoint.id);
        found != dependencies.end()) {
      for (size_t i = 0; i < found->second.size(); ++i) {
        if (i > 0) out += ',';
        append_escaped_xml(out, found->second[i]);
      }
    }
    out += "\" data-input-count=\"";
    append_count(out, counts.inputs);
    out += "\" data-response-count=\"";
    append_count(out, counts.responses);
    out += "\" transform=\"translate(";
    // The group is moved to the station, so the coordinates inside it are relative to the dot at
    // 0,0.
    append_point(out, station.x, station.y);
    out += ")\"><title>";
    append_route(out, endpoint);
    out += " \xE2\x80\x94 ";  // em dash
    append_escaped_xml(out, endpoint.framework);
    out += "</title>";
    if (embedded) {
      out += "<rect class=\"station-hit-area\" x=\"";
      // The area spans -360 to 20 in the left column and -20 to 360 in the right one, so it covers
      // both the label side and the dot.
      append_shortest(out, station.column == 0 ? -360.0 : -20.0);
      out += "\" y=\"-18\" width=\"380\" height=\"36\" rx=\"8\"/>";
    }
    if (station.interchange)
      out += "<circle class=\"interchange-ring\" r=\"12\"/>";
    out += "<circle class=\"station-dot\" r=\"6\"/>";

    const float badge_x = station.column == 0 ? -350.0f : 20.0f;
    // The width grows by 7 for each byte of the method. GET in the left column gives a badge 47
    // wide starting at -350, its text at the middle, -326.5, and the label at -293.
    const float badge_width =
        7.0f * static_cast<float>(endpoint.method.size()) + 26.0f;
    const float text_x = badge_width * 0.5f + badge_x;
    const float label_x = (badge_x + badge_width) + 10.0f;
    out += "<rect class=\"method-badge method-";
    // Lower case is for the class name only; the badge text keeps the method as the map has it.
    append_escaped_xml(out, ascii_lower(endpoint.method));
    out += "\" x=\"";
    append_shortest(out, badge_x);
    out += "\" y=\"-13\" width=\"";
    append_shortest(out, badge_width);
    out += "\" height=\"26\" rx=\"6\"/><text class=\"method-text\" x=\"";
    append_shortest(out, text_x);
    out += "\" y=\"4\">";
    append_escaped_xml(out, endpoint.method);
    out += "</text><text class=\"endpoint-label\" x=\"";
    append_shortest(out, label_x);
    out += "\" y=\"5\">";
    // Only this visible label is shortened; `data-path` and the title hold the endpoint's full
    // path.
    append_escaped_xml(out, endpoint_label(endpoint.display_path, 30));
    out += "</text>";
    if (embedded && endpoint.contract) {
      out += "<text class=\"contract-indicator\" x=\"";
      append_shortest(out, badge_x);
      out += "\" y=\"28\">IN ";
      append_count(out, counts.inputs);
      out += " \xC2\xB7 OUT ";  // middle dot
      append_count(out, counts.responses);
      out += "</text>";
    }
    out += "</g>";
    // Checking after each station stops a huge map early, with at most one station written past
    // the limit.
    if (over_budget(out)) return unexpected(output_budget());
  }
  out += "</g>";
  return Ok{};
}

// Opens the legend group but does not close it: render_svg_document writes that closing tag
// together with the one for the scene.
void write_legend(std::string& out, const ApiMap& map,
                  const MapLayout& layout) {
  out += "<g class=\"legend\">";
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const LineLayout& line = layout.lines[i];
    const Dependency& dependency = map.dependencies[line.dependency_index];
    // Columns are 304 apart, at 72, 376, 680 and 984. Item 5 is thus the second of the second row,
    // at 376 and 40 below `legend_y`; compute_layout reserves 42 for a row, so the rows fit.
    const float x =
        ((layout.width - 144.0f) * 0.25f) * static_cast<float>(i % 4) + 72.0f;
    const float y = static_cast<float>(i / 4) * 40.0f + layout.legend_y;
    out += "<g class=\"legend-item\"";
    write_line_attributes(out, dependency);
    out += "><path style=\"--line-color:";
    out += line.color;
    out += "\" d=\"M ";
    append_point(out, x, y);
    out += " L ";
    append_point(out, x + 28.0f, y);
    out += "\"/><circle style=\"--line-color:";
    out += line.color;
    out += "\" cx=\"";
    append_fixed1(out, x + 14.0f);
    out += "\" cy=\"";
    append_fixed1(out, y);
    out += "\" r=\"4\"/><text";
    append_xy(out, x + 40.0f, y + 4.0f);
    out += ">";
    append_escaped_xml(out, truncate_label(dependency.name, 18));
    out += "</text><text class=\"legend-kind\"";
    append_xy(out, x + 40.0f, y + 18.0f);
    out += ">";
    out += json_name(dependency.kind);
    out += "</text></g>";
  }
  // Never written in the page, where the line limit is the largest size_t and nothing can exceed
  // it.
  if (layout.hidden_lines != 0) {
    out += "<text class=\"hidden-lines\"";
    append_xy(out, 72.0f, layout.height - 34.0f);
    out += ">+";
    append_count(out, layout.hidden_lines);
    out += " less-connected lines available in HTML</text>";
  }
}

}  // namespace

// Returns a reference into `options` or `map`, so both must outlive its use. A title that is set
// but empty is still preferred to the project name.
const std::string& map_title(const ApiMap& map, const RenderOptions& options) {
  return options.title ? *options.title : map.project.name;
}

Result<std::string, RenderError> render_svg_document(
    const ApiMap& map, const RenderOptions& options, bool embedded) {
  auto computed =
      compute_layout(map, embedded ? kNoLineLimit : options.max_lines,
                     options.min_line_stations, embedded);
  // The layout is the only step that can refuse the map's dimensions, and it does so before any
  // text is built.
  if (!computed) return unexpected(std::move(computed).error());
  const MapLayout& layout = *computed;
  const std::string& title = map_title(map, options);

  std::string out;
  out.reserve(kInitialCapacity);
  // The declaration belongs at the very start of an XML file; the embedded form lands in the
  // middle of an HTML page and goes without it.
  if (!embedded) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"api-map theme-";
  out += theme_name(options.theme);
  out +=
      "\" role=\"img\" aria-labelledby=\"map-title map-description\" "
      "viewBox=\"0 0 ";
  append_fixed0(out, layout.width);
  out += ' ';
  append_fixed0(out, layout.height);
  out += "\" data-width=\"";
  append_fixed0(out, layout.width);
  out += "\" data-height=\"";
  append_fixed0(out, layout.height);
  out += "\"><title id=\"map-title\">";
  append_escaped_xml(out, title);
  out += "</title><desc id=\"map-description\">API railvane map with ";
  append_count(out, map.endpoints.size());
  out += " endpoint stations and ";
  // Counts the lines kept by the layout, whereas the stations are counted from the map, since none
  // of them is ever dropped here.
  append_count(out, layout.lines.size());
  out += " dependency lines.</desc><style>\n";
  // The stylesheet travels inside the document, so the SVG needs no other file for its looks.
  out += assets::svg_style_asset();
  out +=
      "\n</style><rect class=\"map-background\" width=\"100%\" height=\"100%\" "
      "rx=\"18\"/>"
      "<g id=\"map-scene\"><g class=\"map-heading\"><text class=\"brand\" "
      "x=\"72\" "
      "y=\"60\">railvane</text><text class=\"map-name\" x=\"72\" y=\"99\">";
  append_escaped_xml(out, title);
  out += "</text><text class=\"map-meta\" x=\"";
  append_fixed0(out, layout.width - 72.0f);
  out += "\" y=\"62\" text-anchor=\"end\">";
  append_count(out, map.endpoints.size());
  out += " STATIONS \xC2\xB7 ";
  append_count(out, layout.lines.size());
  out += " LINES</text></g>";

  write_districts(out, layout);
  write_lines(out, map, layout);
  // Lines can hold a point for every relation, so the size is checked before the stations are
  // added to them.
  if (over_budget(out)) return unexpected(output_budget());
  if (auto status = write_stations(out, map, layout, embedded); !status) {
    return unexpected(std::move(status).error());
  }
  write_legend(out, map, layout);
  // The first tag closes the legend left open by write_legend, the second closes `map-scene`.
  out += "</g></g></svg>";
  // Covers the legend and the closing tags, which no earlier check has seen.
  if (over_budget(out)) return unexpected(output_budget());
  return out;
}

// With `embedded` false, the line limit and the minimum of stations from the options apply.
Result<std::string, RenderError> render_svg(const ApiMap& map,
                                            const RenderOptions& options) {
  return render_svg_document(map, options, false);
}

}  // namespace railvane
