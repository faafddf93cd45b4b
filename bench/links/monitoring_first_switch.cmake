target_link_libraries(${name} PRIVATE portavia_program portavia_sim Qt6::Widgets Qt6::Test)
