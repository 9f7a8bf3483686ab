# The browser build's own settings: bzip2 compiled from Debian's source package, then src/ (gfx, sim, format and
# the player module, build/<config>/wasm/zubrik-player.wasm).
set(ZUBRIK_WASM_STACK 1048576 CACHE STRING "Stack of the player module, bytes")
# 128-bit vectors let the compiler vectorise the portable paths, and bulk memory makes each memset and memcpy
# one instruction (every current browser has both); the module throws nothing and asks no type of its run
# time. (Link-time optimisation gains a few per cent of a frame for a tenth more module.)
add_compile_options(-msimd128 -mbulk-memory -fno-exceptions $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
add_link_options(-msimd128 -mbulk-memory)
include(${PROJECT_SOURCE_DIR}/cmake/debian_bzip2.cmake)
add_subdirectory(src)
