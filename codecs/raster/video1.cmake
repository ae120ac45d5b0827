vmk_component_objects(vmk_video1 ${CMAKE_CURRENT_LIST_DIR}/video1.cpp ${CMAKE_CURRENT_LIST_DIR}/video1_decode.cpp)
vmk_export(MSVC_CDComponentDispatch)
