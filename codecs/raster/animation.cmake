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
vmk_export(RLE_CDComponentDispatch)
