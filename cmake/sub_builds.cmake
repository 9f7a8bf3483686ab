# Two more configurations of this source tree, built with this one: the browser's player module
# (build/<config>/wasm/zubrik-player.wasm) and, for the tests, zubrik-sim without the x86 vector paths
# (build/<config>/portable/tools/zubrik-sim/zubrik-sim). Each is its own CMake build under this build's
# folder and is brought up to date on every build.
include(ExternalProject)

ExternalProject_Add(zubrik_wasm
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/wasm
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/wasm32.cmake -DCMAKE_BUILD_TYPE=Release
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target zubrik-player
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${PROJECT_BINARY_DIR}/wasm/zubrik-player.wasm)
set(ZUBRIK_PLAYER_WASM ${PROJECT_BINARY_DIR}/wasm/zubrik-player.wasm)

if(ZUBRIK_X86 AND ZUBRIK_TESTS)
  ExternalProject_Add(zubrik_portable
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/portable
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DZUBRIK_X86=OFF -DZUBRIK_TESTS=OFF -DZUBRIK_BENCH=OFF
               -DZUBRIK_SUB_BUILDS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target zubrik-sim
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${PROJECT_BINARY_DIR}/portable/tools/zubrik-sim/zubrik-sim)
  set(ZUBRIK_PORTABLE_SIM ${PROJECT_BINARY_DIR}/portable/tools/zubrik-sim/zubrik-sim)
endif()
