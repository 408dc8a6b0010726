// Opens the HTML page in headless Chromium: the page must load without
// console errors (a CSP violation or a script error shows up there) and the
// map's SVG must be laid out at a real size.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "map_fixtures.h"
#include "renderer/render.h"
#include "support/temp_dir.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;
using testing::make_dependency;
using testing::make_endpoint;
using testing::make_relation;

constexpr const char* kChromium = "/usr/bin/chromium";

ApiMap demo_map() {
  ApiMap map;
  map.project.name = "demo <shop>";
  const char* routes[][3] = {
      {"GET", "/orders", "ORDERS"},      {"POST", "/orders", "ORDERS"},
      {"GET", "/orders/{id}", "ORDERS"}, {"GET", "/users", "USERS"},
      {"PATCH", "/users/{id}", "USERS"}, {"DELETE", "/users/{id}", "USERS"},
      {"GET", "/health", "HEALTH"}};
  int n = 0;
  for (const auto& route : routes) {
    map.endpoints.push_back(make_endpoint("ep-" + std::to_string(n++), route[0],
                                          route[1], route[2]));
  }
  map.dependencies = {
      make_dependency("dep-auth", "auth", DependencyKind::Middleware),
      make_dependency("dep-pg", "postgres", DependencyKind::Datastore),
      make_dependency("dep-mail", "mailer", DependencyKind::Service),
      make_dependency("dep-stripe", "stripe", DependencyKind::External)};
  for (int i = 0; i < 6; ++i)
    map.relations.push_back(
        make_relation("ep-" + std::to_string(i), "dep-auth"));
  for (int i : {0, 2, 3, 4}) {
    map.relations.push_back(make_relation("ep-" + std::to_string(i), "dep-pg",
                                          Confidence::Inferred));
  }
  map.relations.push_back(make_relation("ep-1", "dep-stripe"));
  map.relations.push_back(make_relation("ep-1", "dep-mail"));
  map.relations.push_back(make_relation("ep-5", "dep-mail"));
  return map;
}

struct CommandRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

CommandRun run_command(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  size_t read = 0;
  while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.output.append(buffer.data(), read);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string chromium(const fs::path& dir, const std::string& args,
                     const fs::path& page) {
  static int runs = 0;
  const fs::path profile = dir / ("profile-" + std::to_string(runs++));
  fs::create_directories(profile);
  // A hung browser must not hang the test run.
  return "timeout 120 " + std::string(kChromium) +
         std::string(
             " --headless --no-sandbox --disable-gpu --disable-quic "
             "--no-first-run"
             " --disable-background-networking --disable-component-update "
             "--disable-sync"
             " --enable-logging=stderr --v=0 --user-data-dir=") +
         profile.string() + " " + args + " file://" + page.string();
}

// An empty directory of that name in this process's own temporary
// directory: two runs at once must not share a browser profile.
fs::path fresh_dir(const std::string& name) {
  static const testing::TempDir scratch;
  const fs::path dir = scratch.path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The DOM of `page` with `probe` (a script that ends in "</body>") put in
// place of its "</body>", as the browser dumps it.
CommandRun dump_probed_dom(const fs::path& dir, const std::string& file_name,
                           std::string page, const std::string& probe) {
  page.replace(page.rfind("</body>"), 7, probe);
  const fs::path path = dir / file_name;
  std::ofstream(path, std::ios::binary) << page;
  return run_command(chromium(dir, "--window-size=1280,800 --dump-dom", path));
}

std::string attribute(const std::string& html, const std::string& name) {
  const std::string key = name + "=\"";
  const size_t start = html.find(key);
  if (start == std::string::npos) return "";
  const size_t end = html.find('"', start + key.size());
  return html.substr(start + key.size(), end - start - key.size());
}

TEST(HtmlInBrowser, LoadsWithoutConsoleErrorsAndSizesTheMap) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << kChromium << " is not installed";
  const fs::path dir = fresh_dir("railvane-renderer-chromium");

  RenderOptions options;
  options.theme = Theme::Midnight;
  auto page = render_html(demo_map(), options);
  ASSERT_TRUE(page.has_value());
  const fs::path page_path = dir / "page.html";
  std::ofstream(page_path, std::ios::binary) << *page;

  // The same page with a probe that records the SVG's laid-out size.
  const std::string probe =
      "<script>(function(){var s=document.querySelector('#map-viewport > "
      "svg.api-map');"
      "var r=s?s.getBoundingClientRect():{width:0,height:0};"
      "document.documentElement.setAttribute('data-svg-box',"
      "Math.round(r.width)+'x'+Math.round(r.height));"
      "document.documentElement.setAttribute('data-window-box',"
      "window.innerWidth+'x'+(window.innerHeight-92));})();</script></body>";
  const CommandRun dom = dump_probed_dom(dir, "probed.html", *page, probe);
  ASSERT_EQ(dom.status, 0) << dom.output;
  EXPECT_EQ(dom.output.find("CONSOLE"), std::string::npos) << dom.output;
  EXPECT_NE(dom.output.find("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                            "class=\"api-map theme-midnight\""),
            std::string::npos);
  // The stand-in viewer script ran under the page's content-security policy.
  EXPECT_NE(dom.output.find("<span id=\"result-count\">7 endpoints</span>"),
            std::string::npos)
      << dom.output;
  // The map fills the window's width and all its height but the 58px
  // header and the 34px footer.
  const std::string svg_box = attribute(dom.output, "data-svg-box");
  EXPECT_EQ(svg_box, attribute(dom.output, "data-window-box"));
  EXPECT_EQ(svg_box.rfind("1280x", 0), 0u) << svg_box;
  EXPECT_GE(std::atoi(svg_box.c_str() + 5), 300) << svg_box;

  const fs::path shot = dir / "page.png";
  const CommandRun screenshot = run_command(chromium(
      dir, "--window-size=1280,800 --screenshot=" + shot.string(), page_path));
  ASSERT_EQ(screenshot.status, 0) << screenshot.output;
  EXPECT_EQ(screenshot.output.find("CONSOLE"), std::string::npos)
      << screenshot.output;
  ASSERT_TRUE(fs::exists(shot));
  std::ifstream png(shot, std::ios::binary);
  std::string magic(8, '\0');
  png.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
  EXPECT_GT(fs::file_size(shot), 10000u);
}

// The page recolours the map by its own theme, whatever theme class the
// SVG carries: the SVG's style block must not win the cascade over the
// page's variables (a paper map on the midnight page drew dark text on the
// dark page background).
TEST(HtmlInBrowser, MapFollowsThePageThemeForEverySvgTheme) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << kChromium << " is not installed";
  const fs::path dir = fresh_dir("railvane-renderer-chromium-themes");

  auto page = render_html(demo_map(), RenderOptions{});
  ASSERT_TRUE(page.has_value());
  // For each SVG theme class and page theme: label fill, background fill,
  // GET badge fill and the SVG's own background colour.
  const std::string probe =
      "<script>(function(){var s=document.querySelector('#map-viewport > "
      "svg.api-map');"
      "var out=[];['auto','paper','midnight'].forEach(function(t){"
      "s.setAttribute('class','api-map "
      "theme-'+t);['midnight','paper'].forEach(function(p){"
      "document.documentElement.setAttribute('data-theme',p);"
      "function fill(q){return getComputedStyle(s.querySelector(q)).fill;}"
      "out.push(t+'/'+p+'='+[fill('.endpoint-label'),fill('.map-background'),"
      "fill('.method-get'),getComputedStyle(s).backgroundColor].join(','));});}"
      ");"
      "document.documentElement.setAttribute('data-theme','midnight');"
      "document.documentElement.setAttribute('data-colours',out.join(';'));})()"
      ";</script></body>";
  const CommandRun dom = dump_probed_dom(dir, "themes.html", *page, probe);
  ASSERT_EQ(dom.status, 0) << dom.output;
  EXPECT_EQ(dom.output.find("CONSOLE"), std::string::npos) << dom.output;
  const std::string midnight =
      "rgb(246, 241, 231),rgb(6, 19, 30),rgb(18, 62, 74),rgb(6, 19, 30)";
  const std::string paper =
      "rgb(23, 36, 44),rgb(241, 238, 230),rgb(217, 245, 250),rgb(241, 238, "
      "230)";
  std::string expected;
  for (const char* svg_theme : {"auto", "paper", "midnight"}) {
    if (!expected.empty()) expected += ';';
    expected += std::string(svg_theme) + "/midnight=" + midnight + ";" +
                svg_theme + "/paper=" + paper;
  }
  EXPECT_EQ(attribute(dom.output, "data-colours"), expected);
}

}  // namespace
}  // namespace railvane
