target_link_libraries(${name} PRIVATE portavia_users_ui)
