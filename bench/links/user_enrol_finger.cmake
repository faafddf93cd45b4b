target_link_libraries(${name} PRIVATE portavia_users portavia_scanner_sim)
