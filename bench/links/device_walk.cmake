# The server walk reaches the server simulator with the certificates the SDK tests make. The relay
# benchmark of this folder takes the same source into its unity build, which marks it for the whole
# folder: this program compiles it through a unit of its own in the build folder.
set(device_walk_server_support ${CMAKE_CURRENT_BINARY_DIR}/device_walk_ServerTestSupport.cpp)
file(CONFIGURE OUTPUT ${device_walk_server_support}
     CONTENT "#include \"tests/sdk/server/ServerTestSupport.cpp\"\n")
target_sources(${name} PRIVATE ${device_walk_server_support})
target_link_libraries(${name} PRIVATE portavia_frame portavia_sim Qt6::Widgets GTest::gtest)
