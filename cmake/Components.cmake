# Helpers for the component folders.
#
# vmk_component_objects(NAME sources...) builds an object library that goes
# into the component library and that tests may link directly.
# vmk_export(SYMBOL...) adds exported entry points; the library's version
# script and the export test are generated from this list.

set_property(GLOBAL PROPERTY VMK_EXPORTS NINI_Proc)
set_property(GLOBAL PROPERTY VMK_COMPONENT_OBJECTS "")

function(vmk_component_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PUBLIC velamark_host_headers vmk_common)
  set_property(GLOBAL APPEND PROPERTY VMK_COMPONENT_OBJECTS ${name})
endfunction()

function(vmk_export)
  set_property(GLOBAL APPEND PROPERTY VMK_EXPORTS ${ARGN})
endfunction()

function(vmk_finish_library)
  get_property(objects GLOBAL PROPERTY VMK_COMPONENT_OBJECTS)
  get_property(exports GLOBAL PROPERTY VMK_EXPORTS)
  foreach(o IN LISTS objects)
    target_sources(velamark PRIVATE $<TARGET_OBJECTS:${o}>)
    target_link_libraries(velamark PRIVATE $<TARGET_PROPERTY:${o},INTERFACE_LINK_LIBRARIES>)
  endforeach()
  set(script "{\n  global:\n")
  set(list_text "")
  foreach(e IN LISTS exports)
    string(APPEND script "    ${e};\n")
    string(APPEND list_text "\"${e}\",\n")
  endforeach()
  string(APPEND script "  local: *;\n};\n")
  file(WRITE ${CMAKE_BINARY_DIR}/velamark.map "${script}")
  file(WRITE ${CMAKE_BINARY_DIR}/generated/exported_entry_points.inc "${list_text}")
  target_link_options(velamark PRIVATE -Wl,--version-script=${CMAKE_BINARY_DIR}/velamark.map)
  set_property(TARGET velamark APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/velamark.map)
endfunction()
