# The install tree and the Debian package, made from this build.
add_test(NAME install.tree_and_package
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install/install_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
                 ${PROJECT_SOURCE_DIR})
set_tests_properties(install.tree_and_package PROPERTIES TIMEOUT 300)
