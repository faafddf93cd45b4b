# The relay benchmark reaches the server simulator with the certificates the SDK tests make.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/sdk/server/ServerTestSupport.cpp)
target_link_libraries(${name} PRIVATE portavia_users portavia_frame portavia_sim GTest::gtest)
