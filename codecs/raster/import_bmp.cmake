vmk_component_objects(vmk_import_bmp ${CMAKE_CURRENT_LIST_DIR}/import_bmp.cpp ${CMAKE_CURRENT_LIST_DIR}/import_bmp_headers.cpp)
vmk_export(ImportBMPComponentDispatch)
