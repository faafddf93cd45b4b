# The server walk reaches the server simulator with the certificates the SDK tests make.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/sdk/server/ServerTestSupport.cpp)
target_link_libraries(${name} PRIVATE portavia_frame portavia_sim Qt6::Widgets GTest::gtest)
