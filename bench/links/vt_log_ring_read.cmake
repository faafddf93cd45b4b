target_link_libraries(${name} PRIVATE portavia_sdk_static)
