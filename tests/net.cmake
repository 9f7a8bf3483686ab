# The server-client tests in tests/net and tests/screens start the real zubrik-server on loopback ports: build
# it first.
foreach(t net_tests screens_tests)
  if(TARGET ${t} AND TARGET zubrik-server)
    add_dependencies(${t} zubrik-server)
  endif()
endforeach()
