target_link_libraries(${name} PRIVATE portavia_users portavia_frame portavia_sim)
