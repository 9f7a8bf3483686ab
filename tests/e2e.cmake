# End-to-end tests of the real program under Xvfb (they skip where no X server can be started).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
# The scripts click where the menu band's layout says (tools/menu-layout writes it into the build tree).
add_test(NAME e2e.sandbox COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/sandbox_e2e.py $<TARGET_FILE:zubrik> $<CONFIG>
         ${ZUBRIK_MENU_LAYOUT})
# libX11 keeps a few allocations until exit, which LeakSanitizer would report in the sanitizer build.
set_tests_properties(e2e.sandbox PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

add_test(NAME e2e.online COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/online_e2e.py
         $<TARGET_FILE:zubrik> $<TARGET_FILE:zubrik-server> ${ZUBRIK_MENU_LAYOUT})
set_tests_properties(e2e.online PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

add_test(NAME e2e.typing COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/typing_e2e.py $<TARGET_FILE:zubrik>)
set_tests_properties(e2e.typing PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
