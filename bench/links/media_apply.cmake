target_link_libraries(${name} PRIVATE portavia_devconfig portavia_sim)
