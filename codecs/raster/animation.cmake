# The Animation (run-length) codec: decompressor and compressor.
vmk_component_objects(vmk_animation
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_component.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_compress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_decompress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_encoders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_hit_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_loops_16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_loops_24.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_loops_32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_loops_units.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation/animation_mask.cpp)
# The decompress loops are short fixed-shape loops over pixels: unrolled and
# vectorised in every build that optimises at all.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(vmk_animation PRIVATE -O3)
endif()
vmk_export(RLE_CDComponentDispatch)
