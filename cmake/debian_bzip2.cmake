# BZip2::BZip2 for a target Debian ships no libbz2 for: the library compiled from Debian's source package,
# which `apt-get source` unpacks into the build tree once (scripts/setup.sh adds the deb-src entry it needs).
# ZUBRIK_BZIP2_SOURCE may name an unpacked tree instead.
set(ZUBRIK_BZIP2_SOURCE "" CACHE PATH "Unpacked source of Debian's bzip2 (empty: apt-get source into the build tree)")
set(bzip2_dir ${ZUBRIK_BZIP2_SOURCE})
if(NOT bzip2_dir)
  set(fetch_dir ${PROJECT_BINARY_DIR}/bzip2-source)
  file(GLOB found ${fetch_dir}/bzip2-*/bzlib.c)
  if(NOT found)
    file(REMOVE_RECURSE ${fetch_dir})
    file(MAKE_DIRECTORY ${fetch_dir})
    execute_process(COMMAND apt-get source -qq bzip2 WORKING_DIRECTORY ${fetch_dir}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    file(GLOB found ${fetch_dir}/bzip2-*/bzlib.c)
    if(NOT found)
      message(FATAL_ERROR "The browser's module needs Debian's source package of bzip2, and 'apt-get source bzip2' "
                          "failed (run scripts/setup.sh, which adds the deb-src entry, or set ZUBRIK_BZIP2_SOURCE):\n${err}")
    endif()
  endif()
  list(GET found 0 bzlib)
  get_filename_component(bzip2_dir ${bzlib} DIRECTORY)
endif()
set(bzip2_files blocksort.c huffman.c crctable.c randtable.c compress.c decompress.c bzlib.c)
list(TRANSFORM bzip2_files PREPEND ${bzip2_dir}/)
add_library(zubrik_bzip2 STATIC ${bzip2_files})
target_include_directories(zubrik_bzip2 SYSTEM PUBLIC ${bzip2_dir})
# Without its standard I/O the library asks its user for bz_internal_error (the player module has it). Its
# code is not ours: our warnings are not asked of it.
target_compile_definitions(zubrik_bzip2 PUBLIC BZ_NO_STDIO)
target_compile_options(zubrik_bzip2 PRIVATE -w)
add_library(BZip2::BZip2 ALIAS zubrik_bzip2)
