# Renderer assets (style sheets, page fragments, viewer script) are kept as
# ordinary files and embedded byte for byte into a generated source file.
set(RAILVANE_ASSET_DIR ${CMAKE_SOURCE_DIR}/src/renderer/assets)
# The viewer's part order lives in one manifest, read here and by its tests.
set(viewer_manifest ${RAILVANE_ASSET_DIR}/viewer_parts.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${viewer_manifest})
file(STRINGS ${viewer_manifest} viewer_parts REGEX "^[^#]")
list(JOIN viewer_parts "+" viewer_parts)
# symbol name -> file under src/renderer/assets, or files joined with "+" that
# are concatenated in that order. The viewer's parts share one function scope
# opened and closed by the two .part files, so the page gets no globals.
set(RAILVANE_ASSETS
  svg_style_asset=map.css
  page_stylesheet_asset=page.css
  page_toolbar_asset=toolbar.html
  page_tail_asset=tail.html
  viewer_script_asset=${viewer_parts})

set(asset_files "")
foreach(entry IN LISTS RAILVANE_ASSETS)
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 1 files)
  string(REPLACE "+" ";" files ${files})
  foreach(file IN LISTS files)
    list(APPEND asset_files ${RAILVANE_ASSET_DIR}/${file})
  endforeach()
endforeach()

# Lists cannot cross a COMMAND line intact; "|" joins them instead.
string(JOIN "|" assets_arg ${RAILVANE_ASSETS})
set(RAILVANE_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/renderer_assets.cpp)
add_custom_command(
  OUTPUT ${RAILVANE_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND}
    "-DASSET_DIR=${RAILVANE_ASSET_DIR}"
    "-DASSETS=${assets_arg}"
    "-DOUTPUT=${RAILVANE_ASSETS_CPP}"
    -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${asset_files} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding renderer assets"
  VERBATIM)

add_library(railvane_assets STATIC ${RAILVANE_ASSETS_CPP})
target_compile_options(railvane_assets PRIVATE ${RAILVANE_WARNINGS})
