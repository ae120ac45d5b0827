vmk_component_objects(vmk_bmp ${CMAKE_CURRENT_LIST_DIR}/bmp.cpp ${CMAKE_CURRENT_LIST_DIR}/bmp_decode.cpp)
vmk_export(BMP_CDComponentDispatch)
