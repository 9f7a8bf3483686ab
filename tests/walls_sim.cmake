# zubrik-sim with walls of every kind stays deterministic from run to run.
add_test(NAME sim.zubrik_sim_walls_repeat
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/sim/walls_sim_test.sh $<TARGET_FILE:zubrik-sim>)
set_tests_properties(sim.zubrik_sim_walls_repeat PROPERTIES TIMEOUT 300)
