# A row of a table without one of its columns does not compile: each table's row whole compiles, and the same
# row with a column left out fails on Required's missing default (tests/tables/forgotten_column.cxx).
foreach(table ELEMENT_ROW WALL_ROW TOOL_ROW)
  set(compile ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${PROJECT_SOURCE_DIR}/src -D${table}
      -x c++ ${CMAKE_CURRENT_SOURCE_DIR}/tables/forgotten_column.cxx)
  add_test(NAME tables.${table}_whole_compiles COMMAND ${compile})
  add_test(NAME tables.${table}_without_a_column_does_not COMMAND ${compile} -DLEAVE_OUT)
  set_tests_properties(tables.${table}_without_a_column_does_not PROPERTIES
                       PASS_REGULAR_EXPRESSION "use of deleted function [^\n]*Required")
endforeach()
