#pragma once
// Files of src/renderer/assets, embedded byte for byte at build time.

#include <string_view>

namespace railvane::assets {

std::string_view svg_style_asset();        // map.css: rules of the SVG <style>
std::string_view page_stylesheet_asset();  // page.css
std::string_view page_toolbar_asset();     // toolbar.html
std::string_view page_tail_asset();        // tail.html
std::string_view viewer_script_asset();  // viewer_*.js wrapped in one function

}  // namespace railvane::assets
