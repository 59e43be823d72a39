# cmake -DNM=nm -DDLLTOOL=dlltool -DIMPORT_LIB=libx.a -DDEF=x.def -DOUTPUT=libx_delay.a -P MakeDelayLib.cmake
# Makes a delay-import library from the toolchain's import library of the same DLL: the DLL's name
# and its exported functions are read from that library, so the list follows the toolchain.
cmake_minimum_required(VERSION 3.25)
foreach(var NM DLLTOOL IMPORT_LIB DEF OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "MakeDelayLib.cmake: ${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${DLLTOOL} --identify ${IMPORT_LIB}
  OUTPUT_VARIABLE dll RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT dll MATCHES "^[A-Za-z0-9_.-]+$")
  message(FATAL_ERROR "${IMPORT_LIB} names no single DLL: ${dll}")
endif()
execute_process(COMMAND ${NM} ${IMPORT_LIB}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${IMPORT_LIB}")
endif()

# An export is a function when the import library has both its pointer (I __imp_X) and its call
# stub (T X). Data exports cannot be delay-loaded and are left out; helpers the library compiles in
# (T without a pointer) are not exports of the DLL.
string(REGEX MATCHALL "[\r\n][0-9a-fA-F]* *I __imp_[^\r\n]+" pointers "\n${symbols}")
string(REGEX MATCHALL "[\r\n][0-9a-fA-F]* *T [^\r\n]+" stubs "\n${symbols}")
list(TRANSFORM pointers REPLACE "^.* I __imp_" "")
list(TRANSFORM stubs REPLACE "^.* T " "")
set(exports ${pointers})
list(REMOVE_DUPLICATES exports)
list(FILTER exports INCLUDE REGEX "^[A-Za-z_][A-Za-z0-9_@?$]*$")
set(functions)
foreach(name ${exports})
  if(name IN_LIST stubs)
    list(APPEND functions ${name})
  endif()
endforeach()
if(NOT functions)
  message(FATAL_ERROR "${IMPORT_LIB} exports no function")
endif()
list(SORT functions)
list(JOIN functions "\n  " lines)
file(WRITE ${DEF} "LIBRARY \"${dll}\"\nEXPORTS\n  ${lines}\n")

file(REMOVE ${OUTPUT})
execute_process(COMMAND ${DLLTOOL} --input-def ${DEF} --output-delaylib ${OUTPUT}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "${DLLTOOL} made no delay-import library of ${DEF}")
endif()
