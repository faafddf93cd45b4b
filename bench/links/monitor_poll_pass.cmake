target_link_libraries(${name} PRIVATE portavia_logs portavia_monitor_ui portavia_sim)
