# Toolchain of the browser build: Debian's clang, lld and wasi-libc for wasm32-wasi, no operating system.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(ZUBRIK_WASM ON CACHE BOOL "Build the WebAssembly player module only" FORCE)

set(ZUBRIK_WASM_TARGET wasm32-wasi)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${ZUBRIK_WASM_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${ZUBRIK_WASM_TARGET})
set(CMAKE_AR llvm-ar-19 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-19 CACHE FILEPATH "")
# Nothing of the build machine is searched: the target's headers and libraries are those of wasi-libc and
# libc++ for wasm32, which clang finds by the target name.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The test link while CMake checks the compiler makes a library: a module has no main.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
