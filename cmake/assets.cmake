# Build-time embedding of a page's files into an executable: the generator
# (tools/asset_table_gen.cpp) compresses every file of a folder with brotli and
# writes a source defining `const tabrelle::context::AssetTable& page_assets()`.

set(TABRELLE_ASSET_GEN_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../tools/asset_table_gen.cpp)

function(tabrelle_ensure_asset_generator)
  if(NOT TARGET asset_table_gen)
    add_executable(asset_table_gen ${TABRELLE_ASSET_GEN_SOURCE})
    target_link_libraries(asset_table_gen PRIVATE PkgConfig::BROTLI)
  endif()
endfunction()

# tabrelle_embed_page(<target> <folder>): links the table of <folder> into
# <target>. When <folder> does not exist (the page has not been built), a
# placeholder page is embedded instead so the native build never needs npm.
function(tabrelle_embed_page target folder)
  tabrelle_ensure_asset_generator()
  if(NOT IS_DIRECTORY "${folder}")
    set(folder ${CMAKE_BINARY_DIR}/page_placeholder)
    file(WRITE ${folder}/index.html
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Tabrelle</title></head>\n"
      "<body><p>The page has not been built into this executable.</p></body></html>\n")
  endif()
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS "${folder}/*")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_page_assets.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND asset_table_gen "${folder}" "${output}"
    DEPENDS asset_table_gen ${page_files}
    COMMENT "Embedding ${folder} into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# The web process module (src/desktop/web_process), built as a shared module
# and embedded into each executable that hosts the page, so the executable
# stays the whole application; it is written out at start for WebKit to load.
set(TABRELLE_EMBED_BINARY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_binary.cmake)
function(tabrelle_embed_web_process_module target)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_web_process_module.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:tabrelle_web_process_module>
            -DOUTPUT=${output} -DFUNCTION=web_process_module -P ${TABRELLE_EMBED_BINARY_SCRIPT}
    DEPENDS tabrelle_web_process_module ${TABRELLE_EMBED_BINARY_SCRIPT}
    COMMENT "Embedding the web process module into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
