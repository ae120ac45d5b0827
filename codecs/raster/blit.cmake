vmk_component_objects(vmk_blit ${CMAKE_CURRENT_LIST_DIR}/blit.cpp ${CMAKE_CURRENT_LIST_DIR}/blit_draw.cpp)
vmk_export(Blit_CDComponentDispatch)
