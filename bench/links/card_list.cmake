target_link_libraries(${name} PRIVATE portavia_cards_ui SQLite::SQLite3)
