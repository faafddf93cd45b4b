target_link_libraries(${name} PRIVATE portavia_access portavia_core portavia_sim)
