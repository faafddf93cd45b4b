target_link_libraries(${name} PRIVATE portavia_fp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fingerprint/match)
