# Settings shared by every target of the suite; linked PUBLIC by the lowest layer (winui).
add_library(hv_defaults INTERFACE)
target_compile_definitions(hv_defaults INTERFACE
  UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_compile_options(hv_defaults INTERFACE -municode -Wall -Wextra -Wno-unused-parameter)
target_link_options(hv_defaults INTERFACE -municode)

# What every test run through Wine gets: its own prefix, no Wine chatter, no installer dialogs,
# and where the sources and the build are. winemenubuilder is off as in scripts/wine-env.sh: started
# for a shortcut a test makes, it would hold the test's output pipes open and CTest would wait for it
# until the test times out.
set(HV_TEST_ENVIRONMENT
    "WINEPREFIX=${HV_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=;HV_SOURCE_DIR=${PROJECT_SOURCE_DIR};HV_BINARY_DIR=${CMAKE_BINARY_DIR}")

# The layer order is the DEPENDS of hv_layer and hv_program: a folder below src/ may include its own
# headers and those of the layers it depends on, directly or through others (winui, base, dialogs,
# unattended, the programs; the copy engine on base). hv_layer_check(SRC_DIR) makes the target that
# checks every include against it (scripts/check_layers.py); each layer is built after the check, so a
# build stops on an include against the order.
function(hv_layer_check src_dir)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${src_dir}/*.h ${src_dir}/*.cpp ${src_dir}/*.rc ${src_dir}/CMakeLists.txt)
  set(stamp ${CMAKE_BINARY_DIR}/layer_check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/check_layers.py ${src_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/scripts/check_layers.py
    COMMENT "Checking the includes against the layer order"
    VERBATIM)
  add_custom_target(hv_layer_check ALL DEPENDS ${stamp})
endfunction()

# DLLs that nothing needs before a program's main window is painted (the mail's sockets and TLS, hashing
# and encryption, the common dialogs, printers) are delay-loaded wherever a layer's SYSTEM_LIBS names
# them: linked through delay-import libraries made at build time from the toolchain's import libraries,
# each DLL is loaded at its first call (Secur32 alone loads the security packages and the TLS libraries).
# dlltool's x64 thunk keeps only the integer argument registers, so a float or double argument arrives
# as garbage whenever the thunk runs: a DLL with such functions (oleaut32: dates are doubles) stays a
# normal import. These DLLs are in every Windows; should one still fail to load, the delay-load helper
# (in the toolchain's libmingwex) raises SEH exception 0xC06D007E (0xC06D007F: a function is missing),
# which no C++ catch stops: the system reports the program's crash with that code, where with a normal
# import the program would not have started.
set(HV_DELAY_LOADED ws2_32 secur32 crypt32 bcrypt comdlg32 winspool)
set(HV_DELAY_LIB_DIR ${CMAKE_BINARY_DIR}/_deps/delayimp)
function(hv_delay_import_libs)
  if(NOT CMAKE_NM OR NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "nm and dlltool of the MinGW-w64 binutils not found; run scripts/setup.sh")
  endif()
  file(MAKE_DIRECTORY ${HV_DELAY_LIB_DIR})
  set(delay_libs)
  foreach(dll ${HV_DELAY_LOADED})
    find_library(HV_IMPORT_LIB_${dll} NAMES lib${dll}.a REQUIRED)
    set(delay_lib ${HV_DELAY_LIB_DIR}/lib${dll}_delay.a)
    add_custom_command(OUTPUT ${delay_lib}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DIMPORT_LIB=${HV_IMPORT_LIB_${dll}}
              -DDEF=${HV_DELAY_LIB_DIR}/${dll}.def -DOUTPUT=${delay_lib} -P ${PROJECT_SOURCE_DIR}/cmake/MakeDelayLib.cmake
      DEPENDS ${HV_IMPORT_LIB_${dll}} ${PROJECT_SOURCE_DIR}/cmake/MakeDelayLib.cmake
      COMMENT "Making the delay-import library of ${dll}"
      VERBATIM)
    list(APPEND delay_libs ${delay_lib})
  endforeach()
  add_custom_target(hv_delay_imports DEPENDS ${delay_libs})
endfunction()
hv_delay_import_libs()

# hv_system_libs(OUT names...): what to link for the system libraries a layer names.
function(hv_system_libs out)
  set(libs)
  foreach(lib ${ARGN})
    if(lib IN_LIST HV_DELAY_LOADED)
      list(APPEND libs ${HV_DELAY_LIB_DIR}/lib${lib}_delay.a)
    else()
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# hv_layer(NAME [RECURSE] [DEPENDS libs...] [SYSTEM_LIBS libs...])
# A static library of every .cpp in the current folder (with RECURSE: and its topic folders); headers are
# included by their path below src/, as "base/text/StringUtils.h".
function(hv_layer name)
  cmake_parse_arguments(L "RECURSE" "" "DEPENDS;SYSTEM_LIBS" ${ARGN})
  hv_system_libs(L_SYSTEM_LIBS ${L_SYSTEM_LIBS})
  if(L_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    # System libraries are needed at link time only; the layers below are in the headers.
    target_link_libraries(${name} PUBLIC ${L_DEPENDS} PRIVATE ${L_SYSTEM_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${L_DEPENDS} ${L_SYSTEM_LIBS})
  endif()
  add_dependencies(${name} hv_layer_check hv_delay_imports)
endfunction()

# hv_test(NAME LABELS labels... SOURCES... LIBS...)
# One googletest executable, run through Wine as one CTest test.
function(hv_test name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  # Every test program carries a version resource, read back by the version-information tests.
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestVersion.rc)
  target_link_libraries(${name} PRIVATE hv_test_support ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    ENVIRONMENT "${HV_TEST_ENVIRONMENT}")
endfunction()

# hv_program(LIB EXE DEPENDS libs...)
# A program folder: every .cpp except WinMain.cpp makes the static library LIB (so tests can link
# the program's units); WinMain.cpp, with the folder's EXE.rc when there is one, makes the GUI program.
function(hv_program lib exe)
  cmake_parse_arguments(P "" "" "DEPENDS;SYSTEM_LIBS" ${ARGN})
  hv_system_libs(P_SYSTEM_LIBS ${P_SYSTEM_LIBS})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/WinMain\\.cpp$")
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${P_DEPENDS} PRIVATE ${P_SYSTEM_LIBS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${P_DEPENDS} ${P_SYSTEM_LIBS})
  endif()
  add_dependencies(${lib} hv_layer_check hv_delay_imports)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/WinMain.cpp)
    set(rc)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${exe}.rc)
      set(rc ${CMAKE_CURRENT_SOURCE_DIR}/${exe}.rc)
    endif()
    add_executable(${exe} WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/WinMain.cpp ${rc})
    target_link_libraries(${exe} PRIVATE ${lib})
  endif()
endfunction()
