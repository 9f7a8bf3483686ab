# The builds beside this one: zubrik-sim without the x86 vector paths against the fast one, and the browser's
# player module run by node against zubrik-sim.
if(TARGET zubrik_portable)
  add_test(NAME sim_tool.portable
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sim_tool/portable_test.sh $<TARGET_FILE:zubrik-sim> ${ZUBRIK_PORTABLE_SIM}
            ${CMAKE_CURRENT_BINARY_DIR}/sim_tool_portable 120)
  set_tests_properties(sim_tool.portable PROPERTIES TIMEOUT 900)
endif()
find_program(NODE node)
if(TARGET zubrik_wasm AND NODE)
  add_test(NAME player.module
    COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/player/module_test.mjs ${ZUBRIK_PLAYER_WASM} $<TARGET_FILE:zubrik-sim>
            ${CMAKE_CURRENT_BINARY_DIR}/player_module)
  set_tests_properties(player.module PROPERTIES TIMEOUT 900)
endif()
