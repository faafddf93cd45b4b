target_link_libraries(${name} PRIVATE portavia_logs)
