# Integration tests of zubrik-server: each test starts the server on a free loopback port with a temporary
# data directory and drives it with our own HTTP client, and reads its answers with the client's own parsers.
file(GLOB server_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/server/*.cpp)
add_executable(server_tests ${server_test_srcs})
target_link_libraries(server_tests PRIVATE zubrik_server_core zubrik_net zubrik_test_server GTest::gtest
                      GTest::gtest_main)
# Some tests read the deployment files of the source tree; the player's tests compare with zubrik-sim's frames.
target_compile_definitions(server_tests PRIVATE ZUBRIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                           ZUBRIK_SIM_BIN="$<TARGET_FILE:zubrik-sim>")
add_dependencies(server_tests zubrik-sim)
# The player's browser tests run thousands of frames in zubrik-sim, slow in the sanitizer build.
gtest_discover_tests(server_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300)
