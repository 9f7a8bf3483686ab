# The local gallery's address: desktop/zubrik-with-server, which run.sh and the installed launcher start
# Zubrik through, with the real server on loopback.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME local_gallery.same_address
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/local_gallery/same_address_test.py
                 ${PROJECT_SOURCE_DIR}/desktop/zubrik-with-server $<TARGET_FILE:zubrik-server>)
set_tests_properties(local_gallery.same_address PROPERTIES TIMEOUT 180)
