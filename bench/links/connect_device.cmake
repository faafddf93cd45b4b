target_link_libraries(${name} PRIVATE portavia_core portavia_sim)
