target_link_libraries(${name} PRIVATE portavia_fp Qt6::Gui)
