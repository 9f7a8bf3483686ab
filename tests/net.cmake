# The server-client tests in tests/net start the real zubrik-server on loopback ports: build it first.
if(TARGET net_tests AND TARGET zubrik-server)
  add_dependencies(net_tests zubrik-server)
endif()
