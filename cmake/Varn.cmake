# Helpers shared by every subsystem's CMakeLists.

set(VARN_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# varn_add_library(<name> [GUI] SOURCES ... [DEPS ...])
# A static library of one subsystem. Without GUI it sees only the headless JUCE modules.
function(varn_add_library name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VARN_WARNINGS})
  if(ARG_GUI)
    target_link_libraries(${name} PUBLIC varn_juce_gui)
  else()
    target_link_libraries(${name} PUBLIC varn_juce_headless)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# varn_add_test(<name> LABEL <subsystem> SOURCES ... [LIBS ...])
# One GoogleTest binary; its cases are registered with CTest under the label.
function(varn_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VARN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} varn_test_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
endfunction()
