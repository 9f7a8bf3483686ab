# The save and tag tests in net_tests start zubrik-server from the build tree, so it is built with them.
if(TARGET net_tests AND TARGET zubrik-server)
  add_dependencies(net_tests zubrik-server)
endif()
