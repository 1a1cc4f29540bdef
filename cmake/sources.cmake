# Source lists come from the folder layout: a new file in src/ joins the core
# library unless it belongs to the desktop layer or the process entry (src/app/).
function(tabrelle_collect_core_sources out)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
  list(FILTER all EXCLUDE REGEX "/src/desktop/")
  list(FILTER all EXCLUDE REGEX "/src/app/")
  set(${out} ${all} PARENT_SCOPE)
endfunction()
