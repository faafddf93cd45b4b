target_link_libraries(${name} PRIVATE portavia_fp Qt6::Gui)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fingerprint/tools)
