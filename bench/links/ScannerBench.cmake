target_link_libraries(${name} PRIVATE portavia_scanner portavia_scanner_sim Qt6::Gui)
