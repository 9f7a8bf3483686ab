# Self-update tests that need programs of their own: a probe that installs an update over itself and a
# stand-in executable that records how it was started.
if(TARGET update_tests)
  add_executable(update_install_probe ${CMAKE_CURRENT_SOURCE_DIR}/update/programs/install_probe.cpp)
  target_link_libraries(update_install_probe PRIVATE zubrik_update)
  add_executable(update_argv_recorder ${CMAKE_CURRENT_SOURCE_DIR}/update/programs/argv_recorder.cpp)
  add_dependencies(update_tests update_install_probe update_argv_recorder)
  target_compile_definitions(update_tests PRIVATE
    UPDATE_PROBE_BIN="$<TARGET_FILE:update_install_probe>"
    UPDATE_RECORDER_BIN="$<TARGET_FILE:update_argv_recorder>")
endif()

# End to end under Xvfb: a copy of zubrik updates itself from zubrik-server to a copy that takes itself for the
# next release, and the restarted program reports success (skipped where no X server can be started).
add_executable(zubrik_next_release ${PROJECT_SOURCE_DIR}/src/app/main.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/update/programs/next_release.cpp)
target_link_libraries(zubrik_next_release PRIVATE zubrik_app zubrik_platform_sdl)
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME e2e.update COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/update/update_e2e.py
         $<TARGET_FILE:zubrik> $<TARGET_FILE:zubrik_next_release> $<TARGET_FILE:zubrik-server>)
set_tests_properties(e2e.update PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240 RUN_SERIAL TRUE)
