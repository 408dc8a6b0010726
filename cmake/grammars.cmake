# The parser runtime and the grammars come from node_modules, laid out as
# their npm packages ship them (the TypeScript scanners include
# ../../common/scanner.h; the runtime is one amalgamated lib.c).
set(RAILVANE_GRAMMARS ${CMAKE_SOURCE_DIR}/node_modules)
set(RAILVANE_TS_RUNTIME ${RAILVANE_GRAMMARS}/tree-sitter/vendor/tree-sitter/lib)
if(NOT EXISTS ${RAILVANE_GRAMMARS}/tree-sitter-javascript/src/parser.c
   OR NOT EXISTS ${RAILVANE_TS_RUNTIME}/src/lib.c)
  message(FATAL_ERROR "parser sources missing: run scripts/setup (npm ci --ignore-scripts)")
endif()

add_library(tree_sitter_runtime STATIC ${RAILVANE_TS_RUNTIME}/src/lib.c)
target_include_directories(tree_sitter_runtime
  PUBLIC ${RAILVANE_TS_RUNTIME}/include
  PRIVATE ${RAILVANE_TS_RUNTIME}/src)
target_compile_definitions(tree_sitter_runtime PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
# Unwind tables: an allocation failure unwinds through the runtime as
# std::bad_alloc (see use_throwing_parser_allocator).
target_compile_options(tree_sitter_runtime PRIVATE -O2 -w -fno-sanitize=all -fexceptions)
set_target_properties(tree_sitter_runtime PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)

function(railvane_grammar name dir)
  add_library(${name} STATIC ${dir}/parser.c ${dir}/scanner.c)
  target_include_directories(${name} PRIVATE ${dir})
  # Generated tables: compile optimised and quietly, whatever the build type.
  target_compile_options(${name} PRIVATE -O2 -w -fno-sanitize=all -fexceptions)
  set_target_properties(${name} PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
endfunction()

railvane_grammar(grammar_javascript ${RAILVANE_GRAMMARS}/tree-sitter-javascript/src)
railvane_grammar(grammar_typescript ${RAILVANE_GRAMMARS}/tree-sitter-typescript/typescript/src)
railvane_grammar(grammar_tsx ${RAILVANE_GRAMMARS}/tree-sitter-typescript/tsx/src)
railvane_grammar(grammar_python ${RAILVANE_GRAMMARS}/tree-sitter-python/src)

add_library(railvane_grammars INTERFACE)
target_link_libraries(railvane_grammars INTERFACE
  grammar_javascript grammar_typescript grammar_tsx grammar_python tree_sitter_runtime)
