target_link_libraries(${name} PRIVATE portavia_users Qt6::Widgets)
