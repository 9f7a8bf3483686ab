# zubrik-sim run as a program: arguments, state files, round trips and determinism across processes.
if(TARGET zubrik-sim)
  add_test(NAME sim_tool.cli
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sim_tool/tool_test.sh $<TARGET_FILE:zubrik-sim>
            ${CMAKE_CURRENT_BINARY_DIR}/sim_tool_cli)
  add_test(NAME sim_tool.determinism
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sim_tool/determinism_test.sh $<TARGET_FILE:zubrik-sim>
            ${CMAKE_CURRENT_BINARY_DIR}/sim_tool_determinism 1 10 500)
  set_tests_properties(sim_tool.cli sim_tool.determinism PROPERTIES TIMEOUT 900)
endif()
