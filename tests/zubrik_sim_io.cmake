# zubrik-sim's save and thumbnail options, run as a program.
add_test(NAME io.zubrik_sim_save_options
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/io/sim_tool_test.sh $<TARGET_FILE:zubrik-sim>)
set_tests_properties(io.zubrik_sim_save_options PROPERTIES TIMEOUT 120)
