target_link_libraries(${name} PRIVATE portavia_users portavia_users_ui portavia_sim Qt6::Widgets)
