# Self-update tests that need programs of their own: a probe that installs an update over itself and a
# stand-in executable that records how it was started.
if(TARGET update_tests)
  add_executable(update_install_probe ${CMAKE_CURRENT_SOURCE_DIR}/update/programs/install_probe.cpp)
  target_link_libraries(update_install_probe PRIVATE zubrik_update)
  add_executable(update_argv_recorder ${CMAKE_CURRENT_SOURCE_DIR}/update/programs/argv_recorder.cpp)
  add_dependencies(update_tests update_install_probe update_argv_recorder zubrik-server)
  target_compile_definitions(update_tests PRIVATE
    ZUBRIK_SERVER_BIN="$<TARGET_FILE:zubrik-server>"
    UPDATE_PROBE_BIN="$<TARGET_FILE:update_install_probe>"
    UPDATE_RECORDER_BIN="$<TARGET_FILE:update_argv_recorder>")
endif()
