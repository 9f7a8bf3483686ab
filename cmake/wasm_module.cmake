# The browser build's own settings: bzip2 compiled from Debian's source package, then src/ (gfx, sim, format and
# the player module, build/<config>/wasm/zubrik-player.wasm).
set(ZUBRIK_WASM_STACK 1048576 CACHE STRING "Stack of the player module, bytes")
include(${PROJECT_SOURCE_DIR}/cmake/debian_bzip2.cmake)
add_subdirectory(src)
