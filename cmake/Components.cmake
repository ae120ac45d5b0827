# Component folders, the layers of the tree and the component library.
#
# A component folder declares every piece it builds with one call:
#
#   vmk_component(vmk_bmp
#     SOURCES bmp.cpp bmp_decode.cpp bmp_decode.h
#     EXPORTS BMP_CDComponentDispatch)
#
# SOURCES names every source and header of the piece, relative to the folder.
# EXPORTS names the entry points the piece adds to the library; a piece
# without them is a module (a protocol or a decoder core) that other pieces
# may name under USES to include its headers. The piece is an object library:
# its objects go into the component library, and tests may link it directly.
#
# Layers. No library of the tree sees the source tree as a whole. Each one
# compiles against an include root of its own, made at configure time under
# ${CMAKE_BINARY_DIR}/include-roots/<target>/, that holds links to exactly
# what it may include, so that any other include of the tree fails to compile:
#   platform  declarations only: platform/
#   common    platform/ common/
#   frame     platform/ common/ frame/
#   host      platform/ common/ frame/ host/
#   component platform/ common/ frame/, its own headers and those of the
#             modules it USES
# The tool, the tests, the benchmarks and the fuzz targets see the whole tree.
# cmake/CheckIncludes.cmake checks the same rules on the sources themselves
# (tests/layering runs it, and the compile probes).

set_property(GLOBAL PROPERTY VMK_EXPORTS NINI_Proc)
set_property(GLOBAL PROPERTY VMK_PIECES "")
# Everything that goes into the component library: the pieces and the
# registration entry. Benchmarks and fuzz targets link the same list.
set_property(GLOBAL PROPERTY VMK_COMPONENT_OBJECTS "")
set_property(GLOBAL PROPERTY VMK_SCAN_ENTRIES "")

set(VMK_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)
set(VMK_LAYER_platform platform)
set(VMK_LAYER_common platform common)
set(VMK_LAYER_frame platform common frame)
set(VMK_LAYER_host platform common frame host)
set(VMK_LAYER_component platform common frame)

# Makes the include root of target: links to the folders of its layer and to
# the repository-relative files given, nothing else.
function(_vmk_make_root target layer)
  set(root ${VMK_INCLUDE_ROOTS}/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(path IN LISTS VMK_LAYER_${layer} ARGN)
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# Notes a scan entry for cmake/CheckIncludes.cmake: the files of a target (or
# FOLDERS, every source and header in them) and what they may include
# (folders end in a slash).
function(_vmk_scan_entry name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FILES;FOLDERS;ALLOWED")
  set_property(GLOBAL APPEND PROPERTY VMK_SCAN_ENTRIES ${name})
  set_property(GLOBAL PROPERTY VMK_SCAN_${name}_FILES "${arg_FILES}")
  set_property(GLOBAL PROPERTY VMK_SCAN_${name}_FOLDERS "${arg_FOLDERS}")
  set_property(GLOBAL PROPERTY VMK_SCAN_${name}_ALLOWED "${arg_ALLOWED}")
endfunction()

# A library below the components or the framework stand-in: its include root
# holds the folders of its layer. The folder itself is scanned as a whole.
function(vmk_layer_library target layer folder)
  _vmk_make_root(${target} ${layer})
  set(allowed "")
  foreach(f IN LISTS VMK_LAYER_${layer})
    list(APPEND allowed ${f}/)
  endforeach()
  _vmk_scan_entry(${target} FOLDERS ${folder} ALLOWED ${allowed})
endfunction()

# The platform layer is declarations only: a folder of headers, no library.
_vmk_scan_entry(platform FOLDERS platform ALLOWED platform/)

function(vmk_component name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES;EXPORTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vmk_component(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "vmk_component(${name}): no SOURCES")
  endif()
  set(files "")
  set(headers "")
  foreach(s IN LISTS arg_SOURCES)
    if(IS_ABSOLUTE ${s} OR s MATCHES "[*?]")
      message(FATAL_ERROR "vmk_component(${name}): name ${s} relative to its folder, without wildcards")
    endif()
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${s})
      message(FATAL_ERROR "vmk_component(${name}): ${s} is not in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${s})
    list(APPEND files ${rel})
    if(s MATCHES "\\.h$")
      list(APPEND headers ${rel})
    endif()
  endforeach()
  add_library(${name} OBJECT ${arg_SOURCES})
  # A module may be headers alone; its language is still C++.
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  set_property(TARGET ${name} PROPERTY VMK_FILES ${files})
  set_property(TARGET ${name} PROPERTY VMK_HEADERS ${headers})
  set_property(TARGET ${name} PROPERTY VMK_USES ${arg_USES})
  set_property(TARGET ${name} PROPERTY VMK_ENTRY_POINTS ${arg_EXPORTS})
  set_property(GLOBAL APPEND PROPERTY VMK_PIECES ${name})
  set_property(GLOBAL APPEND PROPERTY VMK_COMPONENT_OBJECTS ${name})
  set_property(GLOBAL APPEND PROPERTY VMK_EXPORTS ${arg_EXPORTS})
  target_link_libraries(${name} PUBLIC vmk_common)
endfunction()

# The forms this function replaced, so that a folder still written with them
# says what to write instead of failing further on.
function(vmk_component_objects)
  message(FATAL_ERROR "vmk_component_objects is gone: declare the piece with "
                      "vmk_component(NAME SOURCES ... [USES ...] [EXPORTS ...]) (cmake/Components.cmake)")
endfunction()
function(vmk_export)
  message(FATAL_ERROR "vmk_export is gone: name the entry points under EXPORTS of vmk_component")
endfunction()

# The pieces a piece uses, itself left out, with those their own headers need.
function(_vmk_uses_closure piece out)
  set(closure "")
  get_property(todo TARGET ${piece} PROPERTY VMK_USES)
  while(todo)
    list(POP_FRONT todo used)
    if(used IN_LIST closure)
      continue()
    endif()
    get_property(pieces GLOBAL PROPERTY VMK_PIECES)
    if(NOT used IN_LIST pieces)
      message(FATAL_ERROR "${piece} USES ${used}, which no component folder declares")
    endif()
    get_property(entries TARGET ${used} PROPERTY VMK_ENTRY_POINTS)
    if(entries)
      message(FATAL_ERROR "${piece} USES ${used}, a component with entry points; components "
                          "reach each other only through the component services")
    endif()
    list(APPEND closure ${used})
    get_property(more TARGET ${used} PROPERTY VMK_USES)
    list(APPEND todo ${more})
  endwhile()
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

function(_vmk_write_scan_manifest)
  get_property(entries GLOBAL PROPERTY VMK_SCAN_ENTRIES)
  get_property(pieces GLOBAL PROPERTY VMK_PIECES)
  set(text "# Made by cmake/Components.cmake: what each library of the tree may include.\n")
  string(APPEND text "set(VMK_SCAN_ENTRIES \"${entries}\")\n")
  foreach(e IN LISTS entries)
    foreach(kind FILES FOLDERS ALLOWED)
      get_property(v GLOBAL PROPERTY VMK_SCAN_${e}_${kind})
      string(APPEND text "set(VMK_SCAN_${e}_${kind} \"${v}\")\n")
    endforeach()
  endforeach()
  # The folders of the pieces, where every source and header must belong to one.
  set(folders "")
  foreach(p IN LISTS pieces)
    get_property(files TARGET ${p} PROPERTY VMK_FILES)
    foreach(f IN LISTS files)
      get_filename_component(d ${f} DIRECTORY)
      list(APPEND folders ${d})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  string(APPEND text "set(VMK_SCAN_COMPONENT_FOLDERS \"${folders}\")\n")
  file(WRITE ${CMAKE_BINARY_DIR}/layering/manifest.cmake "${text}")
endfunction()

# Once every folder is declared: the pieces' include roots, the component
# library's objects, its version script and the export test's list.
function(vmk_finish_library)
  get_property(pieces GLOBAL PROPERTY VMK_PIECES)
  foreach(p IN LISTS pieces)
    _vmk_uses_closure(${p} closure)
    get_property(visible TARGET ${p} PROPERTY VMK_HEADERS)
    foreach(u IN LISTS closure)
      get_property(h TARGET ${u} PROPERTY VMK_HEADERS)
      list(APPEND visible ${h})
    endforeach()
    _vmk_make_root(${p} component ${visible})
    set(allowed "")
    foreach(f IN LISTS VMK_LAYER_component)
      list(APPEND allowed ${f}/)
    endforeach()
    get_property(files TARGET ${p} PROPERTY VMK_FILES)
    _vmk_scan_entry(${p} FILES ${files} ALLOWED ${allowed} ${visible})
    set_property(TARGET ${p} PROPERTY VMK_USES_CLOSURE ${closure})
  endforeach()
  _vmk_write_scan_manifest()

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
