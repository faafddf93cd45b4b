target_link_libraries(${name} PRIVATE portavia_frame portavia_sim Qt6::Widgets)
