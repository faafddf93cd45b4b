target_link_libraries(${name} PRIVATE portavia_devconfig_ui portavia_sim)
