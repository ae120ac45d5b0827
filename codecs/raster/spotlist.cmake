vmk_component_objects(vmk_spotlist ${CMAKE_CURRENT_LIST_DIR}/spotlist.cpp)
vmk_export(SpotlistComponentDispatch)
