# Helpers shared by every subsystem's CMakeLists.

set(VARN_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# varn_add_library(<name> [GUI] SOURCES ... [DEPS ...])
# A static library of one subsystem. Without GUI it sees only the headless JUCE modules.
# Its Varn DEPS must come before it in VARN_LIBRARY_ORDER (the top-level CMakeLists.txt):
# naming one above it stops the configuration, so no circle can form. A library below that
# has no sources yet is skipped.
# With PROCESSORS it also sees JUCE's plug-in hosting (and the GUI modules that needs), headless.
function(varn_add_library name)
  cmake_parse_arguments(ARG "GUI;PROCESSORS" "" "SOURCES;DEPS" ${ARGN})
  list(FIND VARN_LIBRARY_ORDER ${name} own)
  if(own EQUAL -1)
    message(FATAL_ERROR "${name} is not in VARN_LIBRARY_ORDER (the top-level CMakeLists.txt)")
  endif()
  set(links "")
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^varn_")
      list(FIND VARN_LIBRARY_ORDER ${dep} index)
      if(index EQUAL -1 OR NOT index LESS own)
        message(FATAL_ERROR "${name} may not link ${dep}: a library links only those below it "
                            "(VARN_LIBRARY_ORDER in the top-level CMakeLists.txt)")
      endif()
      if(TARGET ${dep})
        list(APPEND links ${dep})
      endif()
    else()
      list(APPEND links ${dep})
    endif()
  endforeach()
  if(NOT ARG_SOURCES)
    return() # the subsystem has not landed yet
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VARN_WARNINGS})
  if(ARG_GUI)
    target_link_libraries(${name} PUBLIC varn_juce_gui)
  elseif(ARG_PROCESSORS)
    target_link_libraries(${name} PUBLIC varn_juce_processors)
  else()
    target_link_libraries(${name} PUBLIC varn_juce_headless)
  endif()
  target_link_libraries(${name} PUBLIC ${links})
endfunction()

# varn_add_test(<name> LABEL <subsystem> SOURCES ... [LIBS ...])
# One GoogleTest binary; its cases are registered with CTest under the label.
function(varn_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VARN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} varn_test_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
endfunction()

# varn_serial_tests(<test name>...): discovered tests that time the program against the clock run
# with nothing else beside them (their names exist only once ctest reads the discovered list).
# Once per folder.
function(varn_serial_tests)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/serial-tests.cmake)
  set(text "")
  foreach(test IN LISTS ARGN)
    string(APPEND text "set_tests_properties(\"${test}\" PROPERTIES RUN_SERIAL TRUE)\n")
  endforeach()
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# varn_subsystem(<folder-name> [GUI] [DEPS ...]): the library varn_<name> from every .cpp in
# the current folder, and its test binary from tests/<folder>/ (see tests/CMakeLists.txt).
function(varn_subsystem name)
  cmake_parse_arguments(ARG "GUI;PROCESSORS" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_GUI)
    varn_add_library(varn_${name} GUI SOURCES ${sources} DEPS ${ARG_DEPS})
  elseif(ARG_PROCESSORS)
    varn_add_library(varn_${name} PROCESSORS SOURCES ${sources} DEPS ${ARG_DEPS})
  else()
    varn_add_library(varn_${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()

# varn_subsystem_tests(<name> [LABEL <label>] [LIBS ...]): one test binary of varn_<name> from
# every .cpp in the current folder, labelled <name> unless told otherwise.
function(varn_subsystem_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT TARGET varn_${name})
    return()
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${name})
  endif()
  varn_add_test(varn_${name}_tests LABEL ${ARG_LABEL} SOURCES ${sources} LIBS varn_${name} ${ARG_LIBS})
endfunction()
